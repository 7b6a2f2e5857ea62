// SID texts, as settings carry them, through ConvertStringSidToSidW (the input's bytes are the text's
// UTF-16 units, low byte first): a valid SID with one sub-authority for each '-' after "S-1-<authority>",
// freed with LocalFree, or 1337 with nothing handed out.
#include <pal/windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const std::size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  PSID sid = nullptr;
  if (ConvertStringSidToSidW(text.c_str(), &sid)) {
    Check(sid != nullptr && IsValidSid(sid));
    const auto dashes = static_cast<DWORD>(std::count(text.begin(), text.end(), u'-'));
    Check(dashes >= 2 && GetLengthSid(sid) == 8 + 4 * (dashes - 2));
    Check(LocalFree(sid) == nullptr);
  } else {
    Check(sid == nullptr && GetLastError() == ERROR_INVALID_SID);
  }
  return 0;
}
