#pragma once
// The management server library's parameter containers and their values. Every failure throws
// a QNERR::Error by pointer (module "QNSTD", codes in qnstd.h).
//
// Out parameters (`T** out`) receive a new reference that the caller releases; whatever the
// slot held before is overwritten, not released.

#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include <cstddef>
#include <cstdint>

namespace QNPAR {

class Params;

class Value : public QNSTD::QNBase {
 public:
  // Slot 2 (see QNSTD::QNBase).
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  enum Types : std::int32_t {
    STRING_T = 1,
    BOOL_T = 2,
    INT_T = 3,        // 32-bit
    LONG_T = 4,       // 64-bit
    DATE_TIME_T = 5,  // seconds since 1970-01-01 UTC, 32-bit
    DATE_T = 6,       // narrow text
    BINARY_T = 7,
    FLOAT_T = 8,
    DOUBLE_T = 9,
    PARAMS_T = 10,  // holds a container
    ARRAY_T = 11,   // values by index
  };

  virtual Types GetType() const = 0;
  // A deep copy: held containers and array elements are copied too.
  virtual void Clone(Value** out) const = 0;

 protected:
  ~Value() = default;
};

class StringValue : public Value {
 public:
  // Null is taken as empty text.
  virtual void SetValue(const char16_t* text) = 0;
  // Valid until the next SetValue or the value's end; never null.
  virtual const char16_t* GetValue() const = 0;

 protected:
  ~StringValue() = default;
};

class BoolValue : public Value {
 public:
  virtual void SetValue(bool value) = 0;
  virtual bool GetValue() const = 0;

 protected:
  ~BoolValue() = default;
};

class IntValue : public Value {
 public:
  virtual void SetValue(std::int32_t value) = 0;
  virtual std::int32_t GetValue() const = 0;

 protected:
  ~IntValue() = default;
};

class LongValue : public Value {
 public:
  virtual void SetValue(std::int64_t value) = 0;
  virtual std::int64_t GetValue() const = 0;

 protected:
  ~LongValue() = default;
};

class DateTimeValue : public Value {
 public:
  virtual void SetValue(std::int32_t seconds) = 0;
  virtual std::int32_t GetValue() const = 0;

 protected:
  ~DateTimeValue() = default;
};

class DateValue : public Value {
 public:
  // Null is taken as empty text.
  virtual void SetValue(const char* text) = 0;
  virtual const char* GetValue() const = 0;

 protected:
  ~DateValue() = default;
};

// Bytes and their count, as handed to CreateValue (copied).
struct binary_wrapper_t {
  const void* data = nullptr;
  std::size_t size = 0;
};

class BinaryValue : public Value {
 public:
  // Copies `size` bytes; null data is accepted only with size 0.
  virtual void SetValue(const void* data, std::size_t size) = 0;
  // Null when the value is empty.
  virtual const void* GetValue() const = 0;
  virtual std::size_t GetSize() const = 0;

 protected:
  ~BinaryValue() = default;
};

class FloatValue : public Value {
 public:
  virtual void SetValue(float value) = 0;
  virtual float GetValue() const = 0;

 protected:
  ~FloatValue() = default;
};

class DoubleValue : public Value {
 public:
  virtual void SetValue(double value) = 0;
  virtual double GetValue() const = 0;

 protected:
  ~DoubleValue() = default;
};

class ParamsValue : public Value {
 public:
  // Holds a reference to `params` (null is refused).
  virtual void SetValue(Params* params) = 0;
  // Borrowed: valid while the value holds it. Never null.
  virtual Params* GetValue() const = 0;

 protected:
  ~ParamsValue() = default;
};

class ArrayValue : public Value {
 public:
  // New elements are empty (null); elements past the new size are released.
  virtual void SetSize(std::size_t size) = 0;
  virtual std::size_t GetSize() const = 0;
  // Holds a reference to `value`; null empties the element. An index past the end throws STDE_RANGE.
  virtual void SetAt(std::size_t index, Value* value) = 0;
  // A new reference to the element (null for an empty one).
  virtual void GetAt(std::size_t index, Value** out) const = 0;
  // The element, borrowed (null for an empty one).
  virtual Value* GetAtNoAddRef(std::size_t index) const = 0;

