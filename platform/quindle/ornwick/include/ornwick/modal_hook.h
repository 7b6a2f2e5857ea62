// What a host does inside a dialog's modal run. The base GUI has no window loop: a run that no
// test action ends calls the hook a host set, which acts in the user's place (through the
// automation server, say) and answers how the run ends. A host that does not link the module
// finds the setter by its export name in the loaded module.
#pragma once

#include <quindle/types.h>

class CDialogItem;

namespace ornwick {

// How a modal run ends: the dialog's end-dialog result.
inline constexpr tDWORD kModalNoResult = 0;
inline constexpr tDWORD kModalOk = 1;
inline constexpr tDWORD kModalCancel = 2;

struct ModalRun {
  CDialogItem* dialog = nullptr;
  const char* dialogId = "";  // the dialog's identifier
  const char* section = "";   // the section it was made from
  // What the dialog closes with by its description (an editor's button with or without
  // "accept"); kModalNoResult when the description says nothing.
  tDWORD described = kModalNoResult;
};

// Answers the result the run ends with; kModalNoResult leaves the run without one.
using ModalHook = tDWORD (*)(void* context, const ModalRun& run);

// Sets the hook (null: none) for every later run; one hook at a time.
inline constexpr const char* kSetModalHookExport = "OrnwickSetModalHook";
using SetModalHookFunction = void (*)(ModalHook hook, void* context);

}  // namespace ornwick

extern "C" __attribute__((visibility("default"))) void OrnwickSetModalHook(ornwick::ModalHook hook, void* context);
