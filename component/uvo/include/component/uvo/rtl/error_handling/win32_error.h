#pragma once
// Windows error numbers to result codes, and their system texts.

#include <component/uvo/rtl/result.h>

#include <cstdint>
#include <string>

namespace uvo {

// The plain map. Note that it gives success (0) for an error of 0 and for
// non-negative values of 0x10000 and above.
result_t ResultFromWin32Error(std::uint32_t error) noexcept;

// For a Windows call that is known to have failed: as ResultFromWin32Error,
// but never a success; a value that would map to success gives eUnspecified.
result_t ResultFromFailedWin32Call(std::uint32_t error) noexcept;

// ResultFromFailedWin32Call(GetLastError()). Call it right after the failed
// call, before anything else can change the thread's last error.
result_t ResultFromLastWin32Error() noexcept;

// The system's message for a Windows error (FormatMessage), without its line end; empty when the
// system has none. Throws std::bad_alloc when memory runs out.
std::string SystemErrorText(std::uint32_t error);

}  // namespace uvo
