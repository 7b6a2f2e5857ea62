// console_host <plugin folder> [script]: runs a script (a file, or standard input) against the
// folder's plugin.so and writes the transcript to standard output.
#include "host.h"
#include "script.h"

#include <clocale>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: console_host PLUGIN_FOLDER [SCRIPT]\n";
    return 2;
  }
  try {
    std::ostringstream text;
    if (argc == 3 && std::string(argv[2]) != "-") {
      std::ifstream file(argv[2], std::ios::binary);
      if (!file) {
        std::cerr << "console_host: cannot read " << argv[2] << "\n";
        return 2;
      }
      text << file.rdbuf();
    } else {
      text << std::cin.rdbuf();
    }
    const std::vector<console::Command> commands = console::ParseScript(text.str());
    bool allRan = false;
    {
      console::Host host(std::cout, argv[1]);
      allRan = host.Run(commands);
    }
    std::cout.flush();
    return allRan ? 0 : 1;
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "console_host: " << error.what() << "\n";
    return 2;
  }
}
