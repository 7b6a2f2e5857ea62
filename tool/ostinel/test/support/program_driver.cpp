/*
 * Starts a child process with posix_spawn, collects its standard output and error through two
 * pipes, and turns its end into a single exit code. RunProcess prepares the file actions,
 * arguments and environment, starts the child, closes its own writing ends, drains both pipes and
 * only then waits for the child. Small owning types release descriptors and file actions on every
 * way out, including exceptions. On top of this, RunOstinel fixes the program, and
 * PrepareSignedSample chains several runs into a signed sample installation.
 */
#include "support/program_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace ostinel::test {
namespace {

// The default argument reads errno at the call. The posix_spawn functions return their error
// number instead of setting errno, so their callers pass it explicitly.
[[noreturn]] void ThrowErrno(const char* what, int error = errno) {
  throw std::system_error(error, std::generic_category(), what);
}

// Owns one descriptor, with -1 for none. It cannot be copied, as two owners would close the same
// number twice, the second time perhaps hitting a descriptor opened since.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const noexcept { return fd_; }
  void Reset(int fd) noexcept {
    Close();
    fd_ = fd;
  }
  void Close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
  Pipe() {
    int ends[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The copies that dup2 makes
    // on the standard streams do not carry the flag, so those are what the child keeps.
    if (::pipe2(ends, O_CLOEXEC) != 0) ThrowErrno("pipe2");
    read.Reset(ends[0]);
    write.Reset(ends[1]);
  }
};

class FileActions {
 public:
  FileActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) ThrowErrno("file actions", error);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* Get() noexcept { return &actions_; }
  void Check(int error, const char* what) {
    if (error != 0) ThrowErrno(what, error);
  }

 private:
  posix_spawn_file_actions_t actions_;
};

// Copies the variables that the options do not mention, then adds those with a value. With A=1 and
// B=2 inherited, and the options giving B no value and C the value 3, the result is A=1, C=3.
std::vector<std::string> MakeEnvironment(const ProgramOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (options.environment.count(name) == 0) entries.push_back(text);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers lead into the strings of `texts`, which must outlive them and stay unchanged. The
// closing null marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes to their ends together, so that a child filling one never blocks on the other.
void Drain(Fd& out, Fd& err, ProgramRun& run) {
  std::array<char, 4096> buffer;
  while (out.Get() >= 0 || err.Get() >= 0) {
    // A closed pipe has descriptor -1, which poll ignores, so the loop goes on with the other one
    // alone.
    std::array<pollfd, 2> fds{{{out.Get(), POLLIN, 0}, {err.Get(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("poll");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data must reach the read
      // that returns 0, or the loop would spin.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      Fd& fd = i == 0 ? out : err;
      std::string& text = i == 0 ? run.out : run.err;
      const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
      if (n > 0) {
        // An interrupted read leaves the pipe open for the next round. End of data and other
        // errors both close it, and the text gathered so far is kept.
        text.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fd.Close();
      }
    }
  }
}

}  // namespace

ProgramRun RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOptions& options) {
  Pipe out;
  Pipe err;
  FileActions actions;
  actions.Check(::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0), "stdin");
  // With a file as output the child never gets the first pipe, so that pipe ends as soon as the
  // parent closes its writing end, and run.out stays empty.
  if (options.standardOutputFile) {
    actions.Check(::posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, options.standardOutputFile->c_str(),
                                                     O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  "stdout file");
  } else {
    actions.Check(::posix_spawn_file_actions_adddup2(actions.Get(), out.write.Get(), STDOUT_FILENO), "stdout");
  }
  actions.Check(::posix_spawn_file_actions_adddup2(actions.Get(), err.write.Get(), STDERR_FILENO), "stderr");
  // File actions run in the order they were added, so a relative output file is opened from the
  // test's own directory, before the change.
  if (!options.workingDirectory.empty()) {
    actions.Check(::posix_spawn_file_actions_addchdir_np(actions.Get(), options.workingDirectory.c_str()), "chdir");
  }

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> environment = MakeEnvironment(options);
  std::vector<char*> envp = Pointers(environment);

  pid_t pid = 0;
  if (const int error = ::posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv.data(), envp.data());
      error != 0) {
    ThrowErrno("posix_spawn", error);
  }
  // Only the child keeps the writing ends, so the pipes end when it does.
  out.write.Close();
  err.write.Close();

  ProgramRun run;
  try {
    Drain(out.read, err.read, run);
  } catch (...) {
    // The child is not left running or unreaped when reading its output fails.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) ThrowErrno("waitpid");
  }
  // A child ended by SIGKILL, signal 9, gives 137, as a shell would report it.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

ProgramRun RunOstinel(const std::vector<std::string>& arguments, const ProgramOptions& options) {
  return RunProcess(OSTINEL_PROGRAM, arguments, options);
}

// The order matters: the registry value is seeded before the manifest is generated, and signing
// needs the generated file. The same options go to all three runs, so they share one environment.
// A failed copy throws instead of returning text.
std::string PrepareSignedSample(const std::string& root, const std::string& manifest, const ProgramOptions& options) {
  std::filesystem::copy(kSamples + "/installation", root, std::filesystem::copy_options::recursive);
  const ProgramRun seeded =
      RunProcess(OSTINEL_SEED_REGISTRY, {"HKLM\\SOFTWARE\\Jyvex\\Sample", "InstallMode", "2"}, options);
  if (seeded.exitCode != 0) return "seeding the registry: " + seeded.err;
  const ProgramRun generated = RunOstinel({"-g", "-c", kSamples + "/generate-config.xml", "-m", manifest}, options);
  if (generated.exitCode != 0) return "generating: " + generated.out + generated.err;
  const ProgramRun signed_ = RunProcess(OSTINEL_SIGNING_KIT, {"sign", kManifestKey, manifest}, options);
  if (signed_.exitCode != 0) return "signing: " + signed_.out + signed_.err;
  return {};
}

}  // namespace ostinel::test
