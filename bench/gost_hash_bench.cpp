// GOST R 34.11-2012 (256 bits) on each code path (plain, SSE2, AVX-512 with GFNI) and SHA-256
// through OpenSSL's EVP, each over the same 256 MiB file read in 1 MiB pieces, the tool's two
// hashers over a framework file stream of it, and `rhash --gost12-256` and `sha256sum` run on that
// file in the same run. The best of three interleaved rounds, in MB/s, so that a busy machine
// slows every contestant alike; compare the ratios, not the figures.

#include <signature_library/gost2012_hash.h>

#include "gost2012_hash_paths.h"

#include "openssl/sha256.h"
#include "truv/gost2012.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/conversion.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// 268435456 bytes, a whole multiple of kPiece. The writing loop in main relies on that, since it
// writes full pieces only, and MBps divides this constant rather than the real file size.
constexpr std::size_t kFileSize = 256u << 20;
constexpr std::size_t kPiece = 1u << 20;
constexpr int kRounds = 3;

// Passes the file to consume piece by piece and returns false if opening or reading fails. By then
// consume may already have seen part of the data, so the caller must drop whatever it computed.
bool ReadFile(const std::string& path, const std::function<void(const std::uint8_t*, std::size_t)>& consume) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<std::uint8_t> piece(kPiece);
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0) {
      ::close(fd);
      return false;
    }
    // Zero means the end of the file; an empty file succeeds without a single call to consume.
    if (got == 0) break;
    // read may return less than a full piece, so the real count is passed on.
    consume(piece.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

// run reports whether the work was completed. RunInterleaved alone updates the other two fields,
// and main reads best afterwards.
struct Contestant {
  std::function<bool()> run;
  double best = -1;  // seconds; stays negative when the contestant could not run
  bool failed = false;
};

// Each round runs every contestant once, in list order, so a slow spell of the machine touches all
// of them. The results are left in the contestants, which must outlive the call.
void RunInterleaved(std::vector<Contestant*> contestants) {
  for (int round = 0; round < kRounds; ++round) {
    for (Contestant* contestant : contestants) {
      if (contestant->failed) continue;
      const auto start = Clock::now();
      if (!contestant->run()) {
        contestant->failed = true;
        // A failure in a later round discards the earlier times too, so the contestant is reported
        // as not run rather than with a partial result.
        contestant->best = -1;
        continue;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      // A negative best means there is no time yet, so the first success is taken whatever it is.
      if (contestant->best < 0 || seconds < contestant->best) contestant->best = seconds;
    }
  }
}

// Hashes the whole file on one chosen code path. The context lives in local storage, so there is
// nothing to free.
bool GostFile(const std::string& path, truv::gost2012_hash::Path path_kind) {
  Gost2012HashContext storage;
  std::size_t size = sizeof storage;
  Gost2012HashContext* context = nullptr;
  if (Gost2012HashInit(&storage, &size, 256, &context) != 0) return false;
  // The path is chosen after init and before the first update. A refusal makes the contestant
  // fail, which main prints as "not on this processor" for the SIMD paths.
  if (!truv::gost2012_hash::SelectPath(context, path_kind)) return false;
  if (!ReadFile(path, [&](const std::uint8_t* data, std::size_t n) { Gost2012HashUpdate(context, data, n); })) {
    return false;
  }
  std::uint8_t digest[32];
  return Gost2012HashFinal(context, digest, sizeof digest) == 0;
}

bool Sha256File(const std::string& path) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    // EVP_MD_CTX_free accepts null, so one branch serves both a failed allocation and a failed
    // init.
    EVP_MD_CTX_free(context);
    return false;
  }
  const bool read =
      ReadFile(path, [&](const std::uint8_t* data, std::size_t n) { EVP_DigestUpdate(context, data, n); });
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // After a failed read the digest is not finished, but the context is still freed below.
  const bool done = read && EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  return done;
}

// Whatever path init chooses, as the tool hashes a file.
bool ToolHashFile(const std::string& path, ostinel::IHash& hash) {
  // CreateFileIO takes a wide path, so the narrow one is converted first.
  const uvo::types::u16string_t wide = uvo::text::MultiByteToWide(path);
  uvo::iface_ptr_t<uvo::IIO> io;
  if (!UVO_SUCCEEDED(uvo::CreateFileIO(wide.c_str(), uvo::file::kOpenRead, uvo::file::kOpenExisting, 0, io))) {
    return false;
  }
  // RunInterleaved catches nothing, so an exception from the hasher is turned into an ordinary
  // failure here. A digest of any length but 32 bytes fails as well.
  try {
    return hash.Calculate(*io).size() == 32;
  } catch (...) {
    return false;
  }
}

