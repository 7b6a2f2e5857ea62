// Path normalisation: each byte is one UTF-16 character. Normalising keeps the root, never makes a
// path longer, and a second pass changes nothing; a drive-absolute path made absolute keeps no
// empty, "." or ".." component below its root.
#include <component/uvo/system/file/detail/filesystem_impl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using uvo::types::u16string_t;

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

void CheckNormalize(const u16string_t& original) {
  u16string_t once = original;
  uvo::filesystem::NormalizePath(once);
  if (once.size() > original.size()) std::abort();
  u16string_t twice = once;
  uvo::filesystem::NormalizePath(twice);
  if (!(twice == once)) std::abort();
}

// The in-place form: never longer, the root as it was, only backslashes below it, and a second
// pass changes nothing.
void CheckNormalizeInPlace(const u16string_t& original) {
  u16string_t once = original;
  uvo::filesystem::NormalizePathInPlace(once);
  if (once.size() > original.size()) std::abort();
  // What stays as written: a share or long-path root, a drive.
  const std::u16string_view text = original.view();
  std::size_t root = 0;
  if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    root = static_cast<std::size_t>(uvo::filesystem::FindRootNameEnd(text.data(), text.data() + text.size()) -
                                    text.data());
  } else if (text.size() >= 2 && text[1] == u':') {
    root = 2;
  }
  const std::u16string_view result = once.view();
  if (result.size() < std::min<std::size_t>(root, text.size() - 1)) std::abort();
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (i + 1 < root && result[i] != text[i]) std::abort();
    if (i >= root && result[i] == u'/') std::abort();
  }
  u16string_t twice = once;
  uvo::filesystem::NormalizePathInPlace(twice);
  if (!(twice == once)) std::abort();
}

void CheckAbsolute(const u16string_t& original) {
  const std::u16string_view text = original.view();
  if (text.size() < 3 || text[1] != u':' || !IsSeparator(text[2]) || IsSeparator(text[0])) return;
  if (!((text[0] >= u'a' && text[0] <= u'z') || (text[0] >= u'A' && text[0] <= u'Z'))) return;
  const u16string_t absolute = uvo::filesystem::MakeAbsolutePath(original);
  const std::u16string_view result = absolute.view();
  const std::u16string prefix = u"\\\\?\\" + std::u16string(text.substr(0, 2));
  if (result.substr(0, 6) != prefix) std::abort();
  std::size_t start = 7;
  while (start < result.size()) {
    std::size_t end = start;
    while (end < result.size() && !IsSeparator(result[end])) ++end;
    const std::u16string_view component = result.substr(start, end - start);
    if (component.empty() || component == u"." || component == u"..") std::abort();
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  u16string_t path;
  for (std::size_t i = 0; i < size; ++i) path += static_cast<char16_t>(data[i]);
  CheckNormalize(path);
  CheckNormalizeInPlace(path);
  CheckAbsolute(path);
  return 0;
}
