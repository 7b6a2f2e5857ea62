/*
 * Implements the typed values and the ordered, named container that holds them, with the free
 * functions that create and read them. The value classes differ in storage but share one contract:
 * a type tag, a deep Clone and out pointers checked before use. The container keeps its entries in
 * insertion order beside a name index, so the two must change together. Typed reads go through the
 * untyped read, compare the tag and only then cast. New objects pass their first reference to the
 * caller.
 */
#include <mostrel/qnpar.h>

#include "library_object.h"

#include <component/uvo/rtl/ref.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mostrel {
namespace {

using QNPAR::Value;
using uvo::Ref;

// A held value or container that may be null, copied deeply.
Ref<Value> CloneOf(const Value* value) {
  // A null input leaves the new reference null, so empty array slots stay empty when an array is
  // copied.
  Ref<Value> copy;
  if (value != nullptr) value->Clone(copy.put());
  return copy;
}

// The tag is a template parameter beside the C++ type because the type alone doesn't tell values
// apart: INT_T and DATE_TIME_T both store std::int32_t, and GetTyped relies on the tag before it
// casts.
template <class Interface, Value::Types kType, class T>
class ScalarValue final : public RefCounted<ScalarValue<Interface, kType, T>, Interface> {
 public:
  explicit ScalarValue(T value = T()) : value_(value) {}
  Value::Types GetType() const override { return kType; }
  void Clone(Value** out) const override {
    CheckOut(out);
    *out = new ScalarValue(value_);
  }
  void SetValue(T value) override { value_ = value; }
  T GetValue() const override { return value_; }

 private:
  T value_;
};

using BoolValueImpl = ScalarValue<QNPAR::BoolValue, Value::BOOL_T, bool>;
using IntValueImpl = ScalarValue<QNPAR::IntValue, Value::INT_T, std::int32_t>;
using LongValueImpl = ScalarValue<QNPAR::LongValue, Value::LONG_T, std::int64_t>;
using DateTimeValueImpl = ScalarValue<QNPAR::DateTimeValue, Value::DATE_TIME_T, std::int32_t>;
using FloatValueImpl = ScalarValue<QNPAR::FloatValue, Value::FLOAT_T, float>;
using DoubleValueImpl = ScalarValue<QNPAR::DoubleValue, Value::DOUBLE_T, double>;

// STRING_T (UTF-16) and DATE_T (narrow): text values, null read as empty.
template <class Interface, Value::Types kType, class Char>
class TextValue final : public RefCounted<TextValue<Interface, kType, Char>, Interface> {
 public:
  TextValue() = default;
  explicit TextValue(std::basic_string<Char> text) : text_(std::move(text)) {}
  Value::Types GetType() const override { return kType; }
  void Clone(Value** out) const override {
    CheckOut(out);
    *out = new TextValue(text_);
  }
  void SetValue(const Char* text) override {
    if (text == nullptr)
      text_.clear();
    else
      text_.assign(text);
  }
  const Char* GetValue() const override { return text_.c_str(); }

