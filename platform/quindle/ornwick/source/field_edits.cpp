// Items that edit the settings field their description names, as the GUI library's controls do
// when the user (or the automation server) changes them.
#include "internal.h"

#include <ornwick/product_calls.h>
#include <ornwick/test_api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The nearest bound object (the item's own first, then its parents') that has the path's field;
// `why` tells what stopped the search in an object that had the path's start, when something did.
bool FindTarget(const ProductCalls& product, CItemBase& item, std::string_view path, EditTarget& target,
                std::string* why = nullptr) {
  for (cSerializable* const object : BoundObjects(&item)) {
    const char* reason = nullptr;
    if (product.findField(object, path.data(), path.size(), target.place, &reason)) {
      target.bound = object;
      target.name = std::string(path.substr(path.rfind('.') + 1));
      return true;
    }
    if (why != nullptr && reason != nullptr && why->empty()) *why = reason;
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
void RefuseEdit(CItemBase& item, const std::string& path, const std::string& why) {
  RecordItemCall("EditRefused", &item, nullptr, 0, 0, path);
  Trace(ModuleRoot(), kRefusalTraceLevel, "ornwick: edit of \"%s\" refused: %s", path.c_str(), why.c_str());
}

// Tells the sinks from the item up of a change the item made, while the item answers it (slot 62):
// OnChangedData until one takes it, then OnItemChanged of every one (a page's sends the console
// its page-modified message).
void ReportChange(CItemBase& item, FieldChange& change) {
  test::ItemData& data = test::DataOf(&item);
  struct Restore {
    CDataChange*& answer;
    CDataChange* before;
    ~Restore() { answer = before; }
  } restore{data.change, data.change};
  data.change = &change;
  {
    const LockedChain chain(&item);
    for (CItemBase* asked : chain.Items()) {
      if (item.GetDataChange() != &change) break;
      if (asked->m_pSink != nullptr && sinks::OnChangedData(asked->m_pSink, &item)) break;
    }
  }
  test::NotifyItemChanged(&item);
}

// Writes the value (or, with value null, the number) into the target's field between the sinks'
// question and their reports; an edit that cannot be made writes nothing and tells no sink.
void Apply(CItemBase& item, const std::string& path, const ProductCalls& product, const EditTarget& target,
           const cNodeValue* value, std::int64_t number) {
  if (std::string why; pages::IsDisabled(item, why)) {
    RefuseEdit(item, path, why);
    return;
  }
  Value written(product);
  if (!product.takeValue(target.place, value, number, *written)) {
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
  product.writeField(target.place, *written);
  RecordItemCall("EditField", &item, target.place.source, 0, 0, path);
  FieldChange change(product, target, *written);
  ReportChange(item, change);
}

void Edit(CItemBase& item, const cNodeValue* value, std::int64_t number) {
  std::string path;
  if (!pages::Property(item, "field", path)) return;
  const ProductCalls* const product = PublishedProductCalls();
  if (product == nullptr) {
    RefuseEdit(item, path, "the product published no calls");
    return;
  }
  EditTarget target;
  std::string why;
  if (!FindTarget(*product, item, path, target, &why)) {
    RefuseEdit(item, path, why.empty() ? "no bound object has the field" : why);
    return;
  }
  Apply(item, path, *product, target, value, number);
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

bool GetText(CItemBase& item, std::string& text) {
  const ProductCalls* product = nullptr;
  EditTarget target;
  return FindItemField(item, product, target) && product->fieldText(target.place, text);
}

bool GetCheck(CItemBase& item, tDWORD& check) {
  const ProductCalls* product = nullptr;
  EditTarget target;
  return FindItemField(item, product, target) && product->readCheck(target.place, check);
}

void Refuse(CItemBase& item, const std::string& path, const std::string& why) { RefuseEdit(item, path, why); }

bool IsFieldLocked(CItemBase& item) {
  const ProductCalls* product = nullptr;
  EditTarget target;
  if (!FindItemField(item, product, target)) return false;
  // Each part of the path, outermost first: a policy's masks may hold the field itself or the
  // object it is embedded in.
  std::string path;
  pages::Property(item, "field", path);
  std::vector<FieldLevel> levels;
  for (std::size_t end = path.find('.');; end = path.find('.', end + 1)) {
    FieldPlace place;
    const std::size_t length = end == std::string::npos ? path.size() : end;
    if (!product->findField(target.bound, path.data(), length, place, nullptr)) return false;
    levels.push_back({place.source, product->fieldIndex(place)});
    if (end == std::string::npos) break;
  }
  return AskFieldLocked(item, levels);
}

bool FindListVector(CItemBase& list, ListVector& vector, std::string& why, bool* unbound) {
  const ProductCalls* const product = PublishedProductCalls();
  if (product == nullptr || !pages::Property(list, "field", vector.path)) {
    why = product == nullptr ? "the product published no calls" : "its description names no field";
    return false;
  }
  EditTarget target;
  if (!FindTarget(*product, list, vector.path, target, &why)) {
    if (unbound != nullptr) *unbound = why.empty();
    if (why.empty()) why = "no bound object has the field";
    return false;
  }
  vector.bound = target.bound;
  vector.place = target.place;
  if (vector.reference.get() == nullptr || !product->vectorReference(target.place, *vector.reference.get(), vector.elementType)) {
    why = "the field is no vector";
    return false;
  }
  return true;
}

void EditRowField(CItemBase& list, cSerializable* element, const std::string& rowPath, const cNodeValue& value) {
  const ProductCalls* const product = PublishedProductCalls();
  if (product == nullptr) {
    RefuseEdit(list, rowPath, "the product published no calls");
    return;
  }
  ListVector vector;
  std::string why;
  if (!FindListVector(list, vector, why)) {
    RefuseEdit(list, rowPath, "the list's rows are not bound: " + why);
    return;
  }
  EditTarget target;
  const char* reason = nullptr;
  if (!product->findField(element, rowPath.data(), rowPath.size(), target.place, &reason)) {
    RefuseEdit(list, rowPath, reason != nullptr ? reason : "the row has no such field");
    return;
  }
  // The change is the list's field's, as the page knows it.
  target.bound = vector.bound;
  target.name = std::string(std::string_view(rowPath).substr(rowPath.rfind('.') + 1));
  Apply(list, rowPath, *product, target, &value, 0);
}

bool ReadRowField(cSerializable* element, const std::string& rowPath, cNodeValue& value, std::string& text) {
  const ProductCalls* const product = PublishedProductCalls();
  FieldPlace place;
  if (product == nullptr || element == nullptr ||
      !product->findField(element, rowPath.data(), rowPath.size(), place, nullptr)) {
    return false;
  }
  return product->readField(place, value) && product->fieldText(place, text);
}

void ReportListChange(CItemBase& list) {
  const ProductCalls* const product = PublishedProductCalls();
  ListVector vector;
  std::string why;
  if (product == nullptr || !FindListVector(list, vector, why)) return;
  EditTarget target{vector.bound, vector.place,
                    std::string(std::string_view(vector.path).substr(vector.path.rfind('.') + 1))};
  // The value of a vector's change is the list itself; sinks read the rows from the field.
  Value nothing(*product);
  list.Lock();
  struct Unlock {
    CItemBase& item;
    ~Unlock() { item.Unlock(); }
  } unlock{list};
  RecordItemCall("EditList", &list, vector.place.source, 0, 0, vector.path);
  FieldChange change(*product, target, *nothing);
  ReportChange(list, change);
}

}  // namespace edits

}  // namespace ornwick
