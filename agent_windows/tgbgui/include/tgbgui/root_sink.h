// The root sink: the last stop of every request no other sink answers. Slots 47 to 71 follow the
// 47 of CItemSink in this order (the contract with the GUI library); the base answers are the GUI
// library's defaults.
#pragma once

#include <tgbgui/item_sink.h>

#include <product/common/wstring.h>

#include <string>

class CRootSink : public CItemSink {
 public:
  CRootSink() noexcept = default;

  virtual bool FillScanObjectView(CScanObjectView* view);           // 47: false
  virtual bool Query48();                                           // 48: false
  virtual bool Query49();                                           // 49: true
  virtual bool Query50();                                           // 50: true
  virtual bool IsTipTest();                                         // 51: false
  virtual bool IsGuiController();                                   // 52: false
  virtual tDWORD Query53();                                         // 53: 200
  virtual void Notify54(tWord first, tWord second);                 // 54
  virtual bool CryptText(cWString& text, bool encrypt);             // 55: false
  virtual bool CryptTextEx(cWString& text, bool encrypt, tWord word);  // 56: slot 55
  virtual bool IsSameCryptText(const cWString& stored, const cWString& plain);  // 57: false
  virtual bool IsSameCryptTextEx(const cWString& stored, const cWString& plain, tWord word);  // 58: slot 57
  virtual void* Query59();                                          // 59: null
  virtual void GetLocalization(std::string& out, tWord first, tWord second);  // 60
  virtual void GetHelpFile(cWString& out);                          // 61
  virtual bool Query62(tWord first, tWord second);                  // 62: true
  // 63: expands the macros of the text in place; true when it was expanded.
  virtual bool ExpandMacro(cWString& text);
  virtual bool ExpandMacroEx(cWString& text, tWord word);           // 64: slot 63
  virtual bool Query65(tWord first, tWord second);                  // 65: false
  virtual bool Query66(tWord first, tWord second);                  // 66: false
  virtual void Notify67(tWord word);                                // 67
  virtual void Notify68(tWord word);                                // 68
  virtual tERROR Request69(tWord first, tWord second);              // 69: 0x8000004b
  // 70: replaces the product's tags in a text that is about to be shown.
  virtual void LocalizeText(cWString* text, tWord first, tWord second);
  virtual void Notify71(tWord first, tWord second);                 // 71
};

namespace tgbgui {

// The product's expansion of the text's macros (the older framework's message 0x7cf3d716,
// 0x4eed86ca to the GUI stub's object, the text bound to a string object): true only when the
// handler answered exactly 1. The text holds what the handler wrote.
bool ExpandMacroThroughProduct(cWString& text);

// The macro (narrow, system code page) expanded by the root sink; empty when it was not.
cWString& ExpandRootMacro(CRootSink& sink, cWString& out, const char* macro);
// The number the expansion starts with (atol of its narrow form), expanded or not.
long ExpandRootMacroInt(CRootSink& sink, const char* macro);

}  // namespace tgbgui
