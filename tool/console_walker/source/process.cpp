/*
 * Runs one script through the console host in a forked child and returns its exit status and
 * combined output. RunHost writes the script, builds the child's environment and arguments, forks,
 * polls for the child's end, then reads the transcript file back. Parent and child both put the
 * child into its own process group, so the group exists whichever of them runs first, before a
 * timeout kills it as a whole.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace walker {

// A path that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // One check serves both steps, since a stream that did not open also fails the insertion.
  if (!file) throw std::runtime_error("cannot write " + path);
}

namespace {

// The environment of the child: ours, without what would make the host read other descriptions
// or profiles than the plug-in folder's sample, with its state in the working folder and the
// sanitizers set as the tests set them.
std::vector<std::string> ChildEnvironment(const std::string& folder) {
  std::vector<std::string> environment;
  // The trailing = makes each entry match one exact variable name and not a longer name that
  // begins with it.
  static const char* const kDropped[] = {"ORNWICK_SECTIONS=", "QUINDLE_TASK_PROFILES=", "PAL_REGISTRY_DIR=",
                                         "UVO_HOST_DATA_DIR=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=",
                                         "PAL_PROTECT_MACHINE_DIR=", "XDG_DATA_HOME=", "XDG_STATE_HOME=",
                                         "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool dropped = false;
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test.
    for (const char* prefix : kDropped) dropped = dropped || text.rfind(prefix, 0) == 0;
    if (!dropped) environment.push_back(text);
  }
  environment.push_back("PAL_REGISTRY_DIR=" + folder + "/registry");
  environment.push_back("UVO_HOST_DATA_DIR=" + folder + "/host_data");
  environment.push_back("PAL_PROTECT_MACHINE_DIR=" + folder + "/machine_keys");
  for (const char* xdg : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    environment.push_back(std::string(xdg) + "=" + folder + "/xdg");
  environment.push_back("ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0");
  environment.push_back("UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1");
  return environment;
}

}  // namespace

HostRun RunHost(const HostProgram& program, const std::string& folder, const std::string& name,
                const std::string& script) {
  const std::string scriptPath = folder + "/" + name + ".script";
  const std::string transcriptPath = folder + "/" + name + ".transcript";
  WriteWhole(scriptPath, script);
  // The pointers in envp and argv point into these strings, so the vectors must stay alive and
  // unchanged until execve.
  std::vector<std::string> environment = ChildEnvironment(folder);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = {program.consoleHost, program.pluginFolder, scriptPath};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Close-on-exec drops this descriptor in the host, while its copies at 1 and 2 stay open and
  // share one file offset, which keeps output and errors in order.
  const int out = ::open(transcriptPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot write " + transcriptPath);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out);
    throw std::runtime_error("cannot start " + program.consoleHost);
  }
  if (child == 0) {
    // A group of its own, so that a hang is ended with everything it started.
    ::setpgid(0, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // The transcript says why the host did not start: the status alone does not tell it from an
    // exit of its own.
    const auto failed = [](const char* what, const char* whom) {
      const std::string line = std::string("console_walker: cannot ") + what + " " + whom + ": " +
                               std::strerror(errno) + "\n";
      [[maybe_unused]] const ssize_t written = ::write(1, line.data(), line.size());
      ::_exit(kNotStarted);
    };
    // The change of folder comes before execve, so relative paths in the arguments are looked up
    // from here.
    if (::chdir(folder.c_str()) != 0) failed("enter", folder.c_str());
    const int none = ::open("/dev/null", O_RDONLY);
    // Reading standard input gives end of file at once instead of waiting on a terminal.
    if (none >= 0) ::dup2(none, 0);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed, as a successful call does not return.
    failed("run", argv[0]);
  }
  ::setpgid(child, child);
  ::close(out);

  HostRun run;
  const auto deadline = std::chrono::steady_clock::now() + program.timeout;
  int waited = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &waited, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timedOut = true;
      ::kill(-child, SIGKILL);
      ::waitpid(child, &waited, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Exit code 1 gives 1; an end by SIGKILL, signal 9, gives 137.
  if (WIFEXITED(waited)) run.status = WEXITSTATUS(waited);
  else if (WIFSIGNALED(waited)) run.status = 128 + WTERMSIG(waited);
  run.transcript = ReadWhole(transcriptPath);
  return run;
}

}  // namespace walker
