// Items that edit the settings field their description names, as the GUI library's controls do
// when the user (or the automation server) changes them.
#include "internal.h"

#include <ornwick/product_calls.h>
#include <ornwick/test_api.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ornwick {

namespace {

// The change record's type: a field's value changed.
constexpr tDWORD kChangeFieldValue = 0x21;

// The field an edit goes to.
struct EditTarget {
  cSerializable* bound = nullptr;  // the bound object the path starts from
  FieldPlace place;
  std::string name;  // the last part of the path
};

// The nearest bound object (the item's own first, then its parents') that has the path's field.
bool FindTarget(const ProductCalls& product, CItemBase& item, std::string_view path, EditTarget& target) {
  for (cSerializable* const object : BoundObjects(&item)) {
    if (product.findField(object, path.data(), path.size(), target.place)) {
      target.bound = object;
      target.name = std::string(path.substr(path.rfind('.') + 1));
      return true;
    }
  }
  return false;
}

// A script value of the product's, kept here.
class Value {
 public:
  explicit Value(const ProductCalls& product) : product_(product), value_(product.newValue()) {}
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() { product_.deleteValue(value_); }
  cNodeValue& operator*() const noexcept { return *value_; }

 private:
  const ProductCalls& product_;
  cNodeValue* const value_;
};

// The change an edit made, as the item answers it to its sinks while it is reported.
class FieldChange final : public CDataChange {
 public:
  FieldChange(const ProductCalls& product, const EditTarget& target, const cNodeValue& value)
      : product_(product), target_(target), value_(value) {}

  tDWORD GetType() override { return kChangeFieldValue; }
  const char* GetFieldName() override { return target_.name.c_str(); }
  bool GetValue(cNodeValue& value) override {
    product_.copyValue(value, value_);
    return true;
  }
  cSerializable* GetSource() override { return target_.place.source; }
  bool IsSourceIn(CItemDataRoot* root) override { return IsBoundAtOrAbove(root, target_.bound); }
  // The stand-in knows no record kinds.
  cSerializable* FindRecord(tDWORD, tDWORD) override { return nullptr; }

 private:
  const ProductCalls& product_;
  const EditTarget& target_;
  const cNodeValue& value_;
};

// A refused edit is traced with its reason: the automation server answers a posted edit S_OK
// whatever became of it, and the trace is all its caller learns.
void RefuseEdit(CItemBase& item, const std::string& path, const char* why) {
  RecordItemCall("EditRefused", &item, nullptr, 0, 0, path);
  Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: edit of \"%s\" refused: %s", path.c_str(), why);
}

// Writes the value (or, with value null, the number) into the item's field between the sinks'
// question and their reports; an edit that cannot be made writes nothing and tells no sink.
void Edit(CItemBase& item, const cNodeValue* value, std::int64_t number) {
  std::string path;
  if (!pages::Property(item, "field", path)) return;
  const ProductCalls* const product = PublishedProductCalls();
  if (product == nullptr) {
    RefuseEdit(item, path, "the product published no calls");
    return;
  }
  EditTarget target;
  Value written(*product);
  if (!FindTarget(*product, item, path, target)) {
    RefuseEdit(item, path, "no bound object has the field");
    return;
  }
  if (!product->takeValue(target.place, value, number, *written)) {
    RefuseEdit(item, path, "the value does not fit the field's type or range");
    return;
  }

  // The sinks may remove the item while they hear of the change: its memory stays until the end.
  item.Lock();
  struct Unlock {
    CItemBase& item;
    ~Unlock() { item.Unlock(); }
  } unlock{item};
  CItemSink* const nearest = NearestSink(&item);
  if (nearest != nullptr && !sinks::OnChangingData(nearest, &item)) {
    RefuseEdit(item, path, "the page's sink refused the change");
    return;
  }
  product->writeField(target.place, *written);
  RecordItemCall("EditField", &item, target.place.source, 0, 0, path);

  FieldChange change(*product, target, *written);
  test::ItemData& data = test::DataOf(&item);
  struct Restore {
    CDataChange*& answer;
    CDataChange* before;
    ~Restore() { answer = before; }
  } restore{data.change, data.change};
  data.change = &change;
  for (CItemBase* asked = &item; asked != nullptr && item.GetDataChange() == &change; asked = asked->GetParent()) {
    if (asked->m_pSink != nullptr && sinks::OnChangedData(asked->m_pSink, &item)) break;
  }
  test::NotifyItemChanged(&item);
}

// The field the item's description names, found in its bound objects.
bool FindItemField(CItemBase& item, const ProductCalls*& product, EditTarget& target) {
  std::string path;
  product = PublishedProductCalls();
  return product != nullptr && pages::Property(item, "field", path) && FindTarget(*product, item, path, target);
}

}  // namespace

namespace edits {

void SetValue(CItemBase& item, const cNodeValue& value) { Edit(item, &value, 0); }

void SetInteger(CItemBase& item, std::int64_t value) { Edit(item, nullptr, value); }

bool GetValue(CItemBase& item, cNodeValue& value) {
  const ProductCalls* product = nullptr;
  EditTarget target;
  return FindItemField(item, product, target) && product->readField(target.place, value);
}

bool GetCheck(CItemBase& item, tDWORD& check) {
  const ProductCalls* product = nullptr;
  EditTarget target;
  return FindItemField(item, product, target) && product->readCheck(target.place, check);
}

}  // namespace edits

}  // namespace ornwick