 private:
  std::basic_string<Char> text_;
};

using StringValueImpl = TextValue<QNPAR::StringValue, Value::STRING_T, char16_t>;
using DateValueImpl = TextValue<QNPAR::DateValue, Value::DATE_T, char>;

class BinaryValueImpl final : public RefCounted<BinaryValueImpl, QNPAR::BinaryValue> {
 public:
  BinaryValueImpl() = default;
  explicit BinaryValueImpl(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Value::Types GetType() const override { return Value::BINARY_T; }
  void Clone(Value** out) const override {
    CheckOut(out);
    *out = new BinaryValueImpl(bytes_);
  }
  void SetValue(const void* data, std::size_t size) override {
    // Null with size 0 is accepted and empties the value; null with size 4, say, raises.
    if (data == nullptr && size != 0) Raise(QNSTD::STDE_BADPARAM);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes_.assign(begin, begin + size);
  }
  const void* GetValue() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  std::size_t GetSize() const override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

class ParamsValueImpl final : public RefCounted<ParamsValueImpl, QNPAR::ParamsValue> {
 public:
  // Goes through SetValue so that a null container raises here too; params_ is therefore never
  // null in a finished object, and Clone can call through it unchecked.
  explicit ParamsValueImpl(QNPAR::Params* params) { SetValue(params); }
  Value::Types GetType() const override { return Value::PARAMS_T; }
  void Clone(Value** out) const override {
    CheckOut(out);
    Ref<QNPAR::Params> copy;
    params_->Duplicate(copy.put());
    *out = new ParamsValueImpl(copy.get());
  }
  void SetValue(QNPAR::Params* params) override {
    if (params == nullptr) Raise(QNSTD::STDE_BADPARAM);
    // Shares the container instead of copying it: a later change made through GetValue shows up
    // for whoever else holds it.
    params_.assign(params);
  }
  QNPAR::Params* GetValue() const override { return params_.get(); }

 private:
  Ref<QNPAR::Params> params_;
};

class ArrayValueImpl final : public RefCounted<ArrayValueImpl, QNPAR::ArrayValue> {
 public:
  ArrayValueImpl() = default;
  Value::Types GetType() const override { return Value::ARRAY_T; }
  void Clone(Value** out) const override {
    CheckOut(out);
    Ref<ArrayValueImpl> copy;
    // This reference releases a half-filled copy if cloning an item raises; detach hands the array
    // over only once it is complete.
    copy.attach(new ArrayValueImpl);
    copy->items_.reserve(items_.size());
    for (const Ref<Value>& item : items_) copy->items_.push_back(CloneOf(item.get()));
    *out = copy.detach();
  }
  // Growing adds null slots; shrinking from 5 to 3 releases the items at 3 and 4.
  void SetSize(std::size_t size) override { items_.resize(size); }
  std::size_t GetSize() const override { return items_.size(); }
  void SetAt(std::size_t index, Value* value) override { items_[CheckIndex(index)].assign(value); }
  void GetAt(std::size_t index, Value** out) const override {
    CheckOut(out);
    items_[CheckIndex(index)].CopyTo(out);
  }
  // Borrowed pointer: it holds only while the slot, or some other reference, keeps the item; null
  // for an unset slot.
  Value* GetAtNoAddRef(std::size_t index) const override { return items_[CheckIndex(index)].get(); }

 private:
  std::size_t CheckIndex(std::size_t index) const {
    // With three items, 0 to 2 pass and 3 raises; in an empty array no index passes.
    if (index >= items_.size()) Raise(QNSTD::STDE_RANGE);
    return index;
  }

  std::vector<Ref<Value>> items_;
};

class ParamsImpl final : public RefCounted<ParamsImpl, QNPAR::Params> {
 public:
  void AddValue(const char16_t* name, Value* value) override {
    CheckName(name);
    // Refusing null here and in ReplaceValue lets GetTyped use what it finds without a null check.
    if (value == nullptr) Raise(QNSTD::STDE_BADPARAM, name);
    if (index_.contains(std::u16string_view(name))) Raise(QNSTD::STDE_EXISTS, name);
    Append(name, Ref<Value>(value));
  }
  void ReplaceValue(const char16_t* name, Value* value) override {
    CheckName(name);
    if (value == nullptr) Raise(QNSTD::STDE_BADPARAM, name);
    const auto found = index_.find(std::u16string_view(name));
    // An existing name keeps its position, so replacing its value does not change the order
    // GetNames reports; a new name goes to the end.
    if (found != index_.end())
      entries_[found->second].value.assign(value);
    else
      Append(name, Ref<Value>(value));
  }
  bool DeleteValue(const char16_t* name) override {
    CheckName(name);
    const auto found = index_.find(std::u16string_view(name));
    if (found == index_.end()) return false;
    const std::size_t position = found->second;
    index_.erase(found);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    // The entries behind the gap moved down by one. With a, b, c at 0, 1, 2, deleting a moves b
    // and c, so their index entries go from 1 and 2 to 0 and 1.
    for (std::size_t i = position; i < entries_.size(); ++i) index_[entries_[i].name] = i;
    return true;
  }
  void GetValue(const char16_t* name, Value** out) const override {
    CheckOut(out);
    if (!GetValueNoThrow(name, out)) Raise(QNSTD::STDE_NOTFOUND, name);
  }
  // Only a missing name is reported by the result, with null in `out`; a null name still raises.
  bool GetValueNoThrow(const char16_t* name, Value** out) const override {
    CheckName(name);
    CheckOut(out);
    *out = nullptr;
    const auto found = index_.find(std::u16string_view(name));
    if (found == index_.end()) return false;
    entries_[found->second].value.CopyTo(out);
    return true;
  }
  bool DoesExist(const char16_t* name) const override {
    CheckName(name);
    return index_.contains(std::u16string_view(name));
  }
  void GetNames(QNSTD::WstrArray& names) const override {
    // Frees what the caller's array held and sets the new slots to null. If copying the third of
    // five names fails, the last three are still null and the cleanup below can free the whole
    // array.
    QNSTD_AllocArrayWSTR(entries_.size(), names);
    try {
      for (std::size_t i = 0; i < entries_.size(); ++i) names.items[i] = QNSTD_AllocWSTR(entries_[i].name.c_str());
    } catch (...) {
      QNSTD_FreeArrayWSTR(names);
      throw;
    }
  }
  std::size_t GetSize() const override { return entries_.size(); }
  void Duplicate(QNPAR::Params** out) const override {
    CheckOut(out);
    Ref<ParamsImpl> copy;
    copy.attach(new ParamsImpl);
    // Append skips the duplicate check of AddValue: names in one container are already unique, and
    // walking entries_ keeps their order.
    for (const Entry& entry : entries_) copy->Append(entry.name, CloneOf(entry.value.get()));
    *out = copy.detach();
  }
  void CopyAll(const QNPAR::Params* source) override {
    if (source == nullptr) Raise(QNSTD::STDE_BADPARAM);
    // Every copy is made before the first change: a container may copy itself, and a value
    // that fails to copy changes nothing.
    std::vector<std::pair<std::u16string, Ref<Value>>> copies;
    for (std::u16string& name : NamesOf(*source)) {
      Ref<Value> value;
      source->GetValue(name.c_str(), value.put());
      copies.emplace_back(std::move(name), CloneOf(value.get()));
    }
    for (auto& [name, value] : copies) {
      // Same placement as ReplaceValue: copying {b, c} into {a, b} gives a, b, c, with b's value
      // from the source. The name is moved only after the lookup, which views its text.
      const auto found = index_.find(std::u16string_view(name));
      if (found != index_.end())
        entries_[found->second].value = std::move(value);
      else
        Append(std::move(name), std::move(value));
    }
  }

 private:
  struct Entry {
    std::u16string name;
    Ref<Value> value;
  };

  static void CheckName(const char16_t* name) {
    if (name == nullptr) Raise(QNSTD::STDE_BADPARAM);
  }
  // The name must not be in index_ yet: emplace would keep the old position and the new entry
  // could not be reached by name. Callers look the name up first or, like Duplicate, start from an
  // empty container.
  void Append(std::u16string name, Ref<Value> value) {
    entries_.push_back(Entry{name, std::move(value)});
    try {
      index_.emplace(std::move(name), entries_.size() - 1);
    } catch (...) {
      // Undoes the push so that entries_ and index_ agree again when the index can't grow.
      entries_.pop_back();
      throw;
    }
  }

  // For each i, index_ maps entries_[i].name to i, and both hold the same number of names.
  std::vector<Entry> entries_;
  // Looked up by the caller's text as it is: no key string is made for a lookup.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view name) const noexcept { return std::hash<std::u16string_view>{}(name); }
  };
  std::unordered_map<std::u16string, std::size_t, NameHash, std::equal_to<>> index_;
};

class ValuesFactoryImpl final : public RefCounted<ValuesFactoryImpl, QNPAR::ValuesFactory> {
 public:
  void CreateValue(Value::Types type, Value** out) override {
    CheckOut(out);
    *out = MakeValue(type);
  }

