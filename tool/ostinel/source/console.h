#pragma once
// The lines meant for the user: results and errors, and per-item lines in verbose mode.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ostinel {

enum class ConsoleMessage : std::uint32_t {
  Normal = 0,   // standard output
  Error = 1,    // standard error
  Verbose = 2,  // standard output, only when the console is verbose
};

class IConsole {
 public:
  virtual ~IConsole() = default;
  // Writes the text as it is (callers end it with a line end) and flushes the stream.
  virtual void Write(ConsoleMessage kind, const std::string& text) = 0;
};

class Console : public IConsole {
 public:
  // The streams must outlive the console.
  Console(bool verbose, std::ostream& out, std::ostream& err) noexcept;

  // A failed write is not reported here: it leaves the stream's error state set (never cleared
  // by the console), which the program entry reads before it claims success.
  void Write(ConsoleMessage kind, const std::string& text) override;

 private:
  bool verbose_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace ostinel
