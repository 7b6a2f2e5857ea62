// The AES subset of the cryptographic providers: ciphers equal to OpenSSL's command line for the
// same key, the size protocol, refused padding, and handles that go stale once closed.
#include <pal/wincrypt.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> FromHex(std::string_view hex) {
  std::vector<BYTE> bytes;
  // Two digits make one byte. The i + 1 bound drops a lone last digit, so "0a1" would give the
  // single byte 0a.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<BYTE>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Key bytes 00 01 02 ... of the given length.
std::vector<BYTE> CountingKey(std::size_t size) {
  std::vector<BYTE> key(size);
  for (std::size_t i = 0; i < size; ++i) key[i] = static_cast<BYTE>(i);
  return key;
}

// Lays out a plain key as CryptImportKey reads it: an 8-byte BLOBHEADER, a 4-byte key length, then
// the key, which is 8 + 4 + 16 = 28 bytes for AES-128. The length field follows the key and not
// the algorithm, so a test can make the two disagree.
std::vector<BYTE> PlainKeyBlob(ALG_ID algorithm, const std::vector<BYTE>& key) {
  const BLOBHEADER header{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm};
  const DWORD size = static_cast<DWORD>(key.size());
  std::vector<BYTE> blob(sizeof header + sizeof size);
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, &size, sizeof size);
  blob.insert(blob.end(), key.begin(), key.end());
  return blob;
}

// Gives each test a provider context without a stored key container. A test that puts its key in
// key_ has it destroyed afterwards, while one that keeps a key in a local variable destroys it
// itself.
class CryptProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CryptAcquireContextW(&provider_, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                                     CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, so zero handles are skipped rather than reported as a
    // second failure.
    if (key_ != 0) {
      EXPECT_TRUE(CryptDestroyKey(key_));
    }
    if (provider_ != 0) {
      EXPECT_TRUE(CryptReleaseContext(provider_, 0));
    }
  }

  // Returns 0 after a failed import and records the failure. An ASSERT cannot be used here,
  // because the function returns a value.
  HCRYPTKEY Import(const std::vector<BYTE>& blob) {
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key))
        << std::hex << GetLastError();
    return key;
  }

  // Encrypted through the size question, as callers do it.
  static std::vector<BYTE> Encrypt(HCRYPTKEY key, const std::string& text) {
    DWORD size = static_cast<DWORD>(text.size());
    // With a null buffer the call only answers how much room the message needs. Padding is always
    // added, so 3 bytes need 16 and 16 bytes need 32.
    EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, nullptr, &size, 0));
    std::vector<BYTE> buffer(text.begin(), text.end());
    // The text is copied first and the buffer grown after it, since encryption works in place and
    // needs the room behind the text for padding.
    buffer.resize(size);
    // This goes in as the length of the text and comes out as the length of the cipher, so it must
    // be set apart from the buffer size.
    DWORD length = static_cast<DWORD>(text.size());
    EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, buffer.data(), &length, size)) << std::hex << GetLastError();
    EXPECT_EQ(length, size);
    return buffer;
  }

  HCRYPTPROV provider_ = 0;
  HCRYPTKEY key_ = 0;
};

TEST_F(CryptProvidersTest, CiphersEqualOpenSslCommandLineAndComeBack) {
  // printf '%s' TEXT | openssl enc -aes-N-cbc -K 000102...(key bytes) -iv 00000000000000000000000000000000
  struct Case {
    ALG_ID algorithm;
    std::size_t keySize;
    std::string text;
    std::string_view cipher;
  };
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  // The texts cover the padding edges: empty gives a whole block of padding, 3 characters fill up
  // one block, 16 add a second block, and the 43 of the sentence become 48.
  for (const Case& c : {
           Case{CALG_AES_128, 16, "", "954f64f2e4e86e9eee82d20216684899"},
           Case{CALG_AES_128, 16, "abc", "b08b1f809a035064420d1d754022ab55"},
           Case{CALG_AES_128, 16, "0123456789abcdef",
                "281567ab2f4cf0d73d3198225b8b83938e0d4fe286966ba47afeab038d2e3acc"},
           Case{CALG_AES_128, 16, fox,
                "f7021c01de43c8147cd2477a7eba55b3511a06c6faeaa028d2bda69a7a80c1d1e5457f52c217b621eb94725265386523"},
           Case{CALG_AES_192, 24, "abc", "81ab0c321d1c59c826d133e70f428936"},
           Case{CALG_AES_256, 32, "", "9f3b7504926f8bd36e3118e903a4cd4a"},
           Case{CALG_AES_256, 32, "abc", "d1d00088422280392f0e2568ada86436"},
           Case{CALG_AES_256, 32, "0123456789abcdef",
                "d8c95758e3353e530fa52bd10e73b9864f6ba30222074c4d477c3f294f12a82f"},
           Case{CALG_AES_256, 32, fox,
                "bce46469e2f7ab6b7ea767bd3252529a843ba24e890e567ef600c4a6e1051ffc2012305e362438463838fad4043c22a6"},
       }) {
    SCOPED_TRACE(c.keySize * 8);
    SCOPED_TRACE(c.text);
    // The key is kept local and destroyed on each pass, because key_ holds only one handle and
    // TearDown would miss the others.
    const HCRYPTKEY key = Import(PlainKeyBlob(c.algorithm, CountingKey(c.keySize)));
    std::vector<BYTE> buffer = Encrypt(key, c.text);
    EXPECT_EQ(buffer, FromHex(c.cipher));
    DWORD length = static_cast<DWORD>(buffer.size());
    // The same handle decrypts what it has just encrypted. Both calls pass TRUE for the final
    // block, so chaining starts afresh from the initial vector.
    ASSERT_TRUE(CryptDecrypt(key, 0, TRUE, 0, buffer.data(), &length)) << std::hex << GetLastError();
    // Decryption shortens the length to the text but not the vector, which still ends in bytes of
    // padding. Only the first length bytes are compared.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), c.text);
    EXPECT_TRUE(CryptDestroyKey(key));
  }
}

