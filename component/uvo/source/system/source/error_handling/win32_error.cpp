/*
 * Translates Windows error numbers into result codes and fetches the system's text for them.
 * Common errors get a named code, other 16-bit numbers are wrapped in the 0x8007 group, and larger
 * values are unwrapped or replaced by a general code.
 */
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/windows.h>

namespace uvo {
namespace {

constexpr std::uint32_t kWrappedWin32Mask = 0x0FFF0000;
constexpr std::uint32_t kWrappedWin32Group = 0x00070000;
constexpr std::uint32_t kWin32Group = 0x80070000;

// The named entries of the map; 0 means "not named".
constexpr result_t NamedResult(std::uint32_t error) noexcept {
  switch (error) {
    case 0: return sOk;
    case 1: case 50: return eNotSupported;
    case 2: return eFileNotFound;
    case 3: case 53: case 267: return ePathNotFound;
    case 5: return eAccessDenied;
    case 6: return eInvalidHandle;
    case 8: return eOutOfMemory;
    case 21: return eNotReady;
    case 24: return eInvalidSize;
    case 31: return eUnspecified;
    case 32: case 33: return eSharingViolation;
    case 80: case 183: return eAlreadyExists;
    case 87: case 160: return eInvalidArgument;
    case 111: case 122: case 234: return eBufferTooSmall;
    case 112: return eOutOfSpace;
    case 123: return eInvalidPathName;
    case 126: return eModuleNotFound;
    case 127: return eSymbolNotFound;
    case 393: return eCloudFileRequestAborted;
    case 637: return eBadImageSignature;
    case 995: return eOperationCancelled;
    case 1168: return eNotFound;
    case 1347: return eAnonymousTokenLevel;
    case 1413: return eInvalidIndex;
    case 1450: return eInsufficientResources;
    case 1460: return eOperationTimeout;
    case 1630: return eInvalidType;
    case 14001: return eSxsIncorrect;
    default: return sOk;
  }
}

constexpr result_t MapSmallError(std::uint32_t error) noexcept {
  const result_t named = NamedResult(error);
  // sOk from the table means either error 0 or no entry, so the two are told apart here. Error 2
  // gives eFileNotFound, while 1816 has no entry and becomes 0x80070718.
  if (named != sOk || error == 0) return named;
  return MakeResult(kWin32Group | error);
}

}  // namespace

result_t ResultFromWin32Error(std::uint32_t error) noexcept {
  // Plain numbers must be handled before the success test, because 5 read as a result code would
  // not look like a failure.
  if (error < 0x10000) return MapSmallError(error);
  if (UVO_SUCCEEDED(error)) return sOk;
  // An error that is already wrapped is mapped by its low half, so 0x80070005 gives eAccessDenied
  // just as 5 does.
  if ((error & kWrappedWin32Mask) == kWrappedWin32Group) return MapSmallError(error & 0xFFFF);
  return ePlatformUnspecified;
}

result_t ResultFromFailedWin32Call(std::uint32_t error) noexcept {
  const result_t result = ResultFromWin32Error(error);
  // A call can fail and still leave the last error at 0, which maps to sOk; eUnspecified keeps the
  // failure visible.
  return UVO_FAILED(result) ? result : eUnspecified;
}

result_t ResultFromLastWin32Error() noexcept { return ResultFromFailedWin32Call(GetLastError()); }

std::string SystemErrorText(std::uint32_t error) {
  char text[512];
  // No arguments are passed, so inserts such as %1 must stay as they are. On failure the length is
  // 0 and the result is empty, which FormatResultCode takes as no text.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
  return std::string(text, length);
}

}  // namespace uvo
