// The console host run over the plug-in folder as a separate process, for tests that drive the
// plug-in end to end through a script.
#pragma once

#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace plugin::test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The host's transcript of the script over the plug-in folder, with the registry in the folder;
// a failing exit status is a test failure.
inline std::string RunConsoleHost(const uvo::test::TempDirectory& temp, const std::string& script) {
  { std::ofstream(temp.File("host.script")) << script; }
  const std::string command = "PAL_REGISTRY_DIR='" + temp.File("registry") + "' '" + CONSOLE_HOST + "' '" +
                              PLUGIN_FOLDER + "' '" + temp.File("host.script") + "' > '" + temp.File("transcript") +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  std::string transcript = ReadFile(temp.File("transcript"));
  EXPECT_EQ(status, 0) << transcript;
  return transcript;
}

}  // namespace plugin::test
