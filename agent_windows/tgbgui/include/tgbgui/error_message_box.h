// A failed operation shown to the user: the error record as the parameters of a message box of
// the calling thread's GUI root.
#pragma once

#include <quindle/types.h>

class CItemBase;
struct cGuiErrorInfo;

// The icon the record's code asks for: an error (negative) 0x10, 0 information 0x40, a positive
// code a warning 0x30.
tDWORD ErrorMessageIcon(tERROR code) noexcept;

// The root's message box over the parent with the text identifier and the argument; its answer.
// The root is the thread's own, made on the thread's first call (none without a GUI stub: 0).
tDWORD ShowErrorMessageBox(CItemBase* parent, cGuiErrorInfo& info, const char* textId, tDWORD argument);
