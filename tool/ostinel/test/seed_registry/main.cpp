// Writes one REG_DWORD value under HKLM into the registry store that PAL_REGISTRY_DIR names, so
// that the demo and the end-to-end tests have a value to check. It refuses to run without that
// variable: the user's own store is never written.
//
//   PAL_REGISTRY_DIR=/tmp/store ostinel_seed_registry 'HKLM\SOFTWARE\Jyvex\Sample' InstallMode 2

#include <pal/registry.h>
#include <pal/windows.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " HKLM\\<key> <value name> <32-bit number>\n";
    return 2;
  }
  const char* store = std::getenv("PAL_REGISTRY_DIR");
  if (store == nullptr || *store == '\0') {
    std::cerr << "PAL_REGISTRY_DIR is not set: refusing to write the user's registry store\n";
    return 2;
  }
  std::string_view key = argv[1];
  constexpr std::string_view root = "HKLM\\";
  if (key.substr(0, root.size()) != root || key.size() == root.size()) {
    std::cerr << "the key must lie under HKLM\\: " << key << "\n";
    return 2;
  }
  key.remove_prefix(root.size());
  const std::string_view number = argv[3];
  std::uint32_t data = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), data);
  if (error != std::errc() || end != number.data() + number.size()) {
    std::cerr << "not a 32-bit number: " << number << "\n";
    return 2;
  }

  HKEY handle = nullptr;
  LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &handle, nullptr);
  if (status == ERROR_SUCCESS) {
    // REG_DWORD data is little-endian, whatever the machine.
    const BYTE bytes[4] = {static_cast<BYTE>(data), static_cast<BYTE>(data >> 8), static_cast<BYTE>(data >> 16),
                           static_cast<BYTE>(data >> 24)};
    status = RegSetValueExA(handle, argv[2], 0, REG_DWORD, bytes, sizeof bytes);
    RegCloseKey(handle);
  }
  if (status != ERROR_SUCCESS) {
    std::cerr << "writing " << argv[1] << "\\" << argv[2] << " failed with error " << status << "\n";
    return 1;
  }
  return 0;
}
