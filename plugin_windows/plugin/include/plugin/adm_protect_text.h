// The administration layer over the GUI's crypto helper: a protected text is the helper's
// protection of the Base64 text of the AES-256-CBC cipher of the text's UTF-16LE bytes, keyed by
// the SHA-256 of the settings key text.
#pragma once

#include <quindle/types.h>

#include <cstdint>
#include <vector>

struct cSerString;

namespace plugin {

// AES-256-CBC with a zero vector and PKCS #7 padding, the key the SHA-256 of the settings key
// text. `output` is replaced; false (output emptied) when the library refuses, among them a
// cipher whose padding does not check out.
bool AesCryptBytes(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output, bool decrypt);

// Flags: bit 0 decrypts; they reach the helper as they are.
inline constexpr tDWORD kProtectDecrypt = 0x1;

// Encrypts or decrypts the text of `string` in place through `helper`. 0x80000046 without a
// helper; a negative helper answer is returned with the text as it was; 0x8000004B, the text as it
// was, when the AES or Base64 step fails (a stored text that is not ours). Else the helper's
// answer.
tERROR AdmProtectText(hOBJECT helper, cSerString* string, tDWORD flags);

}  // namespace plugin
