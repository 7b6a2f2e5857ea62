// A console_host run as a child process: its own working folder, a clean environment for the
// plug-in's state, the transcript (standard output and error, in order) in a file, and a deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace walker {

// The status of a child that never became the host (its working folder or the program failed).
constexpr int kNotStarted = 127;

struct HostRun {
  bool timedOut = false;
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string transcript;
};

struct HostProgram {
  std::string consoleHost;   // the console_host program
  std::string pluginFolder;  // the plug-in folder it loads
  std::chrono::seconds timeout{120};
};

// Runs `script` (written to `folder`/name.script) in `folder`, which holds the registry store and
// every file the script names without a folder.
HostRun RunHost(const HostProgram& program, const std::string& folder, const std::string& name,
                const std::string& script);

std::string ReadWhole(const std::string& path);
void WriteWhole(const std::string& path, const std::string& text);

}  // namespace walker
