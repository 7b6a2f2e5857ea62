#pragma once
// Stopping the process from a state the framework cannot go on from: a structured exception
// that names the event (so that a crash handler can report it), then the end of the process.

#include <cstdint>

namespace uvo {

inline constexpr std::uint32_t kUnrecoverableErrorException = 0x42849FD0;
// The exit code when a handler continued the exception (STATUS_NONCONTINUABLE_EXCEPTION).
inline constexpr std::uint32_t kUnrecoverableErrorExitCode = 0xC0000025;
// The exception's one argument is the address of this text.
extern const char kUnrecoverableErrorText[];

// Raises the exception, continuable, with the text's address as its argument.
void RaiseUnrecoverableError() noexcept;

// Raises the exception; when a handler continues it, ends the process with
// kUnrecoverableErrorExitCode. On Linux the exit status the parent sees is its low 8 bits (0x25).
[[noreturn]] void TerminateOnUnrecoverableError() noexcept;

}  // namespace uvo
