// Records the browse operators and editors exchange with the GUI library's browse dialogs: the
// object to browse for, the principals picked in a principal browser, and the callback a browse
// dialog calls back into. The meaning of most fields belongs to the GUI library's dialogs, so they
// are numbered as they lie.
#pragma once

#include <product/common/catalogue.h>

#include <ornwick/browse_callback.h>

#include <cstdint>
#include <new>

class CItemBase;

// The object a browse dialog works on. Its name arrives as narrow text in the system code page.
#define CObjectInfo_FIELDS(F)       \
  F(Value, ObjectType, tDWORD, 63)  \
  F(Value, Flags, tDWORD, 0)        \
  F(Value, Value1, tDWORD, 0)       \
  F(Value, Value2, tDWORD, 0)       \
  F(Value, Value3, tDWORD, 0)       \
  F(Text, Name, , nullptr)          \
  F(Text, Text1, , nullptr)         \
  F(Text, Text2, , nullptr)         \
  F(Text, Text3, , nullptr)         \
  F(Text, Text4, , nullptr)         \
  F(Text, Text5, , nullptr)         \
  F(Text, Text6, , nullptr)         \
  F(Text, Text7, , nullptr)         \
  F(Text, Text8, , nullptr)         \
  F(Value, LastValue, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(CObjectInfo, 0x3F300, product::catalogue::RowBase)
  // A null name leaves the name empty.
  CObjectInfo(const char* name, tDWORD flags) : Flags(flags) {
    if (name != nullptr) Name.AssignNarrow(name);
  }
};

// One picked principal: its name and its kind as the directory gives it ("User" for a user).
#define CPrincipalInfo_FIELDS(F) \
  F(Text, Name, , nullptr)       \
  F(Text, DirectoryType, , nullptr)
PRODUCT_SETTINGS_CLASS(CPrincipalInfo, 0x98CE9500, product::catalogue::RowBase)
};

#define CPrincipalsInfo_FIELDS(F) F(Vector, Principals, CPrincipalInfo, )
PRODUCT_SETTINGS_CLASS(CPrincipalsInfo, 0x5000, product::catalogue::RowBase)
};

#define TGBGUI_BROWSE_RECORDS_ROWS(ROW)           \
  ROW(CObjectInfo, product_catalogue_NoPart)      \
  ROW(CPrincipalInfo, product_catalogue_NoPart)   \
  ROW(CPrincipalsInfo, product_catalogue_NoPart)

// One request to a browse dialog and its answer. Its serializable operations are CObjectInfo's:
// the same id, and the size and the typed assignment cover only the CObjectInfo part, so the
// request's own fields never travel with a copy.
struct CBrowseObjectInfo : CObjectInfo {
  CBrowseObjectInfo(const char* section, tDWORD browseFlags, CItemBase* item, cSerializable* editedObject = nullptr,
                    CBrowseCallBack* callback = nullptr) noexcept
      : CObjectInfo(nullptr, 0),
        Item(item),
        Section(section),
        BrowseFlags(browseFlags),
        EditedObject(editedObject),
        Callback(callback) {}
  CBrowseObjectInfo(const CBrowseObjectInfo&) = delete;
  CBrowseObjectInfo& operator=(const CBrowseObjectInfo&) = delete;
  ~CBrowseObjectInfo() = default;

  // The destroy form covers the request's own fields too.
  cSerializable* Destroy(tDWORD /*flags*/ = 0) noexcept {
    void* const place = this;
    this->CBrowseObjectInfo::~CBrowseObjectInfo();  // qualified: the type is exact here
    return std::launder(static_cast<cSerializable*>(place));
  }

  CItemBase* Item = nullptr;  // where the browse starts from
  tDWORD BrowseMode = 0;
  const char* Section = nullptr;  // the dialog's section; not owned, not copied
  tDWORD BrowseFlags = 0;
  cSerializable* EditedObject = nullptr;
  cVector<tDWORD> Values;
  CBrowseCallBack* Callback = nullptr;
};

// The name under which per-user settings keep the default user: ".DEFAULT".
cWString DefaultUserName();

// The application browse: a menu of installed applications at the item's dialog ("Browse" there,
// or no menu, opens the file browse instead). True when a chosen application's path or file's
// name was handed to the output through the GUI root's text output; false with the output
// unchanged. Runs on the calling thread's GUI root.
bool BrowseForApplication(CItemBase* item, cWString& output);

// A chosen application path as the administration UI would show it: no question of the
// administration UI answers it, so the path stays as it is and the answer is false.
bool QueryGlobalServiceText(cWString& path) noexcept;

namespace tgbgui {

// The descriptors of the browse records, for the module's descriptor list.
extern const product::CatalogueNode* const g_BrowseRecords;

}  // namespace tgbgui
