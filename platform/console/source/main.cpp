// console_host <plugin folder> [script]: runs a script (a file, or standard input) against the
// folder's plugin.so and writes the transcript to standard output.
#include "files.h"
#include "host.h"
#include "script.h"

#include <clocale>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <thread>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: console_host PLUGIN_FOLDER [SCRIPT]\n";
    return 2;
  }
  try {
    // The plug-in registers its classes and type library in the registry: unless told otherwise,
    // they go to a store in the working folder, not the user's, which they would outlive.
    if (const char* chosen = std::getenv("PAL_REGISTRY_DIR"); chosen == nullptr || *chosen == '\0') {
      setenv("PAL_REGISTRY_DIR", std::filesystem::current_path().c_str(), 1);
    }
    // The host's data folder (the framework host's services, UVO_HOST_DATA_DIR) is kept beside
    // that store unless a setting names another.
    if (const char* chosen = std::getenv("UVO_HOST_DATA_DIR"); chosen == nullptr || *chosen == '\0') {
      const std::filesystem::path data = std::filesystem::absolute(std::getenv("PAL_REGISTRY_DIR")) / "jyvex-host";
      setenv("UVO_HOST_DATA_DIR", data.c_str(), 1);
    }
    std::string text;
    if (argc == 3 && std::string(argv[2]) != "-") {
      text = console::ReadText(argv[2]);
    } else {
      std::ostringstream input;
      input << std::cin.rdbuf();
      text = std::move(input).str();
    }
    const std::vector<console::Command> commands = console::ParseScript(text);
    // The plug-in is loaded, driven and unloaded on a thread that has ended before the process
    // exits. LeakSanitizer's check at exit scans the thread-local storage that each live thread
    // took of the modules loaded at run time, from records made when the thread first touched it,
    // and it guesses some records' bounds from the bytes in front of the block: a wrong guess sends
    // it reading unmapped memory. A thread that has ended leaves no records behind.
    bool allRan = false;
    std::exception_ptr failure;
    std::thread driver([&]() noexcept {
      try {
        console::Host host(std::cout, argv[1]);
        allRan = host.Run(commands);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    driver.join();
    if (failure) std::rethrow_exception(failure);
    std::cout.flush();
    return allRan ? 0 : 1;
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "console_host: " << error.what() << "\n";
    return 2;
  }
}
