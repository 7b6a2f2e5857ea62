// Protected blobs: CryptUnprotectData on outside bytes under fixed user and machine keys. The
// first byte picks the scope (bit 0) and the entropy's length (bits 1-3), taken from the bytes
// that follow; the rest is the blob. A blob either opens, and then the same data protected again
// opens to the same bytes, or fails with 13 and nothing out.
#include <pal/windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string g_folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

// The keys the seed blobs were made with: bytes 0..31 for the user, 32..63 for the machine.
void WriteKey(const std::string& folder, const char* name, unsigned char first) {
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  const std::string path = folder + "/" + name;
  std::ofstream out(path, std::ios::binary);
  for (unsigned char i = 0; i < 32; ++i) out.put(static_cast<char>(first + i));
  out.close();
  ::chmod(path.c_str(), 0600);
}

std::vector<BYTE> Take(const DATA_BLOB& blob) {
  std::vector<BYTE> bytes(blob.pbData, blob.pbData + blob.cbData);
  Check(LocalFree(blob.pbData) == nullptr);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pal-blob-fuzz-XXXXXX").string();
  Check(::mkdtemp(pattern.data()) != nullptr);
  g_folder = pattern;
  std::atexit(RemoveFolder);
  WriteKey(g_folder + "/user", "user.key", 0);
  WriteKey(g_folder + "/machine", "machine.key", 32);
  ::setenv("PAL_PROTECT_USER_DIR", (g_folder + "/user").c_str(), 1);
  ::setenv("PAL_PROTECT_MACHINE_DIR", (g_folder + "/machine").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const DWORD flags = (data[0] & 1) != 0 ? CRYPTPROTECT_LOCAL_MACHINE : 0;
  std::size_t entropySize = (data[0] >> 1) & 7;
  if (entropySize > size - 1) entropySize = size - 1;
  std::vector<BYTE> entropyBytes(data + 1, data + 1 + entropySize);
  std::vector<BYTE> blobBytes(data + 1 + entropySize, data + size);
  DATA_BLOB entropy{static_cast<DWORD>(entropySize), entropyBytes.data()};
  DATA_BLOB blob{static_cast<DWORD>(blobBytes.size()), blobBytes.data()};
  DATA_BLOB plain{1, blobBytes.data()};
  LPWSTR description = nullptr;
  if (!CryptUnprotectData(&blob, &description, &entropy, nullptr, nullptr, flags, &plain)) {
    Check(GetLastError() == ERROR_INVALID_DATA);
    Check(plain.pbData == nullptr && plain.cbData == 0 && description == nullptr);
    return 0;
  }
  Check(description != nullptr);
  std::u16string text(description);
  LocalFree(description);
  std::vector<BYTE> opened = Take(plain);

  DATA_BLOB again{static_cast<DWORD>(opened.size()), opened.data()};
  DATA_BLOB reprotected{};
  Check(CryptProtectData(&again, text.c_str(), &entropy, nullptr, nullptr, flags, &reprotected) != FALSE);
  std::vector<BYTE> second = Take(reprotected);
  Check(second.size() == blobBytes.size());
  DATA_BLOB secondBlob{static_cast<DWORD>(second.size()), second.data()};
  DATA_BLOB secondPlain{};
  Check(CryptUnprotectData(&secondBlob, nullptr, &entropy, nullptr, nullptr, flags, &secondPlain) != FALSE);
  Check(Take(secondPlain) == opened);
  return 0;
}