// Asks the shell whether it can find the program; all output is discarded and only the exit status
// counts.
bool Installed(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Only standard output is dropped, so a tool's error messages stay visible. system returns -1 when
// it could not start a child, and WIFEXITED rules out one killed by a signal.
bool RunPeer(const std::string& command) {
  const int status = std::system((command + " >/dev/null").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Decimal megabytes: 268435456 bytes in 0.5 s give 536.9. A contestant that never finished has
// best = -1 and gets 0, which the printing code takes as "did not run".
double MBps(double seconds) {
  return seconds > 0 ? static_cast<double>(kFileSize) / seconds / 1e6 : 0;
}

}  // namespace

int main() {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char folderTemplate[] = "/tmp/gost_hash_bench.XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = folderTemplate;
  const std::string file = (folder / "data.bin").string();
  {
    std::vector<std::uint8_t> piece(kPiece);
    // A fixed seed gives the same file contents in every run.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < kFileSize; done += kPiece) {
      for (auto& byte : piece) {
        // Unsigned arithmetic wraps modulo 2^64, as this generator needs. The byte is taken from
        // the top because the low bits of such a generator repeat after short periods.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<std::uint8_t>(state >> 56);
      }
      // A short write counts as a failure and ends the loop, so the file is either complete or
      // removed.
      written = ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
    }
    if (fd >= 0) ::close(fd);
    if (!written) {
      std::fprintf(stderr, "could not write %s\n", file.c_str());
      std::filesystem::remove_all(folder);
      return 1;
    }
  }
  // Warm the page cache so that every contestant reads from memory.
  RunPeer("cat '" + file + "'");

  Contestant gostPlain{[&] { return GostFile(file, truv::gost2012_hash::Path::Plain); }};
  Contestant gostSimd{[&] { return GostFile(file, truv::gost2012_hash::Path::Simd); }};
  Contestant gostAvx512{[&] { return GostFile(file, truv::gost2012_hash::Path::Avx512); }};
  // The time of an outside tool includes starting the shell and the process, which the in-process
  // contestants don't pay.
  Contestant rhashRun{[&] { return RunPeer("rhash --gost12-256 '" + file + "'"); }};
  Contestant shaRun{[&] { return Sha256File(file); }};
  Contestant sha256sumRun{[&] { return RunPeer("sha256sum '" + file + "'"); }};
  // One hasher object serves all rounds, so Calculate is called on it repeatedly.
  const std::shared_ptr<ostinel::IHash> toolGost = ostinel::truv::GetGost2012(nullptr);
  const std::shared_ptr<ostinel::IHash> toolSha = ostinel::openssl::GetSha256();
  Contestant toolGostRun{[&] { return ToolHashFile(file, *toolGost); }};
  Contestant toolShaRun{[&] { return ToolHashFile(file, *toolSha); }};
  // This is also the order within a round; the outside tools are appended only when they are
  // installed.
  std::vector<Contestant*> contestants = {&gostPlain, &gostSimd, &gostAvx512, &toolGostRun, &shaRun, &toolShaRun};
  const bool haveRhash = Installed("rhash");
  const bool haveSha256sum = Installed("sha256sum");
  if (haveRhash) contestants.push_back(&rhashRun);
  if (haveSha256sum) contestants.push_back(&sha256sumRun);
  RunInterleaved(contestants);

  std::printf("%-28s %10s %8s\n", "256 MiB file", "MB/s", "ratio");
  const double plain = MBps(gostPlain.best);
  const double simd = MBps(gostSimd.best);
  const double rhash = haveRhash ? MBps(rhashRun.best) : 0;
  // The ratio is speed against rhash, so above 1 means faster than rhash. Without a rhash figure a
  // dash takes its place.
  const auto gostLine = [&](const char* name, double value) {
    if (rhash > 0) {
      std::printf("%-28s %10.1f %8.2f\n", name, value, value / rhash);
    } else {
      std::printf("%-28s %10.1f %8s\n", name, value, "-");
    }
  };
  gostLine("GOST-256 plain", plain);
  if (simd > 0) {
    gostLine("GOST-256 SSE2", simd);
  } else {
    std::printf("%-28s %10s\n", "GOST-256 SSE2", "not on this processor");
  }
  const double avx512 = MBps(gostAvx512.best);
  if (avx512 > 0) {
    gostLine("GOST-256 AVX-512 GFNI", avx512);
  } else {
    std::printf("%-28s %10s\n", "GOST-256 AVX-512 GFNI", "not on this processor");
  }
  gostLine("GOST-256 ostinel hasher", MBps(toolGostRun.best));
  if (rhash > 0) {
    gostLine("rhash --gost12-256", rhash);
  } else {
    std::printf("%-28s skipped: %s\n", "rhash --gost12-256", haveRhash ? "it failed" : "rhash is not installed");
  }

  const double sha = MBps(shaRun.best);
  const double toolShaSpeed = MBps(toolShaRun.best);
  const double sha256sum = haveSha256sum ? MBps(sha256sumRun.best) : 0;
  // The same scheme as for GOST: zero covers both a missing and a failed tool, and the skipped
  // line then tells them apart.
  if (sha256sum > 0) {
    std::printf("%-28s %10.1f %8.2f\n", "SHA-256 OpenSSL EVP", sha, sha / sha256sum);
    std::printf("%-28s %10.1f %8.2f\n", "SHA-256 ostinel hasher", toolShaSpeed, toolShaSpeed / sha256sum);
    std::printf("%-28s %10.1f %8.2f\n", "sha256sum", sha256sum, 1.0);
  } else {
    std::printf("%-28s %10.1f %8s\n", "SHA-256 OpenSSL EVP", sha, "-");
    std::printf("%-28s %10.1f %8s\n", "SHA-256 ostinel hasher", toolShaSpeed, "-");
    std::printf("%-28s skipped: %s\n", "sha256sum", haveSha256sum ? "it failed" : "sha256sum is not installed");
  }
  std::printf("(ratios: GOST lines against rhash, SHA-256 against sha256sum)\n");

  // The early exits above don't reach this line, so the failed-write branch removes the folder
  // itself.
  std::filesystem::remove_all(folder);
  return 0;
}
