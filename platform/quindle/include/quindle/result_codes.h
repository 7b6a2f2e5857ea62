// The older framework's result codes, each once: X(name, code, "text"). The framework gives its codes
// no texts, so the text is the name.
#pragma once

// kErrDamaged: stored or serialized bytes that do not read as what they claim to be.
// kErrTimedOut: a task did not end within the pool's time-out.
// kErrNoSettings: a dialog asked to apply its list before it was given settings.
// kEndOfData: a read that ends at the end of the contents, a success with the count delivered.
// kErrNoSuchObject: the other answer of some modules for an object that is not there; uvo code reads
// it as not found, like kErrNotFound.

#define QUINDLE_RESULT_CODES(X)                              \
  X(kEndOfData, 0x00000041u, "kEndOfData")                   \
  X(kMerged, 0x00000048u, "kMerged")                         \
  X(kErrNotAvailable, 0x80000040u, "kErrNotAvailable")       \
  X(kErrOutOfMemory, 0x80000041u, "kErrOutOfMemory")         \
  X(kErrNotSupported, 0x80000042u, "kErrNotSupported")       \
  X(kErrNotImplemented, 0x80000043u, "kErrNotImplemented")   \
  X(kErrBufferTooSmall, 0x80000044u, "kErrBufferTooSmall")   \
  X(kErrReadOnly, 0x80000045u, "kErrReadOnly")               \
  X(kErrInvalidArgument, 0x80000046u, "kErrInvalidArgument") \
  X(kErrNotEqual, 0x8000004Au, "kErrNotEqual")               \
  X(kErrUnexpected, 0x8000004Bu, "kErrUnexpected")           \
  X(kErrEntryNotFound, 0x8000004Cu, "kErrEntryNotFound")     \
  X(kErrListReloaded, 0x80000052u, "kErrListReloaded")       \
  X(kErrMissingValue, 0x8000005Au, "kErrMissingValue")       \
  X(kErrDamaged, 0x8000005Cu, "kErrDamaged")                 \
  X(kErrBadType, 0x8000005Du, "kErrBadType")                 \
  X(kErrBadIndex, 0x8000005Eu, "kErrBadIndex")               \
  X(kErrAlreadyDone, 0x80000067u, "kErrAlreadyDone")         \
  X(kErrInvalidState, 0x8000006Au, "kErrInvalidState")       \
  X(kErrNoRoot, 0x8000006Bu, "kErrNoRoot")                   \
  X(kErrException, 0x80000072u, "kErrException")             \
  X(kErrNoTable, 0x80000100u, "kErrNoTable")                 \
  X(kErrTypeMismatch, 0x800000C0u, "kErrTypeMismatch")       \
  X(kErrWriteRefused, 0x800000C1u, "kErrWriteRefused")       \
  X(kErrNotInitialized, 0x800000C2u, "kErrNotInitialized")   \
  X(kErrNotFound, 0x800000C5u, "kErrNotFound")               \
  X(kErrNotLoaded, 0x800000C6u, "kErrNotLoaded")             \
  X(kErrTimedOut, 0x800000C7u, "kErrTimedOut")               \
  X(kErrInvalidRule, 0x800000D0u, "kErrInvalidRule")         \
  X(kErrAlreadyExists, 0x800000D1u, "kErrAlreadyExists")     \
  X(kErrNoSettings, 0x800000D2u, "kErrNoSettings")           \
  X(kErrBadRequest, 0x800000D8u, "kErrBadRequest")           \
  X(kErrCoreNotLoaded, 0x800001C1u, "kErrCoreNotLoaded")     \
  X(kErrNoCoreEntry, 0x800001C4u, "kErrNoCoreEntry")         \
  X(kErrNoSuchObject, 0x8000D002u, "kErrNoSuchObject")       \
  X(kErrFileNotFound, 0x80010102u, "kErrFileNotFound")       \
  X(kErrPathNotFound, 0x80010103u, "kErrPathNotFound")       \
  X(kErrNoTask, 0x80017005u, "kErrNoTask")                   \
  X(kErrOutOfRange, 0x80064001u, "kErrOutOfRange")           \
  X(kErrNotSigned, 0x800B0100u, "kErrNotSigned")             \
  X(kErrWrongSettingsVersion, 0x90022004u, "kErrWrongSettingsVersion")
