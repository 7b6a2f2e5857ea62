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
// a failing exit status is a test failure. With `workingFolder`, the host starts there and is
// given the plug-in folder as `folder` (a path relative to it, say).
inline std::string RunConsoleHost(const uvo::test::TempDirectory& temp, const std::string& script,
                                  const std::string& workingFolder = {}, const std::string& folder = PLUGIN_FOLDER) {
  { std::ofstream(temp.File("host.script")) << script; }
  const std::string start = workingFolder.empty() ? std::string() : "cd '" + workingFolder + "' && ";
  const std::string command = start + "PAL_REGISTRY_DIR='" + temp.File("registry") + "' '" + CONSOLE_HOST + "' '" +
                              folder + "' '" + temp.File("host.script") + "' > '" + temp.File("transcript") +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  std::string transcript = ReadFile(temp.File("transcript"));
  EXPECT_EQ(status, 0) << transcript;
  return transcript;
}

}  // namespace plugin::test
