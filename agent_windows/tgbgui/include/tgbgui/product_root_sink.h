// The product's root sink: the GUI's globals, macros, help files by language, field locks of
// policies, texts protected through the crypto helper and the one integration-server connection
// sink that every "quorConnection" item shares.
#pragma once

#include <tgbgui/root_sink.h>

#include <tgbgui/gui_globals.h>

#include <span>

class CZol6RootSink;
struct cProfileEx;

namespace tgbgui {

// One operator name of the product's operator factory; a row whose node class has not landed yet
// has no creator and answers as a name outside the table.
struct OperatorRow {
  const char* name;  // exact, case-sensitive
  // Takes the arguments the node needs out of `args` (null: all missing).
  cNode* (*create)(cNode** args);
};

// One sink type name of the product's sink factory. A matching row without a creator ends the
// search without a sink.
struct SinkRow {
  const char* typeName;  // matched against the item's identifier, third name and type, in that order
  const char* itemType;  // the item type the row requires; null: any
  CItemSink* (*create)(CZol6RootSink& root, CItemBase* item, void* context);
  bool owned = true;  // the item destroys the sink
};

}  // namespace tgbgui

class CZol6RootSink : public CItemSinkT<CRootItem, CRootSink>, public cGuiGlobals {
 public:
  // The page layer's binding of the loader's product profile to the root item's tree, called with
  // the flag 1 and a zero word; set by the layer that owns the product profile. Without one,
  // nothing is bound.
  using tProfileBinding = void (*)(tDWORD flag, CRootItem* root, tDWORD word);
  static void SetProfileBinding(tProfileBinding binding) noexcept;

  // The loader's "Product" profile as the page layer keeps it (null while there is none); set by
  // that layer. Without a source there is no product profile.
  using tProductProfileSource = const cProfileEx* (*)();
  static void SetProductProfileSource(tProductProfileSource source) noexcept;

  // Makes the connection sink (argument 0); the integration-server module registers it. Without
  // one there is no connection sink.
  using tConnectionCreator = CItemSink* (*)(tDWORD argument);
  static void SetConnectionCreator(tConnectionCreator creator) noexcept;
  static tConnectionCreator ConnectionCreator() noexcept;

  // The operator and sink tables the product installs (its factories library); until then every
  // name is outside the tables.
  static void SetFactoryTables(std::span<const tgbgui::OperatorRow> operators,
                               std::span<const tgbgui::SinkRow> sinks) noexcept;

  CZol6RootSink() = default;
  // The connection sink goes first, then the globals (their objects released through the root),
  // then the item's pointer to the sink.
  ~CZol6RootSink() override;

  // "product" (exactly): the product data area of the root item's GUI root; else null.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // Binds the root item to the globals (bind-data with two zero words), then the profile binding.
  void OnCreate() override;
  // Whether the policy field the item shows is locked (the root's state bit 0x4 set) or mandatory
  // (clear): the first policy object up the item's binding chain decides; none, or a field index
  // without a bit (128 and up), answers false.
  bool IsFieldLocked(CItemBase* item) override;
  // The icon and display name of the view's object type, from the root's expressions
  // "s_ScanObjectIcon(ObjectType)" and "s_ScanObjectName(ObjectType)"; false without a root item.
  bool FillScanObjectView(CScanObjectView* view) override;
  bool IsTipTest() override;        // "%TipTest%" expands to a non-zero number
  bool IsGuiController() override;  // "%GuiController%" likewise
  // Through the GUI stub's crypto helper, in place; false (and the text as it was) without one or
  // when the helper refuses. Encrypting is mode 8, decrypting 9.
  bool CryptText(cWString& text, bool encrypt) override;
  // Whether the stored text decrypts to the plain one; false without the helper or on a failure.
  bool IsSameCryptText(const cWString& stored, const cWString& plain) override;
  // In the system code page: the localization of the product profile's child "Gui" when its
  // settings are cGuiSettings and the text is not empty, else the expansion of "%Localization%".
  void GetLocalization(std::string& out, tWord first, tWord second) override;
  // The expansion of "%HelpFile%"; a "%SkinLoc%" in it names the language folder of the file,
  // found with FindLocalizedFile (the expansion stays when none is found).
  void GetHelpFile(cWString& out) override;
  bool ExpandMacro(cWString& text) override;

  // The product's operator of that name, its request (and a miss) traced at 800 on the framework
  // tracer; null for a name outside the table. The third word is not used.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  // The sink of the first row the item's names match (with the row's item type), attached to the
  // item; an item that has a sink keeps it.
  void CreateSink(CItemBase* item, void* context) override;

  // Made on the first request; null without a creator.
  CItemSink* GetQuorConnectionSink();

 private:
  CItemSink* m_pConnection = nullptr;
};
