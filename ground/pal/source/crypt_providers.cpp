// The AES part of the cryptographic providers over OpenSSL's libcrypto. Contexts and keys live in
// the layer's slot table under a tag of their own, so a closed or stale handle gives 6. A context
// is counted (CryptContextAddRef); a key holds its context's state alive by itself, so destroying
// the key after the last release stays safe.
#include "guarded.h"
#include "internal.h"
#include "slot_table.h"

#include <pal/wincrypt.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace pal::detail {
namespace {

// Serves as the block size, the CBC vector's length and the most that padding can add.
constexpr DWORD kAesBlock = 16;

struct CryptObject {
  enum class Kind { kContext, kKey };

  // Contexts and keys share one type and one table; the kind tells them apart, and each uses only
  // its own fields.
  explicit CryptObject(Kind k) : kind(k) {}
  // Runs when the last shared pointer goes, not when the handle is removed, so a call still using
  // the key on another thread keeps intact bytes.
  ~CryptObject() {
    if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
  }

  // Constant after construction, so Find can read it without a lock.
  const Kind kind;
  // Contexts: releases still owed, guarded by g_releaseMutex.
  unsigned releases = 1;
  // Keys: the AES key.
  std::vector<unsigned char> key;
};

using CryptTable = SlotTable<std::shared_ptr<CryptObject>, 3>;

// Allocated once and never deleted, so calls made while static objects are being destroyed still
// find a live table.
CryptTable& Table() {
  static CryptTable* const table = new CryptTable;
  return *table;
}

// Covers the count and the removal at zero as one step, so a reference cannot be added to a
// context that is on its way out.
tsa::Mutex g_releaseMutex;

// A live handle of the other kind is treated like an unknown one. The returned pointer keeps the
// object alive even if another thread removes the handle right afterwards.
std::shared_ptr<CryptObject> Find(ULONG_PTR handle, CryptObject::Kind kind) {
  std::optional<std::shared_ptr<CryptObject>> found = Table().Lookup(handle);
  if (!found || !*found || (*found)->kind != kind) return nullptr;
  return *found;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Shared by both character variants, which reduce their strings to two facts first. The order of
// the checks decides which error is reported when several apply.
BOOL Acquire(HCRYPTPROV* provider, bool hasContainer, bool namesOther, DWORD type, DWORD flags) {
  if (provider == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *provider = 0;
  // CRYPT_VERIFYCONTEXT has several bits, so the whole mask is compared; a non-zero test would
  // accept part of it. Only CRYPT_SILENT may accompany it.
  if ((flags & CRYPT_VERIFYCONTEXT) != CRYPT_VERIFYCONTEXT || (flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) != 0) {
    return Fail(NTE_BAD_FLAGS);
  }
  // Any non-null container name is refused, even an empty one, as no stored key sets are kept.
  if (hasContainer) return Fail(NTE_BAD_KEYSET_PARAM);
  if (type != PROV_RSA_AES) return Fail(NTE_PROV_TYPE_NOT_DEF);
  if (namesOther) return Fail(NTE_KEYSET_NOT_DEF);
  // The new context starts with one release owed, matching the handle given out here.
  const std::optional<std::uintptr_t> handle =
      Table().Insert(std::make_shared<CryptObject>(CryptObject::Kind::kContext));
  if (!handle) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *provider = *handle;
  return TRUE;
}

// Picks the AES variant by key length in bytes. CryptImportKey admits just 16, 24 and 32, so
// imported keys do not reach the null case.
const EVP_CIPHER* CipherOf(std::size_t keySize) noexcept {
  switch (keySize) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};

// One whole message through CBC with a zero vector and PKCS #5 padding; `out` has room for the
// input and one more block. False when the library refuses (a decrypted padding that is wrong).
bool Transform(const CryptObject& key, bool encrypt, const BYTE* in, DWORD size, BYTE* out, DWORD& written) {
  // Each call has its own context and only reads the key, so threads can share one key and no
  // chaining state passes between messages.
  const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context) throw std::bad_alloc();
  const unsigned char vector[kAesBlock] = {};
  int first = 0;
  int last = 0;
  // Encrypting 20 bytes gives first = 16 and last = 16, together 32. Decrypting those gives 16,
  // since the last block is held back, and then 4. Callers limit size to kLongestMessage, which
  // keeps the int cast positive.
  if (EVP_CipherInit_ex(context.get(), CipherOf(key.key.size()), nullptr, key.key.data(), vector, encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(context.get(), out, &first, in, static_cast<int>(size)) != 1 ||
      EVP_CipherFinal_ex(context.get(), out + first, &last) != 1) {
    return false;
  }
  written = static_cast<DWORD>(first + last);
  return true;
}

// Messages up to this size go through the library's int lengths in one call.
constexpr DWORD kLongestMessage = 0x7FFFFFFFu - kAesBlock;

}  // namespace
}  // namespace pal::detail

using namespace pal::detail;

extern "C" {

BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    // Both variants answer to the same injection name, so one setting covers either.
    if (InjectedFailure("CryptAcquireContextW")) return FALSE;
    // A null provider name means the default and is accepted; otherwise the text must match
    // exactly.
    const bool other = szProvider != nullptr && std::string_view(szProvider) != MS_ENH_RSA_AES_PROV_A;
    return Acquire(phProv, szContainer != nullptr, other, dwProvType, dwFlags);
  });
}

BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    if (InjectedFailure("CryptAcquireContextW")) return FALSE;
    const bool other = szProvider != nullptr && std::u16string_view(szProvider) != MS_ENH_RSA_AES_PROV_W;
    return Acquire(phProv, szContainer != nullptr, other, dwProvType, dwFlags);
  });
}

BOOL WINAPI CryptContextAddRef(HCRYPTPROV hProv, DWORD* pdwReserved, DWORD dwFlags) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    if (pdwReserved != nullptr || dwFlags != 0) return Fail(ERROR_INVALID_PARAMETER);
    // The lookup happens outside the lock, so the count has to be checked again once the lock is
    // held.
    const std::shared_ptr<CryptObject> context = Find(hProv, CryptObject::Kind::kContext);
    if (!context) return Fail(ERROR_INVALID_HANDLE);
    tsa::Lock lock(g_releaseMutex);
    // Released meanwhile by another thread: the handle is gone.
    if (context->releases == 0) return Fail(ERROR_INVALID_HANDLE);
    ++context->releases;
    return TRUE;
  });
}

// Pays back one release. After an acquire and one CryptContextAddRef the count is 2: the first
// release leaves the handle valid, the second removes it.
BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    const std::shared_ptr<CryptObject> context = Find(hProv, CryptObject::Kind::kContext);
    if (!context) return Fail(ERROR_INVALID_HANDLE);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    // Declared outside the locked block, so a removed reference is dropped only after the mutex is
    // free.
    std::optional<std::shared_ptr<CryptObject>> removed;
    {
      tsa::Lock lock(g_releaseMutex);
      if (context->releases == 0) return Fail(ERROR_INVALID_HANDLE);
      // Removing the handle under the same lock means only the thread that reaches zero does it.
      if (--context->releases == 0) removed = Table().Remove(hProv);
    }
    return TRUE;
  });
}

BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey, DWORD dwFlags,
                           HCRYPTKEY* phKey) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    if (phKey == nullptr || (pbData == nullptr && dwDataLen != 0)) return Fail(ERROR_INVALID_PARAMETER);
    *phKey = 0;
    // The context only has to be valid at this moment. The key keeps no link to it and goes on
    // working after the context is released.
    if (!Find(hProv, CryptObject::Kind::kContext)) return Fail(ERROR_INVALID_HANDLE);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    if (hPubKey != 0) return Fail(NTE_BAD_KEY);
    BLOBHEADER header{};
    DWORD keySize = 0;
    // The blob is a header, a 32-bit key size and the key bytes; this ensures the first two can be
    // read.
    if (dwDataLen < sizeof header + sizeof keySize) return Fail(NTE_BAD_DATA);
    // Copied out because the caller's bytes need not be aligned for these types.
    std::memcpy(&header, pbData, sizeof header);
    std::memcpy(&keySize, pbData + sizeof header, sizeof keySize);
    if (header.bType != PLAINTEXTKEYBLOB) return Fail(NTE_BAD_TYPE);
    if (header.bVersion != CUR_BLOB_VERSION) return Fail(NTE_BAD_VER);
    DWORD expected = 0;
    // The algorithm fixes the key length, and the stored size must agree: CALG_AES_256 with a size
    // of 16 is refused.
    switch (header.aiKeyAlg) {
      case CALG_AES_128: expected = 16; break;
      case CALG_AES_192: expected = 24; break;
      case CALG_AES_256: expected = 32; break;
      default: return Fail(NTE_BAD_ALGID);
    }
    // Cannot wrap, as the length was checked above. Bytes beyond the key are ignored.
    const DWORD bytesLeft = dwDataLen - static_cast<DWORD>(sizeof header + sizeof keySize);
    if (keySize != expected || bytesLeft < keySize) return Fail(NTE_BAD_DATA);
    auto key = std::make_shared<CryptObject>(CryptObject::Kind::kKey);
    const BYTE* material = pbData + sizeof header + sizeof keySize;
    key->key.assign(material, material + keySize);
    const std::optional<std::uintptr_t> handle = Table().Insert(std::move(key));
    if (!handle) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *phKey = *handle;
    return TRUE;
  });
}

BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen,
                         DWORD dwBufLen) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    const std::shared_ptr<CryptObject> key = Find(hKey, CryptObject::Kind::kKey);
    if (!key) return Fail(ERROR_INVALID_HANDLE);
    if (pdwDataLen == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (hHash != 0) return Fail(NTE_BAD_HASH);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    // Only whole messages are handled; keeping a partial one would need state between calls.
    if (!Final) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (InjectedFailure("CryptEncrypt")) return FALSE;
    const DWORD size = *pdwDataLen;
    if (size > kLongestMessage) return Fail(NTE_BAD_LEN);
    // Padding always adds 1 to 16 bytes: 15 becomes 16, while 16 becomes 32 and an empty message
    // 16.
    const DWORD needed = (size / kAesBlock + 1) * kAesBlock;
    // A null buffer asks for the size only, and nothing is encrypted.
    if (pbData == nullptr) {
      *pdwDataLen = needed;
      return TRUE;
    }
    // Input that is longer than its own buffer is an error in the arguments. Input that fits
    // without its padding, such as 20 bytes in a buffer of 24, instead reports the 32 needed and
    // leaves the data unchanged.
    if (size > dwBufLen) return Fail(NTE_BAD_LEN);
    if (dwBufLen < needed) {
      *pdwDataLen = needed;
      return Fail(ERROR_MORE_DATA);
    }
    DWORD written = 0;
    // Encrypts in place; the check above ensures room for the padded result.
    if (!Transform(*key, true, pbData, size, pbData, written)) return Fail(NTE_BAD_DATA);
    *pdwDataLen = written;
    return TRUE;
  });
}

BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    const std::shared_ptr<CryptObject> key = Find(hKey, CryptObject::Kind::kKey);
    if (!key) return Fail(ERROR_INVALID_HANDLE);
    if (pdwDataLen == nullptr || (pbData == nullptr && *pdwDataLen != 0)) return Fail(ERROR_INVALID_PARAMETER);
    if (hHash != 0) return Fail(NTE_BAD_HASH);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    if (!Final) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    const DWORD size = *pdwDataLen;
    // Padded output is never empty and always whole blocks, so other sizes are refused before any
    // work.
    if (size == 0 || size % kAesBlock != 0 || size > kLongestMessage) return Fail(NTE_BAD_DATA);
    // The plain text is at least one byte shorter: the library writes the last block's bytes only
    // once the padding checks out, so a refused message leaves the caller's buffer as it was.
    std::vector<BYTE> plain(size + kAesBlock);
    DWORD written = 0;
    const bool done = Transform(*key, false, pbData, size, plain.data(), written);
    // Padding removes at least one byte, so the result fits the space the encrypted message took.
    if (done) std::memcpy(pbData, plain.data(), written);
    // Wiped before the outcome is examined, so a refused message leaves no decrypted blocks in
    // freed memory either.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!done) return Fail(NTE_BAD_DATA);
    *pdwDataLen = written;
    return TRUE;
  });
}

BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    // Checked first so that a context handle passed by mistake is not removed.
    if (!Find(hKey, CryptObject::Kind::kKey)) return Fail(ERROR_INVALID_HANDLE);
    const std::optional<std::shared_ptr<CryptObject>> removed = Table().Remove(hKey);
    // When two threads destroy the same key, both may pass the lookup; the result of the removal
    // decides which one succeeds.
    if (!removed) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
  });
}

}  // extern "C"