 protected:
  ~ArrayValue() = default;
};

// A container of values under wide names, listed in the order they were first added; replacing a
// value keeps its place. Names are compared exactly (case matters).
class Params : public QNSTD::QNBase {
 public:
  // Slot 2 (see QNSTD::QNBase).
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // Adds under a new name; an existing name throws STDE_EXISTS. A null name or value throws STDE_BADPARAM.
  virtual void AddValue(const char16_t* name, Value* value) = 0;
  // Adds, or replaces the value of an existing name in its place.
  virtual void ReplaceValue(const char16_t* name, Value* value) = 0;
  // True when the name existed.
  virtual bool DeleteValue(const char16_t* name) = 0;
  // Throws STDE_NOTFOUND, with the name as parameter, when it is absent.
  virtual void GetValue(const char16_t* name, Value** out) const = 0;
  // False, and null in `out`, when the name is absent.
  virtual bool GetValueNoThrow(const char16_t* name, Value** out) const = 0;
  virtual bool DoesExist(const char16_t* name) const = 0;
  // Frees what `names` held, then fills it with every name in order.
  virtual void GetNames(QNSTD::WstrArray& names) const = 0;
  virtual std::size_t GetSize() const = 0;
  // A deep copy into a new container.
  virtual void Duplicate(Params** out) const = 0;
  // Puts a deep copy of every value of `source` here, in the source's order: a name already
  // present keeps its place, a new one is appended. A null source throws STDE_BADPARAM.
  virtual void CopyAll(const Params* source) = 0;

 protected:
  ~Params() = default;
};

// Empty values of each type; a PARAMS_T value holds a new empty container.
class ValuesFactory : public QNSTD::QNBase {
 public:
  // Slot 2 (see QNSTD::QNBase).
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // Throws STDE_BADTYPE for a type number outside 1 to 11.
  virtual void CreateValue(Value::Types type, Value** out) = 0;
  void CreateStringValue(StringValue** out) { CreateTyped(Value::STRING_T, out); }
  void CreateBoolValue(BoolValue** out) { CreateTyped(Value::BOOL_T, out); }
  void CreateIntValue(IntValue** out) { CreateTyped(Value::INT_T, out); }
  void CreateLongValue(LongValue** out) { CreateTyped(Value::LONG_T, out); }
  void CreateDateTimeValue(DateTimeValue** out) { CreateTyped(Value::DATE_TIME_T, out); }
  void CreateDateValue(DateValue** out) { CreateTyped(Value::DATE_T, out); }
  void CreateBinaryValue(BinaryValue** out) { CreateTyped(Value::BINARY_T, out); }
  void CreateFloatValue(FloatValue** out) { CreateTyped(Value::FLOAT_T, out); }
  void CreateDoubleValue(DoubleValue** out) { CreateTyped(Value::DOUBLE_T, out); }
  void CreateParamsValue(ParamsValue** out) { CreateTyped(Value::PARAMS_T, out); }
  void CreateArrayValue(ArrayValue** out) { CreateTyped(Value::ARRAY_T, out); }

 private:
  template <class T>
  void CreateTyped(Value::Types type, T** out) {
    Value* value = nullptr;
    CreateValue(type, &value);
    *out = static_cast<T*>(value);
  }

 protected:
  ~ValuesFactory() = default;
};

// The value of an existing name, of the type asked for: absent throws STDE_NOTFOUND, another
// type STDE_BADTYPE (both with the name as parameter).
void GetValue(const Params* params, const char16_t* name, Value** out);
void GetValue(const Params* params, const char16_t* name, StringValue** out);
void GetValue(const Params* params, const char16_t* name, BoolValue** out);
void GetValue(const Params* params, const char16_t* name, IntValue** out);
void GetValue(const Params* params, const char16_t* name, ParamsValue** out);

// New values set from their argument.
void CreateValue(Params* params, ParamsValue** out);  // holds `params`
void CreateValue(bool value, BoolValue** out);
void CreateValue(std::int32_t value, IntValue** out);
void CreateValue(const char16_t* text, StringValue** out);
void CreateValue(const binary_wrapper_t& data, BinaryValue** out);  // bytes copied

}  // namespace QNPAR

// Start and stop the parameter library: counted, and answer true (callers do not look).
bool QNPAR_Initialize();
bool QNPAR_Deinitialize();

void QNPAR_CreateParams(QNPAR::Params** out);
void QNPAR_CreateValuesFactory(QNPAR::ValuesFactory** out);

// Values by path: `names` is a null-terminated list of container names walked from `params`, each
// naming a PARAMS_T value; a missing container throws STDE_NOTFOUND (with the name as parameter),
// a value of another type on the way STDE_BADTYPE, a null `params` or `name` STDE_BADPARAM. A null
// `names` is the empty path.
// The value under `name` in the container reached, or null in `out` when it has none.
void QNPAR_GetValueByPath(const QNPAR::Params* params, const char16_t* const* names, const char16_t* name,
                          QNPAR::Value** out);
// Puts `value` under `name` in the container reached (added, or replaced in its place).
void QNPAR_ReplaceValueByPath(QNPAR::Params* params, const char16_t* const* names, const char16_t* name,
                              QNPAR::Value* value);
