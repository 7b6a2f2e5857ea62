/*
 * These tests cover two kinds of protection: memory blocks encrypted in place under a key of the
 * process, and blobs sealed under a key file of the user or the machine. The blob tests run in a
 * fixture that points both key folders at a fresh temporary directory through environment
 * variables, so each test starts without keys. Two helpers wrap the protect and unprotect calls,
 * check that a failure clears the outputs, free the returned memory and leave the last error for
 * the test to read. The rest checks the refusals, the privacy of the key files, and the behaviour
 * across threads and a fork.
 */
#include <pal/scoped_environment.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(CryptProtectMemory, EncryptsWholeBlocksInPlaceAndBack) {
  // Sizes must be multiples of 16, and 0 counts as one: the call succeeds with nothing to do, even
  // though an empty vector may hand over a null pointer.
  for (DWORD size : {0u, 16u, 48u}) {
    Bytes data(size);
    for (DWORD i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i);
    const Bytes plain = data;
    ASSERT_TRUE(CryptProtectMemory(data.data(), size, CRYPTPROTECTMEMORY_SAME_PROCESS)) << size;
    // Two empty buffers are equal, so the difference can only be asked for when there are bytes.
    if (size != 0) {
      EXPECT_NE(data, plain);
    }
    ASSERT_TRUE(CryptUnprotectMemory(data.data(), size, CRYPTPROTECTMEMORY_SAME_PROCESS)) << size;
    EXPECT_EQ(data, plain);
  }
}

