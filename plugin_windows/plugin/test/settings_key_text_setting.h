// Sets the settings key text in the registry store of a test (HKLM, 64-bit view, REG_SZ).
#pragma once

#include <product/common/settings_key_text.h>

#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>

namespace plugin::test {

inline void SetSettingsKeyText(const char16_t* text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kSettingsKeyPath, 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string stored(text);
  EXPECT_EQ(RegSetValueExW(key, product::kSettingsKeyTextValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                           static_cast<DWORD>((stored.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace plugin::test