 private:
  static Value* MakeValue(Value::Types type) {
    // There is no default case: a type outside the list leaves the switch and raises STDE_BADTYPE
    // at the end.
    switch (type) {
      case Value::STRING_T:
        return new StringValueImpl;
      case Value::BOOL_T:
        return new BoolValueImpl;
      case Value::INT_T:
        return new IntValueImpl;
      case Value::LONG_T:
        return new LongValueImpl;
      case Value::DATE_TIME_T:
        return new DateTimeValueImpl;
      case Value::DATE_T:
        return new DateValueImpl;
      case Value::BINARY_T:
        return new BinaryValueImpl;
      case Value::FLOAT_T:
        return new FloatValueImpl;
      case Value::DOUBLE_T:
        return new DoubleValueImpl;
      case Value::PARAMS_T: {
        // ParamsValueImpl refuses null, so a new value gets an empty container of its own and
        // keeps a reference to it after the local one is gone.
        Ref<QNPAR::Params> params;
        QNPAR_CreateParams(params.put());
        return new ParamsValueImpl(params.get());
      }
      case Value::ARRAY_T:
        return new ArrayValueImpl;
    }
    Raise(QNSTD::STDE_BADTYPE);
  }
};

template <class Typed>
void GetTyped(const QNPAR::Params* params, const char16_t* name, Value::Types type, Typed** out) {
  CheckOut(out);
  Ref<Value> value;
  QNPAR::GetValue(params, name, value.put());
  // On a mismatch the raise unwinds `value`, which drops the reference just taken, and `out` is
  // not given the object.
  if (value->GetType() != type) Raise(QNSTD::STDE_BADTYPE, name);
  *out = static_cast<Typed*>(value.detach());
}

}  // namespace

// Turns the raw name array into owned strings and frees it on both paths, normal and throwing. The
// result is a snapshot, so later changes to the container do not affect it.
std::vector<std::u16string> NamesOf(const QNPAR::Params& params) {
  QNSTD::WstrArray names;
  params.GetNames(names);
  std::vector<std::u16string> listed;
  try {
    listed.assign(names.items, names.items + names.count);
  } catch (...) {
    QNSTD_FreeArrayWSTR(names);
    throw;
  }
  QNSTD_FreeArrayWSTR(names);
  return listed;
}

}  // namespace mostrel

