// ostinel_signing_kit keygen <folder>    root, base and key registries and their private keys
// ostinel_signing_kit sign <key> <file>  appends the armour of the file's signature, its name chained in

#include <signing_kit/signing_kit.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  // A write past the file-size limit then fails with its error, and the temporary goes with it.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3) {
      signing_kit::WriteHierarchy(signing_kit::GenerateHierarchy(), argv[2]);
      return 0;
    }
    if (command == "sign" && argc == 4) {
      signing_kit::SignFile(argv[2], argv[3]);
      return 0;
    }
    std::cerr << "usage: ostinel_signing_kit keygen <folder>\n"
                 "       ostinel_signing_kit sign <private key file> <file>\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