TEST(CryptProtectMemory, RefusesPartialBlocksAndOtherScopesLeavingTheBytes) {
  struct Case {
    DWORD size;
    DWORD flags;
    DWORD error;
  };
  // The first two sizes lie on either side of one block. The two wider scopes are known but not
  // supported, which is a different error from an unknown flag.
  const Case cases[] = {
      {12, CRYPTPROTECTMEMORY_SAME_PROCESS, ERROR_INVALID_PARAMETER},
      {17, CRYPTPROTECTMEMORY_SAME_PROCESS, ERROR_INVALID_PARAMETER},
      {16, CRYPTPROTECTMEMORY_CROSS_PROCESS, ERROR_NOT_SUPPORTED},
      {16, CRYPTPROTECTMEMORY_SAME_LOGON, ERROR_NOT_SUPPORTED},
      {16, 0x8, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // The buffer is longer than the sizes used, so the comparison below also covers the bytes
    // after the range.
    Bytes data(32, 0x5A);
    SetLastError(0);
    EXPECT_FALSE(CryptProtectMemory(data.data(), c.size, c.flags)) << c.size << " " << c.flags;
    EXPECT_EQ(GetLastError(), c.error) << c.size << " " << c.flags;
    EXPECT_FALSE(CryptUnprotectMemory(data.data(), c.size, c.flags));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(data, Bytes(32, 0x5A));
  }
  // Null is refused once there are bytes to protect, unlike the empty case, which may pass null.
  EXPECT_FALSE(CryptProtectMemory(nullptr, 16, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CryptProtectMemory, BlocksTravelBetweenBuffersAndThreads) {
  Bytes block(32, 7);
  ASSERT_TRUE(CryptProtectMemory(block.data(), 32, 0));
  Bytes moved;
  // The encrypted bytes are copied to another address by another thread and opened by a third, so
  // the result cannot depend on the buffer or on the thread.
  std::thread([&] { moved = block; }).join();
  bool opened = false;
  // The join makes both the flag and the opened bytes visible here before they are checked.
  std::thread([&] { opened = CryptUnprotectMemory(moved.data(), 32, 0) != FALSE; }).join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(moved, Bytes(32, 7));
}

TEST(CryptProtectMemory, AForkedChildCannotOpenItsParentsBlocks) {
  const Bytes plain(16, 0x42);
  Bytes block = plain;
  ASSERT_TRUE(CryptProtectMemory(block.data(), 16, 0));
  // The parent protects its block before the fork, so the child starts with a copy of the bytes
  // and of the parent's memory.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The child reports only through its exit code and leaves by _exit, so it runs no further tests
  // and no exit handlers of the parent.
  if (child == 0) {
    // The child has a key of its own: it opens its own blocks, and the parent's to other bytes.
    Bytes copy = block;
    Bytes own = plain;
    const bool ownRoundTrip =
        CryptProtectMemory(own.data(), 16, 0) && CryptUnprotectMemory(own.data(), 16, 0) && own == plain;
    // Opening with the wrong key need not fail, since a block carries no proof of its key. What
    // counts is that the bytes differ from the plain text.
    const bool opened = CryptUnprotectMemory(copy.data(), 16, 0) && copy == plain;
    ::_exit(ownRoundTrip && !opened ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's new key must not disturb the parent, which still opens its own block.
  ASSERT_TRUE(CryptUnprotectMemory(block.data(), 16, 0));
  EXPECT_EQ(block, plain);
}

// Key folders of their own for each test.
class ProtectedData : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string, and it
    // holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "pal-crypt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Both variables must be set before the first protect call, or that call would use the real
    // key folders.
    user_.emplace("PAL_PROTECT_USER_DIR", UserDir());
    machine_.emplace("PAL_PROTECT_MACHINE_DIR", MachineDir());
  }
  void TearDown() override {
    // The variables go before the directory does, so they do not point at a folder that no longer
    // exists.
    user_.reset();
    machine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Neither folder exists at the start, and this one lies two levels deep, so protecting must make
  // the parents as well.
  std::string UserDir() const { return dir_ + "/user/keys"; }
  std::string MachineDir() const { return dir_ + "/machine"; }

  // The blob, or nothing with the last error kept.
  static std::optional<Bytes> Protect(const Bytes& plain, DWORD flags, const Bytes* entropy = nullptr,
                                      const char16_t* description = nullptr) {
    // DATA_BLOB has no const form. The cast is there to fit the type, and the input is only meant
    // to be read.
    DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
    DATA_BLOB extra{};
    if (entropy != nullptr) extra = {static_cast<DWORD>(entropy->size()), const_cast<BYTE*>(entropy->data())};
    // The output starts with a false size and a non-null pointer, so a failure that leaves them
    // alone is caught below.
    DATA_BLOB out{123, reinterpret_cast<BYTE*>(&out)};
    if (!CryptProtectData(&in, description, entropy != nullptr ? &extra : nullptr, nullptr, nullptr, flags, &out)) {
      EXPECT_EQ(out.pbData, nullptr);
      EXPECT_EQ(out.cbData, 0u);
      return std::nullopt;
    }
    // The bytes are copied out before the block is freed. The memory belongs to the caller and
    // goes back through LocalFree, which returns null on success.
    Bytes blob(out.pbData, out.pbData + out.cbData);
    EXPECT_EQ(LocalFree(out.pbData), nullptr);
    return blob;
  }

  // The mirror of Protect, with an optional description. On failure it returns nothing, and the
  // caller may read the last error.
  static std::optional<Bytes> Unprotect(const Bytes& blob, DWORD flags, const Bytes* entropy = nullptr,
                                        std::u16string* description = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    DATA_BLOB extra{};
    if (entropy != nullptr) extra = {static_cast<DWORD>(entropy->size()), const_cast<BYTE*>(entropy->data())};
    DATA_BLOB out{123, reinterpret_cast<BYTE*>(&out)};
    // A non-null start for the description pointer, so a failed call must be seen to clear it. It
    // is not read as text unless the call succeeds.
    LPWSTR text = reinterpret_cast<LPWSTR>(&out);
    if (!CryptUnprotectData(&in, description != nullptr ? &text : nullptr, entropy != nullptr ? &extra : nullptr,
                            nullptr, nullptr, flags, &out)) {
      EXPECT_EQ(out.pbData, nullptr);
      EXPECT_EQ(out.cbData, 0u);
      if (description != nullptr) {
        EXPECT_EQ(text, nullptr);
      }
      return std::nullopt;
    }
    Bytes plain(out.pbData, out.pbData + out.cbData);
    EXPECT_EQ(LocalFree(out.pbData), nullptr);
    if (description != nullptr) {
      *description = text;
      // The description is a block of its own, apart from the data, and has to be freed
      // separately.
      LocalFree(text);
    }
    return plain;
  }

  std::string dir_;
  // Optional, because the value depends on a directory that exists only once SetUp has run, and
  // because TearDown has to end it early.
  std::optional<pal::test::ScopedEnvironmentVariable> user_;
  std::optional<pal::test::ScopedEnvironmentVariable> machine_;
};

TEST_F(ProtectedData, RoundTripsInEachScopeWithAndWithoutEntropy) {
  const Bytes secret = BytesOf("correct horse battery staple");
  const Bytes entropy = BytesOf("salt");
  const Bytes noEntropy;
  for (DWORD flags : {0u, CRYPTPROTECT_LOCAL_MACHINE, CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN}) {
    // The cast gives the list one element type, since a bare nullptr beside two pointers could not
    // be deduced.
    for (const Bytes* extra : {static_cast<const Bytes*>(nullptr), &noEntropy, &entropy}) {
      const std::optional<Bytes> blob = Protect(secret, flags, extra);
      ASSERT_TRUE(blob) << flags << " " << GetLastError();
      // The plain bytes must not appear anywhere in the blob, so search has to reach the end.
      EXPECT_EQ(std::search(blob->begin(), blob->end(), secret.begin(), secret.end()), blob->end());
      EXPECT_EQ(Unprotect(*blob, flags, extra), secret) << flags;
    }
  }
  // An empty entropy counts as none.
  const std::optional<Bytes> blob = Protect(secret, 0, &noEntropy);
  ASSERT_TRUE(blob);
  EXPECT_EQ(Unprotect(*blob, 0), secret);
  // Nothing to protect is still a blob.
  const std::optional<Bytes> empty = Protect(Bytes(), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Unprotect(*empty, 0), Bytes());
}

TEST_F(ProtectedData, KeepsTheDescription) {
  // The text has a letter outside ASCII and a character outside the basic plane, which takes two
  // UTF-16 units. A description passed through a narrower encoding would not survive.
  const std::optional<Bytes> blob = Protect(BytesOf("x"), 0, nullptr, u"Pass\u00e9 \U0001F511");
  ASSERT_TRUE(blob);
  std::u16string description = u"stale";
  EXPECT_EQ(Unprotect(*blob, 0, nullptr, &description), BytesOf("x"));
  EXPECT_EQ(description, u"Pass\u00e9 \U0001F511");
}

TEST_F(ProtectedData, AnotherEntropyOrScopeIsInvalidData) {
  const Bytes secret = BytesOf("secret");
  const Bytes entropy = BytesOf("entropy");
  // Differs from the right entropy in its last letter only, so a comparison of the length or the
  // beginning would not notice.
  const Bytes other = BytesOf("entropz");
  const std::optional<Bytes> user = Protect(secret, 0, &entropy);
  const std::optional<Bytes> machine = Protect(secret, CRYPTPROTECT_LOCAL_MACHINE, &entropy);
  ASSERT_TRUE(user && machine);
  struct Case {
    const Bytes* blob;
    DWORD flags;
    const Bytes* entropy;
  };
  // For each blob: a wrong entropy, a missing entropy, and the right entropy in the wrong scope.
  // All give the same error, so the caller cannot tell which part was wrong.
  const Case cases[] = {
      {&*user, 0, &other},
      {&*user, 0, nullptr},
      {&*user, CRYPTPROTECT_LOCAL_MACHINE, &entropy},
      {&*machine, CRYPTPROTECT_LOCAL_MACHINE, &other},
      {&*machine, CRYPTPROTECT_LOCAL_MACHINE, nullptr},
      {&*machine, 0, &entropy},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Unprotect(*c.blob, c.flags, c.entropy), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  }
}

TEST_F(ProtectedData, EveryDamagedOrShortBlobIsInvalidData) {
  const Bytes secret = BytesOf("0123456789");
  const std::optional<Bytes> blob = Protect(secret, 0, nullptr, u"d");
  ASSERT_TRUE(blob);
  // One bit is flipped in every byte in turn, so no part of the blob, including any header or the
  // description, may go unchecked.
  for (std::size_t i = 0; i < blob->size(); ++i) {
    Bytes damaged = *blob;
    damaged[i] ^= 0x01;
    SetLastError(0);
    EXPECT_EQ(Unprotect(damaged, 0), std::nullopt) << "byte " << i;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << "byte " << i;
  }
  // Every shorter prefix is tried, from nothing up to one byte less than the whole. None may
  // succeed or give another error.
  for (std::size_t size = 0; size < blob->size(); ++size) {
    SetLastError(0);
    EXPECT_EQ(Unprotect(Bytes(blob->begin(), blob->begin() + static_cast<std::ptrdiff_t>(size)), 0), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << "size " << size;
  }
  Bytes longer = *blob;
  // An extra byte at the end is refused too, so the blob's length must match exactly.
  longer.push_back(0);
  EXPECT_EQ(Unprotect(longer, 0), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(ProtectedData, KeyFilesAreOwnerOnlyAndKeptBetweenCalls) {
  const std::optional<Bytes> user = Protect(BytesOf("u"), 0);
  const std::optional<Bytes> machine = Protect(BytesOf("m"), CRYPTPROTECT_LOCAL_MACHINE);
  ASSERT_TRUE(user && machine);
  for (const std::string& file : {UserDir() + "/user.key", MachineDir() + "/machine.key"}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    // The mask keeps the permission bits together with the set-id and sticky bits, so the mode
    // must be 0600 and nothing more.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
    EXPECT_EQ(info.st_size, 32) << file;
  }
  struct stat folder {};
  ASSERT_EQ(::stat(UserDir().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  // Only the key files remain: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(UserDir()), {}), 1);
  EXPECT_EQ(Unprotect(*user, 0), BytesOf("u"));
  EXPECT_EQ(Unprotect(*machine, CRYPTPROTECT_LOCAL_MACHINE), BytesOf("m"));

  // A new key does not open the old blobs.
  std::filesystem::remove(UserDir() + "/user.key");
  // With the key file gone, the blob reads as damaged data and not as a missing file.
  EXPECT_EQ(Unprotect(*user, 0), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(ProtectedData, ThreadsMakingTheKeyAtOnceAgreeOnOne) {
  constexpr int kThreads = 6;
  std::vector<std::optional<Bytes>> blobs(kThreads);
  // Each thread waits until all six have arrived, so they ask for the missing key at nearly the
  // same time.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own element, and the vector was sized beforehand, so no lock
      // is needed.
      blobs[i] = Protect(Bytes(1, static_cast<BYTE>(i)), CRYPTPROTECT_LOCAL_MACHINE);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(blobs[i]) << i;
    // Each blob is opened with the key that ended up on disk. A thread that had sealed with a key
    // of its own, later replaced, would fail here.
    EXPECT_EQ(Unprotect(*blobs[i], CRYPTPROTECT_LOCAL_MACHINE), Bytes(1, static_cast<BYTE>(i))) << i;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(MachineDir()), {}), 1);
}

TEST_F(ProtectedData, RefusesKeyFilesThatAreNotPrivateOrNotKeys) {
  ASSERT_TRUE(Protect(BytesOf("u"), 0));
  const std::string key = UserDir() + "/user.key";
  // The content is still a valid key. Only the read permission for others causes the refusal.
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  EXPECT_EQ(Protect(BytesOf("u"), 0), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  std::filesystem::remove(key);
  std::ofstream(key) << "short";
  // The mode is set right on purpose, so the length of 5 bytes instead of 32 is the only reason
  // left to refuse.
  ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
  EXPECT_EQ(Protect(BytesOf("u"), 0), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

  std::filesystem::remove(key);
  // The link points at a file that does not exist yet. The next call makes it a valid private key,
  // so the refusal that follows can only be about the link itself.
  std::filesystem::create_symlink(MachineDir() + "/machine.key", key);
  ASSERT_TRUE(Protect(BytesOf("m"), CRYPTPROTECT_LOCAL_MACHINE));
  EXPECT_EQ(Protect(BytesOf("u"), 0), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
}

TEST_F(ProtectedData, AFolderThatCannotBeMadeFailsWithNothingOut) {
  // A plain file stands where a parent folder would have to be, so the key folder below it cannot
  // be made, whatever the user's rights are.
  std::ofstream(dir_ + "/file") << "x";
  pal::test::ScopedEnvironmentVariable blocked("PAL_PROTECT_USER_DIR", dir_ + "/file/keys");
  EXPECT_EQ(Protect(BytesOf("u"), 0), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(ProtectedData, RefusesMissingArgumentsAndUnknownFlags) {
  BYTE byte = 1;
  DATA_BLOB in{1, &byte};
  DATA_BLOB out{};
  // A blob that claims 4 bytes but has no pointer. It is refused both as the data and as the
  // entropy.
  DATA_BLOB noData{4, nullptr};
  EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CryptProtectData(&noData, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CryptProtectData(&in, nullptr, &noData, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // An unknown flag bit is refused in both directions, though the rest of the call is valid when
  // protecting.
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0x100, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0x100, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CryptUnprotectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SecureZeroMemory, ZerosTheBytes) {
  BYTE bytes[5] = {1, 2, 3, 4, 5};
  // Only the middle three bytes are cleared. The neighbours on both sides show that the range is
  // kept, and the call returns the pointer it was given.
  EXPECT_EQ(SecureZeroMemory(bytes + 1, 3), bytes + 1);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
  EXPECT_EQ(bytes[4], 5);
  // With a length of zero the pointer is not touched, so null is accepted and returned.
  EXPECT_EQ(SecureZeroMemory(nullptr, 0), nullptr);
}

}  // namespace
