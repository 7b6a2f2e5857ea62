// Data protection over OpenSSL's libcrypto. Memory blocks: AES-256-CBC without padding under a
// key and IV drawn once per process and kept in a locked page that core dumps and forked
// children do not get. Persistent blobs: AES-256-GCM under a 32-byte key file of the scope
// (user or machine), the entropy and the blob's header authenticated with the data.
#include "guarded.h"
#include "internal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace pal::detail {

namespace {

// ---------------------------------------------------------------------------
// OpenSSL plumbing
// ---------------------------------------------------------------------------

struct CipherContextFree {
  // EVP_CIPHER_CTX_free also wipes the context, so expanded key material goes with it on every
  // exit, exceptions included.
  void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Throws rather than returning null, so callers use the context without a check.
CipherContext NewCipherContext() {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throw std::bad_alloc();
  return context;
}

// EVP takes int lengths: longer inputs go in slices (multiples of the AES block).
constexpr std::size_t kSlice = std::size_t{1} << 30;

// Runs one stretch of input through a context that is already set up. A null out feeds the bytes
// as authenticated data, which GCM callers rely on. A size of zero returns true without calling
// the library, so a null in is fine then. An input of 2.5 GiB goes as slices of 1, 1 and 0.5 GiB.
bool CipherUpdate(EVP_CIPHER_CTX* context, BYTE* out, const BYTE* in, std::size_t size) noexcept {
  while (size != 0) {
    const int slice = static_cast<int>(size < kSlice ? size : kSlice);
    int written = 0;
    if (EVP_CipherUpdate(context, out, &written, in, slice) != 1) return false;
    // For unpadded CBC on whole blocks and for GCM, written equals the slice, so out and in
    // advance together and may be the same buffer.
    if (out != nullptr) out += written;
    in += slice;
    size -= static_cast<std::size_t>(slice);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The process's memory key
// ---------------------------------------------------------------------------

struct MemoryKey {
  // Key and IV are drawn together and stay fixed while ready is set; both are read and written
  // under g_memoryKeyMutex.
  unsigned char key[32];
  unsigned char iv[16];
  // Zero in a forked child (the page is wiped on fork): the child draws a key of its own.
  int ready;
};

// Maps the page on the first call and hands out the same pointer afterwards; it is never unmapped.
// A failed mapping is remembered too, so later calls also return null. Anonymous memory starts
// zeroed, which makes ready 0 without any initialisation.
MemoryKey* MemoryKeyPage() noexcept {
  static MemoryKey* const page = []() -> MemoryKey* {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // When sysconf gives no page size, 4096 bytes are mapped, ample for the structure's 48 key and
    // IV bytes plus the flag.
    const std::size_t size = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096u;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Best effort: the key stays out of swap and core dumps, and a forked child sees zeros.
    ::madvise(memory, size, MADV_DONTDUMP);
    ::madvise(memory, size, MADV_WIPEONFORK);
    ::mlock(memory, size);
    return static_cast<MemoryKey*>(memory);
  }();
  return page;
}

// Guards the contents of the key page, so that two threads making the first call cannot each draw
// a key and leave one of them encrypting under a lost one.
tsa::Mutex g_memoryKeyMutex;

// Readies a CBC context with the process's key; false (last error set) when there is none.
bool InitMemoryCipher(EVP_CIPHER_CTX* context, bool encrypt) noexcept {
  // Held until the cipher is initialised. EVP takes its own copy of the key schedule and IV at
  // that point, so the context no longer needs the page once the lock is released.
  tsa::Lock lock(g_memoryKeyMutex);
  MemoryKey* key = MemoryKeyPage();
  if (key == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Tested on each call, not just the first: after a fork the wiped flag sends the child back
  // through the draw. Memory encrypted before that fork then no longer decrypts in the child.
  if (key->ready == 0) {
    if (RAND_priv_bytes(key->key, sizeof key->key) != 1 || RAND_bytes(key->iv, sizeof key->iv) != 1) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    // Set only after both draws succeed. If one fails, ready stays 0 and the next call draws both
    // values again.
    key->ready = 1;
  }
  // Turning padding off keeps output exactly as long as input, and lets decryption hand over the
  // last block at once instead of holding it back for a final call.
  if (EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key->key, key->iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  return true;
}

// Encrypts or decrypts the caller's buffer in place. Scopes wider than the process are refused as
// unsupported, because the key exists in this process alone.
BOOL TransformMemory(LPVOID data, DWORD size, DWORD flags, bool encrypt) {
  if (flags == CRYPTPROTECTMEMORY_CROSS_PROCESS || flags == CRYPTPROTECTMEMORY_SAME_LOGON) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Without padding only whole blocks can be transformed: with 16-byte blocks, 48 bytes pass and
  // 40 are refused.
  if (flags != CRYPTPROTECTMEMORY_SAME_PROCESS || size % CRYPTPROTECTMEMORY_BLOCK_SIZE != 0 ||
      (data == nullptr && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Comes after the checks, so an empty buffer with bad flags still fails; an empty valid one
  // succeeds without drawing a key.
  if (size == 0) return TRUE;
  CipherContext context = NewCipherContext();
  if (!InitMemoryCipher(context.get(), encrypt)) return FALSE;
  BYTE* bytes = static_cast<BYTE*>(data);
  // No final call follows: with padding off and whole blocks, the update has already produced
  // every byte.
  if (!CipherUpdate(context.get(), bytes, bytes, size)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Key files
// ---------------------------------------------------------------------------

constexpr std::size_t kKeySize = 32;

// Holds a file key on the stack and wipes it on every way out of the scope, early returns and
// exceptions included.
struct ScopeKey {
  unsigned char bytes[kKeySize];
  ~ScopeKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// An unset variable and an empty one both give an empty string, so callers fall through to their
// next choice in either case.
std::string EnvironmentOr(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The first usable source wins: the explicit override exactly as given, then an absolute
// XDG_DATA_HOME, then the home directory. A relative XDG_DATA_HOME is ignored, since it would make
// the key's place depend on the working directory.
std::string UserKeyDirectory() {
  if (std::string chosen = EnvironmentOr("PAL_PROTECT_USER_DIR"); !chosen.empty()) return chosen;
  if (std::string data = EnvironmentOr("XDG_DATA_HOME"); !data.empty() && data.front() == '/') {
    return data + "/jyvex-pal/protect";
  }
  std::string home = EnvironmentOr("HOME");
  if (home.empty()) {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/tmp";
  }
  return home + "/.local/share/jyvex-pal/protect";
}

// The override is used as it stands, with no subdirectory appended; LoadScopeKey adds the file
// name.
std::string MachineKeyDirectory() {
  if (std::string chosen = EnvironmentOr("PAL_PROTECT_MACHINE_DIR"); !chosen.empty()) return chosen;
  return "/var/lib/jyvex-pal/protect";
}

// ERROR_SUCCESS with the key, ERROR_FILE_NOT_FOUND when there is no file, another error when the
// file is not a key of ours: not a regular file, another size, or readable by others.
DWORD ReadKeyFile(const std::string& path, ScopeKey& key) {
  // O_NOFOLLOW makes a symbolic link at the final name fail to open, and O_CLOEXEC keeps the
  // descriptor out of executed programs.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // LoadScopeKey creates a key when it sees ERROR_FILE_NOT_FOUND, so a file that exists but is
  // refused below reports something else and is never replaced.
  if (descriptor < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno, path);
  struct stat info {};
  DWORD error = ERROR_SUCCESS;
  // The checks use the open descriptor rather than the path, so they describe the very file that
  // is read afterwards.
  if (::fstat(descriptor, &info) != 0) {
    error = ErrorFromErrno(errno, path);
  } else if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kKeySize)) {
    error = ERROR_INVALID_DATA;
  } else if ((info.st_mode & 077) != 0 || info.st_uid != ::geteuid()) {
    error = ERROR_ACCESS_DENIED;
  } else if (DWORD read = 0; !ClampedRead(descriptor, key.bytes, kKeySize, read) || read != kKeySize) {
    error = ERROR_READ_FAULT;
  }
  ::close(descriptor);
  return error;
}

// A new key appears under its name whole or not at all: written to a private temporary file and
// linked to the name, so that two processes creating it at once end up with the same key.
DWORD CreateKeyFile(const std::string& directory, const std::string& path) {
  // The temporary sits in the same directory because a hard link cannot cross file systems.
  // mkostemp overwrites the X characters in place, hence the writable data().
  std::string temporary = directory + "/.key-XXXXXX";
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return ErrorFromErrno(errno, path);
  ScopeKey fresh;
  DWORD error = ERROR_SUCCESS;
  // Sets exactly the mode that ReadKeyFile will demand.
  if (::fchmod(descriptor, 0600) != 0) {
    error = ErrorFromErrno(errno, path);
  } else if (RAND_priv_bytes(fresh.bytes, kKeySize) != 1) {
    // The fsync comes before the link, so the final name is not given to a key whose bytes have
    // yet to reach the disk.
    error = ERROR_GEN_FAILURE;
  } else if (DWORD written = 0; !ClampedWrite(descriptor, fresh.bytes, kKeySize, written) || ::fsync(descriptor) != 0) {
    error = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
  }
  ::close(descriptor);
  // EEXIST counts as success: another creator was first and its key stands. The fresh key is then
  // dropped, which is why this function does not hand its key back.
  if (error == ERROR_SUCCESS && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    error = ErrorFromErrno(errno, path);
  }
  ::unlink(temporary.c_str());
  // The temporary name is gone by now on success and failure alike; after a successful link the
  // file lives on under its final name.
  return error;
}

// Reads the scope's key, creating it if missing. The usual first use takes both rounds: the read
// misses, a key is created, and the second read picks up whichever key won the name.
DWORD LoadScopeKey(bool machine, ScopeKey& key) {
  const std::string directory = machine ? MachineKeyDirectory() : UserKeyDirectory();
  // Must come first, since CreateKeyFile puts its temporary file in this directory.
  if (const DWORD made = MakePrivateDirectories(directory); made != ERROR_SUCCESS) return made;
  const std::string path = directory + (machine ? "/machine.key" : "/user.key");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD read = ReadKeyFile(path, key);
    if (read != ERROR_FILE_NOT_FOUND) return read;
    if (const DWORD created = CreateKeyFile(directory, path); created != ERROR_SUCCESS) return created;
  }
  // Reached when the file was still missing on the second read, although creation had reported
  // success each time.
  return ERROR_GEN_FAILURE;
}

// ---------------------------------------------------------------------------
// Blobs
// ---------------------------------------------------------------------------

struct BlobGuard {
  // Owned by the guard until Release. The block may hold decrypted data, so the destructor wipes
  // it before freeing; failure paths simply return.
  BYTE* block = nullptr;
  std::size_t size = 0;
  ~BlobGuard() {
    if (block != nullptr) {
      OPENSSL_cleanse(block, size);
      LocalFree(block);
    }
  }
  // Passes ownership to the caller and empties the guard, so its destructor then does nothing.
  BYTE* Release() noexcept {
    BYTE* taken = block;
    block = nullptr;
    return taken;
  }
};

// A size of zero still allocates one byte, so empty data gives the caller a real block to free
// instead of a null pointer.
BYTE* LocalBlock(std::size_t size) {
  void* block = LocalAlloc(LMEM_FIXED, size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<BYTE*>(block);
}

// Writes the lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void PutLe32(BYTE* place, std::uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) place[i] = static_cast<BYTE>(value >> (8 * i));
}

// Whether an optional entropy blob is usable; an empty one counts as none.
bool EntropyOf(const DATA_BLOB* entropy, const BYTE*& data, std::size_t& size) noexcept {
  // Both outputs are set before any return, so a refusal never leaves stale values behind.
  data = nullptr;
  size = 0;
  if (entropy == nullptr || entropy->cbData == 0) return true;
  if (entropy->pbData == nullptr) return false;
  data = entropy->pbData;
  size = entropy->cbData;
  return true;
}

// The authenticated data: the blob's header through the data length, then the entropy with its
// length, so that neither can be moved into the other.
bool AddAuthenticatedData(EVP_CIPHER_CTX* context, const BYTE* header, std::size_t headerSize, const BYTE* entropy,
                          std::size_t entropySize) noexcept {
  // The length is fed even when there is no entropy, as four zero bytes. Protecting and
  // unprotecting must feed the same bytes in the same order, after the context is initialised and
  // before any data.
  BYTE length[4];
  PutLe32(length, static_cast<std::uint32_t>(entropySize));
  return CipherUpdate(context, nullptr, header, headerSize) && CipherUpdate(context, nullptr, length, sizeof length) &&
         CipherUpdate(context, nullptr, entropy, entropySize);
}

// Blob layout, little-endian: magic "PDPB", version 1, scope (0 user, 1 machine), two zero bytes,
// a 12-byte nonce, the description's size in bytes and its UTF-16 units, the data's size, the
// encrypted data and a 16-byte tag. Everything before the encrypted data is authenticated.
constexpr BYTE kBlobMagic[4] = {'P', 'D', 'P', 'B'};
constexpr BYTE kBlobVersion = 1;
constexpr BYTE kBlobScopeUser = 0;
constexpr BYTE kBlobScopeMachine = 1;
constexpr std::size_t kBlobNonceSize = 12;
// 8 + 12 + 4 = 24 bytes: the nonce starts at offset 8 and the description's size at offset 20,
// with the description right after.
constexpr std::size_t kBlobFixedHeader = 8 + kBlobNonceSize + 4;
constexpr std::size_t kBlobTagSize = 16;

struct ParsedBlob {
  // The pointers refer into the parsed input, so the result is usable only while that buffer
  // lives.
  bool machine = false;
  const BYTE* nonce = nullptr;
  const BYTE* description = nullptr;
  std::size_t descriptionSize = 0;
  const BYTE* header = nullptr;
  std::size_t headerSize = 0;
  const BYTE* cipher = nullptr;
  std::size_t cipherSize = 0;
  const BYTE* tag = nullptr;
};

// Any flag outside these two makes the call fail. CRYPTPROTECT_UI_FORBIDDEN is accepted but
// changes nothing, as no prompt is shown.
constexpr DWORD kKnownProtectFlags = CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE;

// The checks CryptProtectData and CryptUnprotectData share; also hands out the entropy.
bool ValidDataArguments(const DATA_BLOB* in, const DATA_BLOB* out, DWORD flags, const DATA_BLOB* optionalEntropy,
                        const BYTE*& entropy, std::size_t& entropySize) noexcept {
  // Empty input may come with a null pointer. Entropy is examined last, so the entropy outputs are
  // untouched when an earlier check fails; callers initialise them.
  return in != nullptr && out != nullptr && (in->pbData != nullptr || in->cbData == 0) &&
         (flags & ~kKnownProtectFlags) == 0 && EntropyOf(optionalEntropy, entropy, entropySize);
}

// The blob's parts, when its sizes agree with each other and with the input; nothing otherwise.
std::optional<ParsedBlob> ParseProtectedBlob(const BYTE* data, std::size_t size) noexcept {
  // The smallest blob has no description and no data: 24 + 4 + 16 = 44 bytes. Passing this makes
  // all fixed-offset reads below valid.
  if (data == nullptr || size < kBlobFixedHeader + 4 + kBlobTagSize) return std::nullopt;
  if (std::memcmp(data, kBlobMagic, sizeof kBlobMagic) != 0 || data[4] != kBlobVersion) return std::nullopt;
  if (data[5] != kBlobScopeUser && data[5] != kBlobScopeMachine) return std::nullopt;
  if (data[6] != 0 || data[7] != 0) return std::nullopt;
  // Each byte is widened to unsigned before shifting; as a promoted int, a top byte of 0x80 or
  // more would shift into the sign bit.
  auto le32 = [data](std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
  };
  // Sizes are checked by subtracting from what is left, so a huge stored size cannot wrap a sum.
  // For a 4-byte description and 3 data bytes the blob has 51 bytes: 27 remain here, 23 after the
  // description, 3 after the length and tag.
  std::size_t remaining = size - kBlobFixedHeader;
  const std::uint32_t descriptionSize = le32(kBlobFixedHeader - 4);
  if (descriptionSize % 2 != 0 || descriptionSize > remaining) return std::nullopt;
  remaining -= descriptionSize;
  // Has to precede reading the data length, which sits just behind the description.
  if (remaining < 4 + kBlobTagSize) return std::nullopt;
  const std::size_t dataLengthAt = kBlobFixedHeader + descriptionSize;
  const std::uint32_t cipherSize = le32(dataLengthAt);
  remaining -= 4 + kBlobTagSize;
  // The match must be exact, so trailing bytes are refused as well as truncation.
  if (cipherSize != remaining) return std::nullopt;
  ParsedBlob blob;
  blob.machine = data[5] == kBlobScopeMachine;
  blob.nonce = data + 8;
  blob.description = data + kBlobFixedHeader;
  blob.descriptionSize = descriptionSize;
  blob.header = data;
  // In the 51-byte example the header covers 32 bytes, the encrypted data starts at 32 and the tag
  // at 35.
  blob.headerSize = dataLengthAt + 4;
  blob.cipher = data + blob.headerSize;
  blob.cipherSize = cipherSize;
  blob.tag = blob.cipher + cipherSize;
  return blob;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

extern "C" {

// The buffer is both input and output, and keeps its size.
BOOL WINAPI CryptProtectMemory(LPVOID pDataIn, DWORD cbDataIn, DWORD dwFlags) {
  return GuardedLastError(FALSE, [&] { return TransformMemory(pDataIn, cbDataIn, dwFlags, true); });
}

// Works only on memory protected by the same process under the same key. There is no tag, so TRUE
// means the cipher ran, not that the content was checked.
BOOL WINAPI CryptUnprotectMemory(LPVOID pDataIn, DWORD cbDataIn, DWORD dwFlags) {
  return GuardedLastError(FALSE, [&] { return TransformMemory(pDataIn, cbDataIn, dwFlags, false); });
}

BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID /*pvReserved*/,
                             CRYPTPROTECT_PROMPTSTRUCT* /*pPromptStruct*/, DWORD dwFlags, DATA_BLOB* pDataOut) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    // Cleared before anything can fail, so a failed call leaves an empty result.
    if (pDataOut != nullptr) *pDataOut = DATA_BLOB{0, nullptr};
    const BYTE* entropy = nullptr;
    std::size_t entropySize = 0;
    if (!ValidDataArguments(pDataIn, pDataOut, dwFlags, pOptionalEntropy, entropy, entropySize)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A null description and an empty one are stored alike, with size 0.
    std::size_t descriptionUnits = 0;
    if (szDataDescr != nullptr) {
      while (szDataDescr[descriptionUnits] != u'\0') ++descriptionUnits;
    }
    const std::size_t plainSize = pDataIn->cbData;
    const std::size_t descriptionSize = descriptionUnits * 2;
    // For 5 data bytes and a two-unit description: 24 + 4 + 4 + 5 + 16 = 53.
    const std::size_t total = kBlobFixedHeader + descriptionSize + 4 + plainSize + kBlobTagSize;
    // The total must fit the DWORD in the output blob, and the doubled unit count must fit its
    // 32-bit field.
    if (descriptionUnits > 0x7FFFFFFFu || total > 0xFFFFFFFFu) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const bool machine = (dwFlags & CRYPTPROTECT_LOCAL_MACHINE) != 0;
    ScopeKey key;
    if (const DWORD loaded = LoadScopeKey(machine, key); loaded != ERROR_SUCCESS) {
      SetLastError(loaded);
      return FALSE;
    }

    // The guard takes the block at once, so each failure below wipes and frees it.
    BlobGuard out{LocalBlock(total), total};
    BYTE* blob = out.block;
    std::memcpy(blob, kBlobMagic, sizeof kBlobMagic);
    blob[4] = kBlobVersion;
    blob[5] = machine ? kBlobScopeMachine : kBlobScopeUser;
    blob[6] = 0;
    blob[7] = 0;
    // Every blob needs a new nonce: the file key is long-lived, and GCM loses its protection when
    // a nonce repeats under one key.
    if (RAND_bytes(blob + 8, static_cast<int>(kBlobNonceSize)) != 1) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    PutLe32(blob + kBlobFixedHeader - 4, static_cast<std::uint32_t>(descriptionSize));
    BYTE* cursor = blob + kBlobFixedHeader;
    for (std::size_t i = 0; i < descriptionUnits; ++i) {
      *cursor++ = static_cast<BYTE>(szDataDescr[i] & 0xFF);
      *cursor++ = static_cast<BYTE>(szDataDescr[i] >> 8);
    }
    PutLe32(cursor, static_cast<std::uint32_t>(plainSize));
    cursor += 4;
    // Must equal the headerSize that ParseProtectedBlob derives, 24 + description + 4, or the tag
    // would not verify.
    const std::size_t headerSize = static_cast<std::size_t>(cursor - blob);

    CipherContext context = NewCipherContext();
    int finalSize = 0;
    // The order is fixed by GCM: key and nonce, authenticated data, plain text, final, then the
    // tag. The final step writes no bytes in this mode, so it can point at the place the tag fills
    // next.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes, blob + 8) != 1 ||
        !AddAuthenticatedData(context.get(), blob, headerSize, entropy, entropySize) ||
        !CipherUpdate(context.get(), cursor, pDataIn->pbData, plainSize) ||
        EVP_EncryptFinal_ex(context.get(), cursor + plainSize, &finalSize) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kBlobTagSize), cursor + plainSize) !=
            1) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    // The output is filled only now that everything has succeeded; the caller then owns the block.
    pDataOut->cbData = static_cast<DWORD>(total);
    pDataOut->pbData = out.Release();
    return TRUE;
  });
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                               PVOID /*pvReserved*/, CRYPTPROTECT_PROMPTSTRUCT* /*pPromptStruct*/, DWORD dwFlags,
                               DATA_BLOB* pDataOut) {
  return GuardedLastError(FALSE, [&]() -> BOOL {
    if (pDataOut != nullptr) *pDataOut = DATA_BLOB{0, nullptr};
    if (ppszDataDescr != nullptr) *ppszDataDescr = nullptr;
    const BYTE* entropy = nullptr;
    std::size_t entropySize = 0;
    if (!ValidDataArguments(pDataIn, pDataOut, dwFlags, pOptionalEntropy, entropy, entropySize)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const std::optional<ParsedBlob> blob = ParseProtectedBlob(pDataIn->pbData, pDataIn->cbData);
    const bool machine = (dwFlags & CRYPTPROTECT_LOCAL_MACHINE) != 0;
    // The scope flag must match the one stored in the blob. This is settled before any key file is
    // looked for.
    if (!blob || blob->machine != machine) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    ScopeKey key;
    if (const DWORD loaded = LoadScopeKey(machine, key); loaded != ERROR_SUCCESS) {
      SetLastError(loaded);
      return FALSE;
    }

    // Holds plain text that is not yet verified; if the tag fails, the guard wipes it unseen.
    BlobGuard plain{LocalBlock(blob->cipherSize), blob->cipherSize};
    CipherContext context = NewCipherContext();
    // The tag may be set after the data is decrypted, but it must be in place before the final
    // step. The cast only satisfies the control call's signature; setting a tag reads the bytes.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes, blob->nonce) != 1 ||
        !AddAuthenticatedData(context.get(), blob->header, blob->headerSize, entropy, entropySize) ||
        !CipherUpdate(context.get(), plain.block, blob->cipher, blob->cipherSize) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kBlobTagSize),
                            const_cast<BYTE*>(blob->tag)) != 1) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    int finalSize = 0;
    // This is where authentication happens. A different key, different entropy or a changed header
    // or data all end here, with nothing yet handed out.
    if (EVP_DecryptFinal_ex(context.get(), plain.block + blob->cipherSize, &finalSize) != 1) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    // The description is returned only after the tag has vouched for it. An empty one gives an
    // empty string, not null.
    if (ppszDataDescr != nullptr) {
      const std::size_t units = blob->descriptionSize / 2;
      auto* text = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (units + 1) * sizeof(WCHAR)));
      if (text == nullptr) throw std::bad_alloc();
      for (std::size_t i = 0; i < units; ++i) {
        // Joins two little-endian bytes to one unit: 61 00 becomes the letter a.
        text[i] = static_cast<WCHAR>(blob->description[2 * i] | blob->description[2 * i + 1] << 8);
      }
      text[units] = u'\0';
      *ppszDataDescr = text;
    }
    pDataOut->cbData = static_cast<DWORD>(blob->cipherSize);
    // Comes after the last step that can throw, so the plain text is still guarded if allocating
    // the description fails.
    pDataOut->pbData = plain.Release();
    return TRUE;
  });
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset of memory that is not read
// again.
PVOID WINAPI RtlSecureZeroMemory(PVOID ptr, SIZE_T cnt) {
  if (ptr != nullptr && cnt != 0) OPENSSL_cleanse(ptr, cnt);
  return ptr;
}

}  // extern "C"
