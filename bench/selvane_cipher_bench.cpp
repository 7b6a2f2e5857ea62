// AES-256-CBC through the encryption module's cipher object (encryption::ICrypto::Encrypt, one
// whole message per call, padding included) for 1 KiB, 1 MiB and 64 MiB messages, beside
// `openssl speed -evp aes-256-cbc` on the same message sizes, run by this program. The best of
// three interleaved rounds in MB/s (10^6 bytes per second); the peer reports its own best. A busy
// machine slows both alike: compare the ratios, not the figures.

#include "bench_records.h"
#include "bench_support.h"

#include "module.h"
#include "module_classes.h"

#include <selvane/crypto.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using uvo::bench::Check;

constexpr int kRounds = 3;
// Each round encrypts at least this much, whatever the message size.
constexpr std::uint64_t kBytesPerRound = 256ull << 20;

// The module's figure: the whole message encrypted at once, as its callers do.
double ModuleMegabytesPerSecond(encryption::ICrypto& crypto, std::uint32_t size) {
  uvo::types::byte_vector_t message(size);
  for (std::uint32_t i = 0; i < size; ++i) message[i] = static_cast<unsigned char>(i * 131u);
  uvo::types::byte_vector_t encrypted;
  const std::uint64_t calls = std::max<std::uint64_t>(1, kBytesPerRound / size);
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < kRounds; ++round) {
    bool ok = true;
    uvo::bench::KeepBest(best, uvo::bench::Seconds([&] {
                           for (std::uint64_t call = 0; call < calls; ++call)
                             ok = ok && crypto.Encrypt(message, encrypted) == uvo::sOk;
                         }));
    Check(ok && encrypted.size() == (size / 16 + 1) * 16, "encrypt");
  }
  return static_cast<double>(calls) * size / best / 1e6;
}

// The peer's figure from its own report: "AES-256-CBC <rate>k" in 1000s of bytes per second.
double OpensslMegabytesPerSecond(std::uint32_t size) {
  const std::string command =
      "openssl speed -seconds 1 -bytes " + std::to_string(size) + " -evp aes-256-cbc 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double rate = -1;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    double thousands = 0;
    if (std::sscanf(line, "AES-256-CBC %lfk", &thousands) == 1) rate = thousands * 1e3 / 1e6;
  }
  ::pclose(pipe);
  return rate;
}

}  // namespace

int main() {
  uvo::bench::Services services(uvo::bench::Services::kWithAllocator);
  uvo::iface_ptr_t<uvo::IObject> created;
  Check(uvo::DispatchModuleClass(selvane::ModuleClasses(), &services, selvane::kCryptoFactoryClassId, created.put()) ==
            uvo::sOk,
        "factory of the crypto factory");
  uvo::iface_ptr_t<encryption::ICryptoFactory> factory;
  Check(static_cast<uvo::IObjectFactory*>(created.get())
                ->CreateInstance(&services, encryption::ICryptoFactory::Iid, factory.put_void()) == uvo::sOk,
        "crypto factory");
  uvo::types::byte_vector_t key(32);
  uvo::types::byte_vector_t iv(16);
  for (std::uint32_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i + 1);
  uvo::iface_ptr_t<encryption::ICrypto> crypto;
  Check(factory->CreateCrypto(uvo::types::string_t("EVP_aes_256_cbc"), iv, key, crypto.put()) == uvo::sOk,
        "cipher object");

  std::printf("AES-256-CBC encryption, MB/s (best of %d)\n", kRounds);
  std::printf("%-10s %14s %24s\n", "message", "selvane", "openssl speed -evp");
  struct Size {
    const char* label;
    std::uint32_t bytes;
  };
  for (const Size& size : {Size{"1 KiB", 1u << 10}, Size{"1 MiB", 1u << 20}, Size{"64 MiB", 64u << 20}}) {
    const double ours = ModuleMegabytesPerSecond(*crypto, size.bytes);
    const double peer = OpensslMegabytesPerSecond(size.bytes);
    if (peer < 0)
      std::printf("%-10s %14.1f %24s\n", size.label, ours, "(not run)");
    else
      std::printf("%-10s %14.1f %24.1f\n", size.label, ours, peer);
  }
  return 0;
}