TEST_F(CryptProvidersTest, ShortBufferAndBadMessages) {
  key_ = Import(PlainKeyBlob(CALG_AES_256, CountingKey(32)));
  BYTE buffer[32] = {'a', 'b', 'c'};
  // A full block of text needs 32 bytes once padded, but the call is told that the buffer has 16.
  // It fails and returns the needed size in the same variable.
  DWORD length = 16;
  SetLastError(0);
  EXPECT_FALSE(CryptEncrypt(key_, 0, TRUE, 0, buffer, &length, 16));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 32u) << "the size needed";

  // The 48-byte cipher of the long sentence under the same 32-byte key as in the test above.
  std::vector<BYTE> cipher = FromHex("bce46469e2f7ab6b7ea767bd3252529a843ba24e890e567ef600c4a6e1051ffc2012305e362438463838fad4043c22a6");
  struct Case {
    const char* what;
    std::size_t byte;  // flipped; the cipher's own length stands for "cut one byte short"
    DWORD length;
  };
  // Changing a byte of the last cipher block scrambles that block's plain text, and with it the
  // padding. The other two rows fail on length alone: 47 is no multiple of 16, and 0 leaves no
  // block to hold padding.
  for (const Case& c : {Case{"last block tampered", cipher.size() - 1, static_cast<DWORD>(cipher.size())},
                        Case{"not a whole block", cipher.size(), static_cast<DWORD>(cipher.size() - 1)},
                        Case{"empty", cipher.size(), 0}}) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> work = cipher;
    if (c.byte < work.size()) work[c.byte] ^= 0x5A;
    // Taken after the flip, so it holds exactly what the call is given.
    const std::vector<BYTE> before = work;
    DWORD size = c.length;
    SetLastError(0);
    EXPECT_FALSE(CryptDecrypt(key_, 0, TRUE, 0, work.data(), &size));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    EXPECT_EQ(work, before) << "a refused message is left as it was";
  }
}

