/*
 * Sends each message to one of two borrowed streams, chosen by its kind, or drops it.
 */
#include "console.h"

#include <ios>
#include <ostream>

namespace ostinel {

Console::Console(bool verbose, std::ostream& out, std::ostream& err) noexcept
    : verbose_(verbose), out_(out), err_(err) {}

void Console::Write(ConsoleMessage kind, const std::string& text) {
  // Stays null for a verbose message on a quiet console, and then nothing is written or flushed.
  std::ostream* stream = nullptr;
  switch (kind) {
    case ConsoleMessage::Normal:
      stream = &out_;
      break;
    case ConsoleMessage::Error:
      stream = &err_;
      break;
    case ConsoleMessage::Verbose:
      if (verbose_) stream = &out_;
      break;
  }
  if (stream == nullptr) return;
  stream->write(text.data(), static_cast<std::streamsize>(text.size()));
  stream->flush();
}

}  // namespace ostinel
