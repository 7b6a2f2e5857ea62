// Settings that hold a secret text are stored as its AES-256-CBC cipher, made by the encryption
// module's crypto factory with the settings key text as key and vector material.
#pragma once

#include <component/uvo/rtl/object.h>

#include <cstddef>
#include <string>

namespace encryption {
struct ICrypto;
}  // namespace encryption

namespace product::encryption {

inline constexpr char kSettingsCipherName[] = "EVP_aes_256_cbc";

// A cipher of the factory that the locator serves (0xF1BB40CA, parameter 0), keyed with the bytes
// of the settings key text as it stands now (no terminator), the same bytes as vector material.
// The failing call's code; `out` is written only on success.
uvo::result_t CreateSettingsCipher(uvo::IServiceLocator* locator, ::encryption::ICrypto** out) noexcept;

// The cipher of `size` bytes at `data`. The failing call's code, `out` untouched; on success `out`
// holds the cipher's bytes (zero bytes among them; its length is what counts).
uvo::result_t EncryptSettingsText(uvo::IServiceLocator* locator, const void* data, std::size_t size,
                                  std::string& out) noexcept;

}  // namespace product::encryption
