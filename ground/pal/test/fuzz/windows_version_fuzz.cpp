// PAL_WINDOWS_VERSION texts through the version answers, against a plain reading of the form
// "major.minor[.servicepack][,processor[,product]]": a text that follows it presents its system
// (build 0), any other presents nothing (Windows 10.0 build 19045 on the Linux host).
#include <pal/windows.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Aborts rather than using assert, so a failed check still ends the run in a build with NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Parts are major, minor and service pack; one left out of the text stays 0. An empty architecture
// means that the text named no processor.
struct Presented {
  std::uint64_t parts[3] = {};
  std::optional<WORD> architecture;
  BYTE productType = VER_NT_WORKSTATION;
};

// Keeps empty fields, so "10..1" gives "10", "" and "1", and an empty text gives one empty field.
// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = text.find(separator);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

// Testing the maximum after each digit keeps the next multiplication far below 64-bit overflow,
// however long the digits run. Leading zeros pass: "0010" is 10.
std::optional<std::uint64_t> Number(std::string_view digits, std::uint64_t maximum) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > maximum) return std::nullopt;
  }
  return value;
}

// The match is exact and case-sensitive: "X64" or " x64" finds nothing.
template <class T, std::size_t N>
std::optional<T> Named(std::string_view name, const std::pair<std::string_view, T> (&names)[N]) {
  for (const auto& [known, value] : names) {
    if (name == known) return value;
  }
  return std::nullopt;
}

constexpr std::pair<std::string_view, WORD> kProcessors[] = {{"x86", PROCESSOR_ARCHITECTURE_INTEL},
                                                             {"x64", PROCESSOR_ARCHITECTURE_AMD64},
                                                             {"ia64", PROCESSOR_ARCHITECTURE_IA64},
                                                             {"arm", PROCESSOR_ARCHITECTURE_ARM},
                                                             {"arm64", PROCESSOR_ARCHITECTURE_ARM64}};
constexpr std::pair<std::string_view, BYTE> kProducts[] = {
    {"workstation", VER_NT_WORKSTATION}, {"server", VER_NT_SERVER}, {"dc", VER_NT_DOMAIN_CONTROLLER}};

// "6.1.1,x64,server" gives parts 6, 1, 1, AMD64 and VER_NT_SERVER. The fields go by position, so
// "6.1,server" is refused: "server" is looked up among the processors.
std::optional<Presented> Read(std::string_view text) {
  const std::vector<std::string_view> fields = Split(text, ',');
  if (fields.size() > 3) return std::nullopt;
  Presented presented;
  if (fields.size() >= 2) {
    presented.architecture = Named(fields[1], kProcessors);
    if (!presented.architecture) return std::nullopt;
  }
  if (fields.size() == 3) {
    const std::optional<BYTE> product = Named(fields[2], kProducts);
    if (!product) return std::nullopt;
    presented.productType = *product;
  }
  const std::vector<std::string_view> numbers = Split(fields[0], '.');
  if (numbers.size() < 2 || numbers.size() > 3) return std::nullopt;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The service pack is compared with a 16-bit field, so "6.1.65535" is read and "6.1.65536" is
    // refused.
    const auto value = Number(numbers[i], i == 2 ? 0xFFFF : 0xFFFFFFFF);
    if (!value) return std::nullopt;
    presented.parts[i] = *value;
  }
  return presented;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One entry of our own, rewritten in place: setenv would keep every value it was ever given.
  static char entry[4096] = "PAL_WINDOWS_VERSION=";
  constexpr std::size_t kPrefix = sizeof "PAL_WINDOWS_VERSION=" - 1;
  // Leaves room for the prefix and the terminator, so longer input is cut to 4075 bytes.
  std::string text(reinterpret_cast<const char*>(data), std::min(size, sizeof entry - kPrefix - 1));
  // An environment value ends at its first null, so Read must not see the bytes after it either.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  // Copying the terminator too cuts off what a longer, earlier input left in the buffer. putenv
  // keeps the pointer itself, which is why the buffer is static.
  std::memcpy(entry + kPrefix, text.c_str(), text.size() + 1);
  ::putenv(entry);

  RTL_OSVERSIONINFOEXW info{};
  // Must be set before the call: the size tells that the longer structure, with service pack and
  // product type, is behind the cast pointer.
  info.dwOSVersionInfoSize = sizeof(info);
  Check(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)) == STATUS_SUCCESS);
  PAL_HOST_SYSTEM_INFO host{};
  Check(PalGetHostSystemInfo(&host) != FALSE);
  SYSTEM_INFO native{};
  GetNativeSystemInfo(&native);

  if (const std::optional<Presented> presented = Read(text)) {
    Check(info.dwMajorVersion == presented->parts[0]);
    Check(info.dwMinorVersion == presented->parts[1]);
    Check(info.wServicePackMajor == presented->parts[2]);
    Check(info.dwBuildNumber == 0);
    Check(info.wProductType == presented->productType);
    Check(host.dwPlatform == PAL_HOST_PLATFORM_WINDOWS);
    // Without a processor in the text there is no expected value, so the native architecture goes
    // unchecked.
    if (presented->architecture) Check(native.wProcessorArchitecture == *presented->architecture);
  } else {
    // Empty input ends here too, since it has no minor number.
    Check(info.dwMajorVersion == 10 && info.dwMinorVersion == 0 && info.dwBuildNumber == 19045);
    Check(info.wServicePackMajor == 0);
    Check(info.wProductType == VER_NT_WORKSTATION);
    Check(host.dwPlatform == PAL_HOST_PLATFORM_LINUX);
  }
  ::unsetenv("PAL_WINDOWS_VERSION");
  return 0;
}
