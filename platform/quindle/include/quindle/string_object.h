// The string object (interface 100 of plug-in 0): one UTF-16 text, read and written in code pages.
// Ranges are 0xFFFF (the whole text); sizes count the terminator; a short buffer gives 0x80000044
// with the size needed.
#pragma once

#include <quindle/types.h>

namespace quindle {
inline constexpr tIID kIidString = 100;
inline constexpr tPID kPidString = 0;
inline constexpr tDWORD kStringWholeRange = 0xFFFF;
}  // namespace quindle

#define QL_STRING_UNUSED_SLOTS(X) X(1) X(3) X(4) X(6) X(7) X(8) X(9) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21)

#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;
class IQuindleString {
 public:
  // 0: Sets the text property `id` of `target` to the text; *size gets the bytes it stored.
  virtual tERROR CopyToProperty(tDWORD* size, tDWORD range, hOBJECT target, tPROPID id) = 0;
  QL_UNUSED_SLOT(1)
  // 2: The text with its terminator in a code page.
  virtual tERROR ExportText(tDWORD* size, tDWORD range, void* buffer, tDWORD bufferSize, tCODEPAGE codePage,
                            tDWORD flags) = 0;
  QL_UNUSED_SLOT(3)
  QL_UNUSED_SLOT(4)
  // 5: Replaces the text (bytes 0: up to the terminator); *size gets the bytes read with the terminator.
  virtual tERROR ImportText(tDWORD* size, const void* text, tDWORD bytes, tCODEPAGE codePage, tDWORD flags) = 0;
  QL_UNUSED_SLOT(6) QL_UNUSED_SLOT(7) QL_UNUSED_SLOT(8) QL_UNUSED_SLOT(9)
  // 10: The bytes the text takes with its terminator in a code page.
  virtual tERROR ByteSize(tDWORD* size, tDWORD range, tCODEPAGE codePage, tDWORD flags) = 0;
  QL_UNUSED_SLOT(11) QL_UNUSED_SLOT(12) QL_UNUSED_SLOT(13) QL_UNUSED_SLOT(14) QL_UNUSED_SLOT(15)
  QL_UNUSED_SLOT(16) QL_UNUSED_SLOT(17) QL_UNUSED_SLOT(18) QL_UNUSED_SLOT(19) QL_UNUSED_SLOT(20) QL_UNUSED_SLOT(21)

 protected:
  IQuindleString() = default;
  ~IQuindleString() = default;
  IQuindleString(const IQuindleString&) = delete;
  IQuindleString& operator=(const IQuindleString&) = delete;
};
#undef QL_UNUSED_SLOT
