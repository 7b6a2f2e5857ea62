/*
 * Reads string values from keys under HKEY_LOCAL_MACHINE. The caller opens a key, reads from it
 * and closes it again with CloseRegistryKey. Opening and reading return the plain Windows status,
 * but a read can also return a failed result code from Guarded.
 */
#include <component/uvo/rtl/error_handling/registry_read.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <algorithm>

namespace uvo {
namespace {

// Most settings fit here, so the common read needs no allocation of its own.
constexpr DWORD kFirstBufferCharacters = 64;
constexpr std::uint32_t kDatatypeMismatch = 1629;

}  // namespace

std::uint32_t OpenRegistryKeyForRead(const char16_t* path, HKEY* key) noexcept {
  // KEY_WOW64_64KEY selects the 64-bit registry view even in a 32-bit process: 0x20019 | 0x100 =
  // 0x20119.
  constexpr REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;
  static_assert(kReadAccess == 0x20119);
  HKEY opened = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, kReadAccess, &opened);
  if (status == ERROR_SUCCESS) *key = opened;
  return static_cast<std::uint32_t>(status);
}

std::int32_t ReadRegistryString(HKEY key, const char16_t* valueName, types::u16string_t& out) noexcept {
  out.clear();
  char16_t local[kFirstBufferCharacters];
  DWORD type = 0;
  DWORD bytes = 0;
  LSTATUS status = ERROR_SUCCESS;
  const result_t grown = Guarded([&] {
    char16_t* buffer = local;
    bytes = sizeof(local);
    status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
    while (status == ERROR_MORE_DATA) {
      // bytes now holds the size needed. Rounding up keeps an odd size from falling short, so 131
      // bytes give 66 characters. The loop repeats because the value may grow between two calls.
      out.resize(static_cast<types::u16string_t::size_type>((bytes + 1) / sizeof(char16_t)));
      buffer = out.data();
      bytes = static_cast<DWORD>(out.size() * sizeof(char16_t));
      status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
    }
    // Windows errors stay in status; returning sOk leaves `grown` to report only what Guarded
    // caught.
    if (status != ERROR_SUCCESS) return sOk;
    if (type != REG_SZ) {
      status = static_cast<LSTATUS>(kDatatypeMismatch);
      return sOk;
    }
    std::size_t length = bytes / sizeof(char16_t);
    // Registry strings need not end in a null, so one is dropped only if present: 10 bytes holding
    // "abcd" and a null give length 4.
    if (length > 0 && buffer[length - 1] == u'\0') --length;
    if (buffer == local) {
      out.assign(local, static_cast<types::u16string_t::size_type>(length));
    } else {
      out.resize(static_cast<types::u16string_t::size_type>(length));
    }
    return sOk;
  });
  if (UVO_FAILED(grown)) {
    out.clear();
    return grown;
  }
  if (status != ERROR_SUCCESS) out.clear();
  return status;
}

result_t CloseRegistryKey(HKEY key) noexcept {
  return ResultFromWin32Error(static_cast<std::uint32_t>(RegCloseKey(key)));
}

}  // namespace uvo
