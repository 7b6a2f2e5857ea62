#pragma once
// Reading settings from the local machine's registry (64-bit view). The helpers answer Windows error
// numbers and never throw; callers that must fail throw CheckResultFailedException::FromSystemError.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo {

// Opens HKEY_LOCAL_MACHINE\<path> for reading (KEY_READ | KEY_WOW64_64KEY); *key is written only on
// success.
std::uint32_t OpenRegistryKeyForRead(const char16_t* path, HKEY* key) noexcept;

// Reads a REG_SZ value into `out` (one terminating zero dropped). 0, the registry's error (the value
// missing: 2), 1629 for a value of another type, or the result code of a failed allocation; `out` is
// empty on every failure.
std::int32_t ReadRegistryString(HKEY key, const char16_t* valueName, types::u16string_t& out) noexcept;

// Closes the key; RegCloseKey's error mapped to a result code.
result_t CloseRegistryKey(HKEY key) noexcept;

// Owns an open key and closes it when it goes.
class RegistryKey {
 public:
  RegistryKey() noexcept = default;
  explicit RegistryKey(HKEY key) noexcept : key_(key) {}
  ~RegistryKey() { Reset(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY Get() const noexcept { return key_; }
  // Closes the key held before.
  HKEY* Put() noexcept {
    Reset();
    return &key_;
  }
  void Reset() noexcept {
    if (key_ != nullptr) CloseRegistryKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace uvo