TEST_F(CryptProvidersTest, RefusedContextsAndBlobs) {
  struct Acquire {
    const char16_t* container;
    const char16_t* name;
    DWORD type, flags, error;
  };
  // Each row spoils one argument of a call that would otherwise succeed: the name, the type, the
  // container, the missing flag, or an added flag bit. Each has an error code to match, so the
  // order of the checks does not matter here.
  for (const Acquire& a : {
           Acquire{nullptr, u"Microsoft Base Cryptographic Provider v1.0", PROV_RSA_AES, CRYPT_VERIFYCONTEXT,
                   NTE_KEYSET_NOT_DEF},
           Acquire{nullptr, MS_ENH_RSA_AES_PROV_W, 1, CRYPT_VERIFYCONTEXT, NTE_PROV_TYPE_NOT_DEF},
           Acquire{u"box", MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET_PARAM},
           Acquire{nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, 0, NTE_BAD_FLAGS},
           Acquire{nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | 0x8, NTE_BAD_FLAGS},
       }) {
    // A nonzero start shows that a refused call clears the handle.
    HCRYPTPROV provider = 7;
    SetLastError(0);
    EXPECT_FALSE(CryptAcquireContextW(&provider, a.container, a.name, a.type, a.flags));
    EXPECT_EQ(GetLastError(), a.error);
    EXPECT_EQ(provider, 0u);
  }
  HCRYPTPROV byDefault = 0;
  // A null name selects the default provider of the given type, here through the narrow-character
  // call.
  ASSERT_TRUE(CryptAcquireContextA(&byDefault, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  EXPECT_TRUE(CryptReleaseContext(byDefault, 0));

  struct Blob {
    const char* what;
    std::vector<BYTE> bytes;
    HCRYPTKEY wrapping;
    DWORD flags, error;
  };
  std::vector<BYTE> wrongType = PlainKeyBlob(CALG_AES_128, CountingKey(16));
  // The first two bytes of the blob are the type and the version in BLOBHEADER, so each can be
  // spoiled on its own.
  wrongType[0] = 0x7;
  std::vector<BYTE> wrongVersion = PlainKeyBlob(CALG_AES_128, CountingKey(16));
  wrongVersion[1] = 3;
  std::vector<BYTE> cut = PlainKeyBlob(CALG_AES_256, CountingKey(32));
  // The length field still says 32, but only 31 key bytes follow.
  cut.pop_back();
  // Most rows change one part of a good import. The header-only blob is all zeros, so its type is
  // wrong too, yet NTE_BAD_DATA is expected: the size has to be judged before the type.
  for (const Blob& b : {
           Blob{"type", wrongType, 0, 0, NTE_BAD_TYPE},
           Blob{"version", wrongVersion, 0, 0, NTE_BAD_VER},
           Blob{"algorithm", PlainKeyBlob(0x6601, CountingKey(8)), 0, 0, NTE_BAD_ALGID},
           Blob{"length against algorithm", PlainKeyBlob(CALG_AES_256, CountingKey(16)), 0, 0, NTE_BAD_DATA},
           Blob{"cut short", cut, 0, 0, NTE_BAD_DATA},
           Blob{"header only", std::vector<BYTE>(8), 0, 0, NTE_BAD_DATA},
           Blob{"wrapping key", PlainKeyBlob(CALG_AES_128, CountingKey(16)), 1, 0, NTE_BAD_KEY},
           Blob{"flags", PlainKeyBlob(CALG_AES_128, CountingKey(16)), 0, 1, NTE_BAD_FLAGS},
       }) {
    SCOPED_TRACE(b.what);
    HCRYPTKEY key = 7;
    SetLastError(0);
    EXPECT_FALSE(CryptImportKey(provider_, b.bytes.data(), static_cast<DWORD>(b.bytes.size()), b.wrapping, b.flags, &key));
    EXPECT_EQ(GetLastError(), b.error);
    EXPECT_EQ(key, 0u);
  }
}

TEST_F(CryptProvidersTest, HandlesAreCountedAndGoStale) {
  const std::vector<BYTE> blob = PlainKeyBlob(CALG_AES_128, CountingKey(16));
  HCRYPTPROV second = 0;
  ASSERT_TRUE(CryptAcquireContextW(&second, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  // The context now has two references, so the first release below keeps it open and the second
  // closes it.
  ASSERT_TRUE(CryptContextAddRef(second, nullptr, 0));
  HCRYPTKEY key = 0;
  // The key must be imported while the context is still open, since the test goes on to use it
  // after the context is gone.
  ASSERT_TRUE(CryptImportKey(second, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key));
  EXPECT_TRUE(CryptReleaseContext(second, 0));
  EXPECT_TRUE(CryptReleaseContext(second, 0)) << "the added reference";
  struct Stale {
    const char* what;
    std::function<BOOL()> call;
  };
  DWORD size = 3;
  BYTE buffer[16] = {};
  // The last two rows pass live handles of the wrong kind, so a handle must be checked for its
  // kind and not just for being open. The calls capture by reference and run inside this loop,
  // while the handles are in scope.
  for (const Stale& s : {
           Stale{"released twice", [&] { return CryptReleaseContext(second, 0); }},
           Stale{"reference on a released context", [&] { return CryptContextAddRef(second, nullptr, 0); }},
           Stale{"import through it",
                 [&] { return CryptImportKey(second, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key_); }},
           Stale{"a context as a key", [&] { return CryptDestroyKey(provider_); }},
           Stale{"a key as a context", [&] { return CryptReleaseContext(key, 0); }},
       }) {
    SCOPED_TRACE(s.what);
    SetLastError(0);
    EXPECT_FALSE(s.call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // Three bytes are padded to one block, which fills the 16-byte buffer exactly. The call sets
  // size to 16, so it is put back to 3 before the next try.
  EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, buffer, &size, sizeof buffer)) << "the key outlives its context";
  EXPECT_TRUE(CryptDestroyKey(key));
  EXPECT_FALSE(CryptDestroyKey(key));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  size = 3;
  EXPECT_FALSE(CryptEncrypt(key, 0, TRUE, 0, buffer, &size, sizeof buffer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
