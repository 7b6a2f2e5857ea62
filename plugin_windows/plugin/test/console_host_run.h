// The console host run over the plug-in folder as a separate process, for tests that drive the
// plug-in end to end through a script.
#pragma once

#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace plugin::test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The host's transcript of the script over the plug-in folder, with the registry in the folder,
// and its exit status (-1 when it did not exit). With `workingFolder`, the host starts there and is
// given the plug-in folder as `folder` (a path relative to it, say).
inline std::string RunConsoleHostForStatus(const uvo::test::TempDirectory& temp, const std::string& script, int& status,
                                           const std::string& workingFolder = {},
                                           const std::string& folder = PLUGIN_FOLDER) {
  { std::ofstream(temp.File("host.script")) << script; }
  const std::string start = workingFolder.empty() ? std::string() : "cd '" + workingFolder + "' && ";
  const std::string command = start + "PAL_REGISTRY_DIR='" + temp.File("registry") + "' '" + CONSOLE_HOST + "' '" +
                              folder + "' '" + temp.File("host.script") + "' > '" + temp.File("transcript") +
                              "' 2>&1";
  const int waited = std::system(command.c_str());
  status = waited != -1 && WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  return ReadFile(temp.File("transcript"));
}

// The same, a failing exit status being a test failure.
inline std::string RunConsoleHost(const uvo::test::TempDirectory& temp, const std::string& script,
                                  const std::string& workingFolder = {}, const std::string& folder = PLUGIN_FOLDER) {
  int status = -1;
  std::string transcript = RunConsoleHostForStatus(temp, script, status, workingFolder, folder);
  EXPECT_EQ(status, 0) << transcript;
  return transcript;
}

// Every line is in the transcript, and the sanitizers reported nothing.
inline void ExpectTranscriptHolds(const std::string& transcript, const std::vector<const char*>& lines) {
  for (const char* line : lines) EXPECT_NE(transcript.find(line), std::string::npos) << line << transcript;
  EXPECT_EQ(transcript.find("ERROR: "), std::string::npos) << transcript;
}

}  // namespace plugin::test
