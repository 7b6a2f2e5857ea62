// Product tags in texts ("<act-pid>", ...) replaced by the GUI's own macros.
#pragma once

#include <quindle/types.h>

class cWString;

namespace plugin {

// Every occurrence of the macro by the value (an empty value removes it); a value holding the
// macro is inserted once. 0 when at least one was replaced, 0x8000004C when none.
tERROR ReplaceTextMacro(cWString& text, const cWString& macro, const cWString& value);

// When the text holds the tag and the GUI stub exists: every tag by the stub root sink's
// expansion of the GUI macro ("%ProductType%"), unless that expansion is empty.
void ReplaceWithRootMacro(cWString& text, const char16_t* tag, const char16_t* guiMacro);

// "<localization>" and "<act-local>" by the localization text, or "%Localization%" when it is
// empty; "<act-pid>" by "%ProductType%", "<act-pv>" by "%ProductVersion%".
void ExpandProductTags(cWString& text, const cWString& localization);

}  // namespace plugin