namespace QNPAR {

void GetValue(const Params* params, const char16_t* name, Value** out) {
  if (params == nullptr) mostrel::Raise(QNSTD::STDE_BADPARAM, name);
  params->GetValue(name, out);
}
void GetValue(const Params* params, const char16_t* name, StringValue** out) {
  mostrel::GetTyped(params, name, Value::STRING_T, out);
}
void GetValue(const Params* params, const char16_t* name, BoolValue** out) {
  mostrel::GetTyped(params, name, Value::BOOL_T, out);
}
void GetValue(const Params* params, const char16_t* name, IntValue** out) {
  mostrel::GetTyped(params, name, Value::INT_T, out);
}
void GetValue(const Params* params, const char16_t* name, ParamsValue** out) {
  mostrel::GetTyped(params, name, Value::PARAMS_T, out);
}

void CreateValue(Params* params, ParamsValue** out) {
  mostrel::CheckOut(out);
  *out = new mostrel::ParamsValueImpl(params);
}
void CreateValue(bool value, BoolValue** out) {
  mostrel::CheckOut(out);
  *out = new mostrel::BoolValueImpl(value);
}
void CreateValue(std::int32_t value, IntValue** out) {
  mostrel::CheckOut(out);
  *out = new mostrel::IntValueImpl(value);
}
void CreateValue(const char16_t* text, StringValue** out) {
  mostrel::CheckOut(out);
  *out = new mostrel::StringValueImpl(text != nullptr ? std::u16string(text) : std::u16string());
}
void CreateValue(const binary_wrapper_t& data, BinaryValue** out) {
  mostrel::CheckOut(out);
  mostrel::Ref<BinaryValue> value;
  value.attach(new mostrel::BinaryValueImpl);
  value->SetValue(data.data, data.size);
  *out = value.detach();
}

}  // namespace QNPAR

void QNPAR_CreateParams(QNPAR::Params** out) {
  mostrel::CheckOut(out);
  *out = new mostrel::ParamsImpl;
}

void QNPAR_CreateValuesFactory(QNPAR::ValuesFactory** out) {
  mostrel::CheckOut(out);
  *out = new mostrel::ValuesFactoryImpl;
}
