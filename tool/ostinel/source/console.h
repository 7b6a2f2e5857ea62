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

  // A failed write leaves the stream's error state set and is not reported here; the stream
  // keeps a mark of it (HasFailedWrite).
  void Write(ConsoleMessage kind, const std::string& text) override;

  // Whether a console's write to `stream` ever failed. The mark lives in the stream itself and,
  // unlike its error state, survives clear(): the trace's console channel clears the standard
  // output's state after its own failures, which must not hide a lost console line.
  static bool HasFailedWrite(std::ostream& stream);

 private:
  bool verbose_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace ostinel
