#pragma once
// Result codes: negative is failure, non-negative is success.

#include <cstdint>

namespace uvo {

using result_t = std::int32_t;

constexpr result_t MakeResult(std::uint32_t value) noexcept { return static_cast<result_t>(value); }

// General group (facility 0).
inline constexpr result_t sOk = 0;
inline constexpr result_t sFalse = 1;
inline constexpr result_t eNoInterface = MakeResult(0x80000001);
inline constexpr result_t eUnexpected = MakeResult(0x80000040);
inline constexpr result_t eOutOfMemory = MakeResult(0x80000041);
inline constexpr result_t eNotSupported = MakeResult(0x80000042);
inline constexpr result_t eNotImplemented = MakeResult(0x80000043);
inline constexpr result_t eBufferTooSmall = MakeResult(0x80000044);
inline constexpr result_t eAccessDenied = MakeResult(0x80000045);
inline constexpr result_t eInvalidArgument = MakeResult(0x80000046);
inline constexpr result_t eNotMatched = MakeResult(0x8000004A);
inline constexpr result_t eUnspecified = MakeResult(0x8000004B);
inline constexpr result_t eNotFound = MakeResult(0x8000004C);
inline constexpr result_t eFound = MakeResult(0x8000004D);
inline constexpr result_t eLocked = MakeResult(0x8000004F);
inline constexpr result_t eNotLocked = MakeResult(0x80000050);
inline constexpr result_t eOperationCancelled = MakeResult(0x80000051);
inline constexpr result_t eMethodNotFound = MakeResult(0x80000057);
inline constexpr result_t eStackIsEmpty = MakeResult(0x80000058);
inline constexpr result_t eMediaError = MakeResult(0x80000059);
inline constexpr result_t eInvalidSignature = MakeResult(0x8000005A);
inline constexpr result_t eInvalidVersion = MakeResult(0x8000005B);
inline constexpr result_t eInvalidSize = MakeResult(0x8000005C);
inline constexpr result_t eInvalidType = MakeResult(0x8000005D);
inline constexpr result_t eInvalidIndex = MakeResult(0x8000005E);
inline constexpr result_t eOutOfSpace = MakeResult(0x80000062);
inline constexpr result_t eNotReady = MakeResult(0x80000063);
inline constexpr result_t eLessThan = MakeResult(0x80000064);
inline constexpr result_t eMoreThan = MakeResult(0x80000065);
inline constexpr result_t eProhibited = MakeResult(0x80000066);
inline constexpr result_t eAlreadyDone = MakeResult(0x80000067);
inline constexpr result_t eNeedReboot = MakeResult(0x80000068);
inline constexpr result_t eBasesCorrupted = MakeResult(0x80000069);
inline constexpr result_t eInvalidState = MakeResult(0x8000006A);
inline constexpr result_t eNotInitialized = MakeResult(0x8000006B);
inline constexpr result_t eInsufficientResources = MakeResult(0x8000006C);
inline constexpr result_t eInvalidResult = MakeResult(0x80000071);
inline constexpr result_t eUnknownException = MakeResult(0x80000072);
inline constexpr result_t eMetaInfoNotFound = MakeResult(0x80000076);
inline constexpr result_t eNumericalOverflow = MakeResult(0x80000077);
inline constexpr result_t eClassNotFound = MakeResult(0x80000100);
inline constexpr result_t eSettingsRequired = MakeResult(0x80000101);
inline constexpr result_t eUnexpectedSettings = MakeResult(0x80000102);
inline constexpr result_t eWrongSettingsType = MakeResult(0x80000103);
inline constexpr result_t eWrongSettingsRevision = MakeResult(0x80000104);
inline constexpr result_t eSettingsNotFound = MakeResult(0x80000105);
inline constexpr result_t eObjectIsUntrusted = MakeResult(0x80000106);
inline constexpr result_t ePropertyNotFound = MakeResult(0x80000180);
inline constexpr result_t eOperationTimeout = MakeResult(0x80000221);

// Platform group (facility 1).
inline constexpr result_t ePlatformUnspecified = MakeResult(0x80010100);
inline constexpr result_t eInvalidHandle = MakeResult(0x80010101);
inline constexpr result_t eFileNotFound = MakeResult(0x80010102);
inline constexpr result_t ePathNotFound = MakeResult(0x80010103);
inline constexpr result_t eSharingViolation = MakeResult(0x80010104);
inline constexpr result_t eAlreadyExists = MakeResult(0x80010105);
inline constexpr result_t eWaitAbandoned = MakeResult(0x80010106);
inline constexpr result_t eSymbolNotFound = MakeResult(0x80010107);
inline constexpr result_t eSxsIncorrect = MakeResult(0x80010108);
inline constexpr result_t eInvalidPathName = MakeResult(0x80010109);
inline constexpr result_t eAnonymousTokenLevel = MakeResult(0x80010110);
inline constexpr result_t eInvalidPassword = MakeResult(0x80010111);
inline constexpr result_t eModuleNotFound = MakeResult(0x80010112);
inline constexpr result_t eBadImageSignature = MakeResult(0x80010113);
inline constexpr result_t eCloudFileRequestAborted = MakeResult(0x80010114);
inline constexpr result_t eMemoryMappingFailed = MakeResult(0x80010115);

}  // namespace uvo

#define UVO_SUCCEEDED(code) (static_cast<::uvo::result_t>(code) >= 0)
#define UVO_FAILED(code) (static_cast<::uvo::result_t>(code) < 0)
