/*
 * Replaces product tags in a text in place, either with a value the caller supplies or with the
 * expansion of a GUI macro. A tag whose macro cannot be expanded stays in the text as it is.
 */
#include <plugin/product_macros.h>

#include <gui_runtime/gui_stub_access.h>

#include <product/common/wstring.h>

#include <string>

namespace plugin {

tERROR ReplaceTextMacro(cWString& text, const cWString& macro, const cWString& value) {
  return text.ReplaceAll(macro, value);
}

void ReplaceWithRootMacro(cWString& text, const char16_t* tag, const char16_t* guiMacro) {
  // Looking for the tag first spares the macro expansion for texts that do not contain it.
  if (text.Find(tag) == quindle::kStringNotFound || !HasGuiStub()) return;
  const std::u16string expansion = GuiStubExpandRootMacro(guiMacro);
  if (expansion.empty()) return;
  ReplaceTextMacro(text, cWString(tag), cWString(expansion.c_str()));
}

void ExpandProductTags(cWString& text, const cWString& localization) {
  constexpr const char16_t* kLocalizationTags[] = {u"<localization>", u"<act-local>"};
  // Both spellings take the caller's localization when there is one, and the GUI macro's
  // otherwise.
  for (const char16_t* tag : kLocalizationTags) {
    if (!localization.IsEmpty()) {
      ReplaceTextMacro(text, cWString(tag), localization);
    } else {
      ReplaceWithRootMacro(text, tag, u"%Localization%");
    }
  }
  ReplaceWithRootMacro(text, u"<act-pid>", u"%ProductType%");
  ReplaceWithRootMacro(text, u"<act-pv>", u"%ProductVersion%");
}

}  // namespace plugin
