/*
 * Finds the file that fits the product's language by trying ever shorter language names under a
 * base directory. FindLocalizedFile takes the language from the registry through
 * GetProductLocalization, or the caller's fallback if that name is unusable, and cuts it at its
 * last dash until a file turns up. A registry failure leaves as an exception, a file not found as
 * false with an empty path.
 */
#include <tgbgui/localized_file.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/registry_read.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>

#include <pal/windows.h>

#include <string_view>

namespace tgbgui {

namespace {

constexpr char16_t kEnvironmentKey[] = u"Software\\PlovexLab\\protected\\DRUMO5_2\\environment";
// KEY_READ | KEY_WOW64_32KEY: the product writes its settings in the 32-bit view.
constexpr REGSAM kReadIn32BitView = 0x20219u;

// A name from data stays one path component.
bool IsOneComponent(std::u16string_view name) {
  // "de-DE" passes, while an empty name, ".." and "a\b" do not; such names could lead the path out
  // of the language's own directory.
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/") == std::u16string_view::npos;
}

}  // namespace

uvo::types::u16string_t GetProductLocalization() {
  uvo::RegistryKey key;
  const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, kReadIn32BitView, key.Put());
  if (opened != ERROR_SUCCESS) {
    throw uvo::CheckResultFailedException::FromSystemError(__FILE__, __LINE__, static_cast<std::uint32_t>(opened));
  }
  uvo::types::u16string_t name;
  const std::int32_t read = uvo::ReadRegistryString(key.Get(), u"Localization", name);
  // The sign tells the kind of failure: a positive value is a system error, a negative one is
  // already a result code, and zero is success.
  if (read > 0) throw uvo::CheckResultFailedException::FromSystemError(__FILE__, __LINE__, static_cast<std::uint32_t>(read));
  if (read < 0) throw uvo::CheckResultFailedException(__FILE__, __LINE__, read);
  return name;
}

bool FindLocalizedFile(const uvo::types::u16string_t& base, const uvo::types::u16string_t& fallback,
                       const uvo::types::u16string_t& file, uvo::types::u16string_t& out) {
  namespace fs = uvo::filesystem;
  // Emptied before the registry is read, so no old path is left in it if that read throws.
  out = uvo::types::u16string_t();
  uvo::types::u16string_t language = GetProductLocalization();
  if (!IsOneComponent(language.view())) language = uvo::types::u16string_t();
  if (language.empty()) {
    if (!IsOneComponent(fallback.view())) return false;
    language = fallback;
  }
  const bool fileRooted = !file.empty() && fs::IsPathSeparator(file.c_str()[0]);
  for (;;) {
    uvo::types::u16string_t candidate = base;
    fs::AppendPathComponent(candidate, language);
    // A backslash is added only if neither side brings one: the file starts with none and the
    // directory ends with none.
    if (!fileRooted && !(!candidate.empty() && fs::IsPathSeparator(candidate.c_str()[candidate.size() - 1]))) {
      candidate += u'\\';
    }
    candidate += file;
    // Attributes can be read for a directory as well, so a directory of that name also counts as
    // found.
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES ||
        uvo::ResultFromWin32Error(GetLastError()) == 0) {
      out = candidate;
      return true;
    }
    // "zh-Hans-CN" is followed by "zh-Hans" and then "zh", after which the search gives up. A dash
    // in first place ends it too, as cutting there would leave an empty name. The fallback is not
    // tried at this point.
    const std::size_t dash = language.view().rfind(u'-');
    if (dash == std::u16string_view::npos || dash == 0) return false;
    language.resize(static_cast<uvo::types::u16string_t::size_type>(dash));
  }
}

}  // namespace tgbgui
