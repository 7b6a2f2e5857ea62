// The threats lists' helpers that other dialogs of the plug-in share.
#pragma once

#include <quindle/types.h>

class CItemBase;

// A message box of the calling thread's GUI root over the parent: the text and caption identifiers
// (no caption: null) and the style (buttons and icon as Windows has them). The button pressed (6
// yes, 7 no); 0 without a GUI root.
tDWORD ShowGuiMessageBox(CItemBase* parent, const char* textId, const char* captionId, tDWORD style);
