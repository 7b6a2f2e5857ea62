// Environment expansion: the input, read as UTF-16 text, is expanded in a small fixed
// environment. The result must follow the size protocol and match a plain reading of the rules:
// %NAME% of a set variable becomes its value; anything else stays as written.
#include <pal/windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::u16string Expected(const std::u16string& source) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < source.size()) {
    const std::size_t open = source.find(u'%', pos);
    const std::size_t close = open == std::u16string::npos ? open : source.find(u'%', open + 1);
    if (close == std::u16string::npos) {
      out += source.substr(pos);
      break;
    }
    out += source.substr(pos, open - pos);
    const std::u16string name = source.substr(open + 1, close - open - 1);
    std::vector<WCHAR> value(4096);
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length != 0 || GetLastError() == ERROR_SUCCESS) {
      out.append(value.data(), length);
    } else {
      out += source.substr(open, close - open + 1);
    }
    pos = close + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::clearenv();
  ::setenv("ALPHA", "alpha", 1);
  ::setenv("Path", "/usr/bin:/bin", 1);
  ::setenv("EMPTY", "", 1);
  ::setenv("WIDE", "\xC3\xBC\xF0\x9F\x98\x80%ALPHA%", 1);
  ::setenv("pct", "%", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string source;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == u'\0') break;
    source.push_back(unit);
  }
  const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  Check(needed != 0);
  std::vector<WCHAR> buffer(needed + 1, u'#');
  Check(ExpandEnvironmentStringsW(source.c_str(), buffer.data(), needed) == needed);
  Check(buffer[needed - 1] == u'\0' && buffer[needed] == u'#');
  const std::u16string expanded(buffer.data(), needed - 1);
  Check(expanded == Expected(source));
  if (needed > 1) {
    // One unit short: the size again and nothing written past the buffer.
    std::vector<WCHAR> small(needed, u'#');
    Check(ExpandEnvironmentStringsW(source.c_str(), small.data(), needed - 1) == needed);
    Check(small[needed - 1] == u'#');
  }
  return 0;
}
