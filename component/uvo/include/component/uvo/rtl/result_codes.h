#pragma once
// uvo's result codes, each once and sorted by code: X(name, code, "text"). The constants of
// rtl/result.h and the texts of GetResultCodeText are both made from this list, so a code added here
// has its name and its text together. Facility 0 is the general group (with the two successes 0 and
// 1), facility 1 the platform group; the remoting group keeps its codes in its call protocol, without
// texts.

#define UVO_RESULT_CODES(X)                                                             \
  X(sOk, 0x00000000u, "No error")                                                       \
  X(sFalse, 0x00000001u, "False")                                                       \
  X(eNoInterface, 0x80000001u, "Interface not supported")                               \
  X(eUnexpected, 0x80000040u, "Unexpected")                                             \
  X(eOutOfMemory, 0x80000041u, "Out of memory")                                         \
  X(eNotSupported, 0x80000042u, "Not supported")                                        \
  X(eNotImplemented, 0x80000043u, "Not implemented")                                    \
  X(eBufferTooSmall, 0x80000044u, "Buffer too small")                                   \
  X(eAccessDenied, 0x80000045u, "Access denied")                                        \
  X(eInvalidArgument, 0x80000046u, "Invalid argument")                                  \
  X(eNotMatched, 0x8000004Au, "Not matched")                                            \
  X(eUnspecified, 0x8000004Bu, "Unspecified error")                                     \
  X(eNotFound, 0x8000004Cu, "Not found")                                                \
  X(eFound, 0x8000004Du, "Found")                                                       \
  X(eLocked, 0x8000004Fu, "Locked")                                                     \
  X(eNotLocked, 0x80000050u, "Not locked")                                              \
  X(eOperationCancelled, 0x80000051u, "Operation cancelled")                            \
  X(eMethodNotFound, 0x80000057u, "Method not found")                                   \
  X(eStackIsEmpty, 0x80000058u, "Stack is empty")                                       \
  X(eMediaError, 0x80000059u, "Media error")                                            \
  X(eInvalidSignature, 0x8000005Au, "Invalid signature")                                \
  X(eInvalidVersion, 0x8000005Bu, "Invalid version")                                    \
  X(eInvalidSize, 0x8000005Cu, "Invalid size")                                          \
  X(eInvalidType, 0x8000005Du, "Invalid type")                                          \
  X(eInvalidIndex, 0x8000005Eu, "Invalid index")                                        \
  X(eOutOfSpace, 0x80000062u, "Out of space")                                           \
  X(eNotReady, 0x80000063u, "Not ready")                                                \
  X(eLessThan, 0x80000064u, "Less than")                                                \
  X(eMoreThan, 0x80000065u, "More than")                                                \
  X(eProhibited, 0x80000066u, "Prohibited")                                             \
  X(eAlreadyDone, 0x80000067u, "Already done")                                          \
  X(eNeedReboot, 0x80000068u, "Need reboot")                                            \
  X(eBasesCorrupted, 0x80000069u, "Bases corrupted")                                    \
  X(eInvalidState, 0x8000006Au, "Invalid state")                                        \
  X(eNotInitialized, 0x8000006Bu, "Not initialized")                                    \
  X(eInsufficientResources, 0x8000006Cu, "Insufficient resources")                      \
  X(eInvalidResult, 0x80000071u, "Invalid result")                                      \
  X(eUnknownException, 0x80000072u, "Unknown exception")                                \
  X(eMetaInfoNotFound, 0x80000076u, "Meta information not found")                       \
  X(eNumericalOverflow, 0x80000077u, "Numerical type overflow")                         \
  X(eClassNotFound, 0x80000100u, "Class not found")                                     \
  X(eSettingsRequired, 0x80000101u, "Settings are required")                            \
  X(eUnexpectedSettings, 0x80000102u, "Unexpected settings")                            \
  X(eWrongSettingsType, 0x80000103u, "Wrong settings type")                             \
  X(eWrongSettingsRevision, 0x80000104u, "Wrong settings revision")                     \
  X(eSettingsNotFound, 0x80000105u, "Settings not found")                               \
  X(eObjectIsUntrusted, 0x80000106u, "Object is untrusted")                             \
  X(ePropertyNotFound, 0x80000180u, "Property not found")                               \
  X(eOperationTimeout, 0x80000221u, "Operation timeout")                                \
  X(ePlatformUnspecified, 0x80010100u, "Unspecified platform error")                    \
  X(eInvalidHandle, 0x80010101u, "Invalid handle")                                      \
  X(eFileNotFound, 0x80010102u, "File not found")                                       \
  X(ePathNotFound, 0x80010103u, "Path not found")                                       \
  X(eSharingViolation, 0x80010104u, "Sharing violation")                                \
  X(eAlreadyExists, 0x80010105u, "Already exists")                                      \
  X(eWaitAbandoned, 0x80010106u, "Wait abandoned")                                      \
  X(eSymbolNotFound, 0x80010107u, "Symbol not found")                                   \
  X(eSxsIncorrect, 0x80010108u, "Sxs is incorrect")                                     \
  X(eInvalidPathName, 0x80010109u, "Invalid path name")                                 \
  X(eAnonymousTokenLevel, 0x80010110u, "Cannot open an anonymous level security token") \
  X(eInvalidPassword, 0x80010111u, "Password is invalid")                               \
  X(eModuleNotFound, 0x80010112u, "Module not found")                                   \
  X(eBadImageSignature, 0x80010113u, "System image bad signature")                      \
  X(eCloudFileRequestAborted, 0x80010114u, "Cloud file request aborted")                \
  X(eMemoryMappingFailed, 0x80010115u, "Memory mapping failed")
