// The product's root sink: macros, help files by language and the one integration-server
// connection sink that every "quorConnection" item shares.
#pragma once

#include <tgbgui/root_sink.h>

class CZol6RootSink : public CItemSinkT<CRootItem, CRootSink> {
 public:
  // Makes the connection sink (argument 0); the integration-server module registers it. Without
  // one there is no connection sink.
  using tConnectionCreator = CItemSink* (*)(tDWORD argument);
  static void SetConnectionCreator(tConnectionCreator creator) noexcept;

  CZol6RootSink() noexcept = default;
  // The connection sink goes with the root sink.
  ~CZol6RootSink() override;

  // "product" (exactly): the product data area of the root item's GUI root; else null.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  bool IsTipTest() override;        // "%TipTest%" expands to a non-zero number
  bool IsGuiController() override;  // "%GuiController%" likewise
  // Through the GUI stub's crypto helper, in place; false (and the text as it was) without one or
  // when the helper refuses. Encrypting is mode 8, decrypting 9.
  bool CryptText(cWString& text, bool encrypt) override;
  // Whether the stored text decrypts to the plain one; false without the helper or on a failure.
  bool IsSameCryptText(const cWString& stored, const cWString& plain) override;
  // The expansion of "%Localization%" in the system code page.
  void GetLocalization(std::string& out, tWord first, tWord second) override;
  // The expansion of "%HelpFile%"; a "%SkinLoc%" in it names the language folder of the file,
  // found with FindLocalizedFile (the expansion stays when none is found).
  void GetHelpFile(cWString& out) override;
  bool ExpandMacro(cWString& text) override;

  // Made on the first request; null without a creator.
  CItemSink* GetQuorConnectionSink();

 private:
  CItemSink* m_pConnection = nullptr;
};
