// What the base GUI asks of the product it serves, where an item's work needs the product's own
// types: the calls on its sinks, the script values, texts and browse records it hands back, the
// items' property bags, and the settings field an item's description names ("field(...)"), found,
// read and written through the product's descriptors. The product publishes one table as the
// pointer value of a custom property of the root (registered with kBaseGuiPropertyFlags) before it
// makes a GUI root; without one no root is made, and a sink call asked for meanwhile is refused
// and traced.
#pragma once

#include <quindle/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CBrowseCallBack;
class CItemBase;
class CItemProps;
class CItemSink;
class cNode;
class cNodeValue;
class cWString;
struct CBrowseObjectInfo;
struct CObjectInfo;
struct CPrincipalsInfo;
struct cSerializable;

namespace ornwick {

inline constexpr const char* kProductCallsProperty = "QL_BASE_GUI_PRODUCT_PROP";

// A field as the product found it in an object.
struct FieldPlace {
  cSerializable* source = nullptr;  // the object the field belongs to: the one searched or embedded in it
  const void* field = nullptr;      // the product's record of the field
  void* address = nullptr;
};

// What a browse request asks beside its record (CBrowseObjectInfo's own fields).
struct BrowseRequest {
  CObjectInfo* record = nullptr;  // the request as the object record it answers into
  const char* section = nullptr;
  tDWORD flags = 0;
  CItemBase* item = nullptr;
  CBrowseCallBack* callback = nullptr;
};

// The texts of an object record, as objectText names them.
enum class ObjectText : tDWORD { kName = 0, kText1 = 1, kText2 = 2 };

struct ProductCalls {
  // ---- The sinks' slots ----
  void (*createSink)(CItemSink* sink, CItemBase* item, void* context);
  void (*setItem)(CItemSink* sink, CItemBase* item);
  void (*initProps)(CItemSink* sink, CItemProps* props);
  void (*onCreate)(CItemSink* sink);
  void (*onInit)(CItemSink* sink);
  void (*onInited)(CItemSink* sink);
  void (*onDestroy)(CItemSink* sink);
  void (*destroy)(CItemSink* sink);
  bool (*onClosing)(CItemSink* sink, tDWORD* reason);  // a dialog sink's
  void (*onEvent)(CItemSink* sink, tDWORD eventId, void* data);
  // A list sink's row count (its GetInfo; false when it keeps none) and the row of an index.
  bool (*listCount)(CItemSink* sink, tDWORD& count);
  void* (*listRow)(CItemSink* sink, tDWORD index);
  // A tree sink's child count of the index path (0xFFFFFFFF: no tree) and the path's row.
  tDWORD (*treeChildCount)(CItemSink* sink, const std::vector<tDWORD>& path);
  void* (*treeRowData)(CItemSink* sink, const std::vector<tDWORD>& path);
  // A list sink's set-type (slot 39) and set-value (slot 40) events: the rows' type and the data
  // reference of the vector they come from; false when the sink refuses.
  bool (*setType)(CItemSink* sink, tDWORD typeId);
  bool (*setValue)(CItemSink* sink, cNodeValue& value);
  // A command (click: event 1) on the item, heard by a sink; true when the sink took it.
  bool (*onClicked)(CItemSink* sink, CItemBase* item, std::uintptr_t point, std::uintptr_t event);
  void* (*getBinding)(CItemSink* sink, const char* name);
  void (*onTimer)(CItemSink* sink, std::uintptr_t tick);
  bool (*onChangingData)(CItemSink* sink, CItemBase* item);
  bool (*onChangedData)(CItemSink* sink, CItemBase* item);
  void (*onItemChanged)(CItemSink* sink, CItemBase* item);
  void (*destroyNode)(cNode* node);  // an item's event script

  // ---- Script values the base GUI keeps: a new empty one, its end, a copy ----
  cNodeValue* (*newValue)();
  void (*deleteValue)(cNodeValue* value);
  void (*copyValue)(cNodeValue& target, const cNodeValue& source);
  void (*clearValue)(cNodeValue& value);
  void (*setBool)(cNodeValue& value, bool truth);
  bool (*toBool)(const cNodeValue& value);
  std::int64_t (*toInt64)(const cNodeValue& value);
  void (*setText)(cNodeValue& value, const char* text, std::size_t length);

  // ---- Texts: UTF-16 out, bytes of a code page in ----
  const char16_t* (*textOf)(const cWString& text, std::size_t& length);
  tERROR (*assignText)(cWString& text, const void* bytes, tCODEPAGE codePage);

  // ---- Browse records ----
  void (*browseRequest)(CBrowseObjectInfo* request, BrowseRequest& out);
  cWString& (*objectText)(CObjectInfo& record, ObjectText which);
  void (*setObjectType)(CObjectInfo& record, tDWORD type);
  // Appends a principal (name, directory type; UTF-8); false when the vector cannot grow.
  bool (*addPrincipal)(CPrincipalsInfo& info, const char* name, const char* type);

  // ---- Item property bags, parsed with bare names as properties ----
  CItemProps* (*newProps)(const char* text);
  void (*deleteProps)(CItemProps* props);
  // The first value of the property of that name; null when there is none.
  const char* (*propText)(CItemProps& props, const char* name);

  // ---- Settings fields ----

  // The field at a dotted path in the object (through embedded objects and pointers); false when
  // it has none, `why` then a reason worth telling (a null pointer on the way) or null.
  bool (*findField)(cSerializable* object, const char* path, std::size_t length, FieldPlace& place,
                    const char** why);
  // What the field holds, as an item answers it; false for a field of a type no edit writes.
  bool (*readField)(const FieldPlace& place, cNodeValue& value);
  // The check state of a box over the field; false when the field holds no number.
  bool (*readCheck)(const FieldPlace& place, tDWORD& check);
  // What the field holds as text (a list cell's); false for a field of no value type.
  bool (*fieldText)(const FieldPlace& place, std::string& text);
  // A vector field as the data reference its list's sink binds, with the elements' type id;
  // false for a field that is no vector.
  bool (*vectorReference)(const FieldPlace& place, cNodeValue& reference, tDWORD& elementType);
  // The value set on an item (or, with value null, the number) as the field takes it, into
  // `written`; false when it does not fit the field.
  bool (*takeValue)(const FieldPlace& place, const cNodeValue* value, std::int64_t number, cNodeValue& written);
  // Writes what takeValue gave.
  void (*writeField)(const FieldPlace& place, const cNodeValue& written);

  // ---- Fields a policy enforces ----

  // The field's index in the field masks of the object it belongs to; 0xFFFFFFFF when it has none.
  tDWORD (*fieldIndex)(const FieldPlace& place);
  // The root sink's answer whether the field bound to the item (its field binding's chain) is locked
  // or mandatory by policy (slot 44).
  bool (*isFieldLocked)(CItemSink* sink, CItemBase* item);
};

}  // namespace ornwick
