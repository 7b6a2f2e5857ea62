/*
 * Gives tests short ways to catch a thrown error, to build containers and values, and to turn
 * their content into text. Describe and DescribeParams call each other, so nested containers and
 * arrays end up in one string that a test can compare. The functions are templates or inline,
 * which lets several test sources include them.
 */
#pragma once
// Catching the library's errors and reading its containers in tests.

#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>

#include <component/uvo/rtl/ref.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mostrel::test {

using uvo::Ref;

// The error that `body` throws, or null when it throws none.
template <class Body>
Ref<QNERR::Error> CaughtError(Body&& body) {
  Ref<QNERR::Error> caught;
  try {
    body();
  } catch (QNERR::Error* error) {
    // Takes over the reference that came with the thrown pointer, without adding one. Exceptions
    // of other types pass through to the caller.
    caught.attach(error);
  }
  return caught;
}

inline Ref<QNPAR::Params> NewParams() {
  Ref<QNPAR::Params> params;
  QNPAR_CreateParams(params.put());
  return params;
}

// A container value holding `params`.
inline Ref<QNPAR::ParamsValue> Wrap(QNPAR::Params* params) {
  Ref<QNPAR::ParamsValue> value;
  QNPAR::CreateValue(params, value.put());
  return value;
}

inline Ref<QNPAR::Value> IntOf(std::int32_t number) {
  Ref<QNPAR::IntValue> value;
  QNPAR::CreateValue(number, value.put());
  // Builds a second Ref of the base type; the local one gives up its own reference on return.
  return Ref<QNPAR::Value>(value.get());
}

// The name has to be present and hold an int, since the result is dereferenced without a check.
inline std::int32_t IntAt(const QNPAR::Params* params, const char16_t* name) {
  Ref<QNPAR::IntValue> value;
  QNPAR::GetValue(params, name, value.put());
  return value->GetValue();
}

inline std::vector<std::u16string> NamesOf(const QNPAR::Params* params) {
  QNSTD::WstrArray names;
  params->GetNames(names);
  // The strings are copied before the array that owns them is freed.
  std::vector<std::u16string> listed(names.items, names.items + names.count);
  QNSTD_FreeArrayWSTR(names);
  return listed;
}

inline std::int32_t ErrorCodeOf(const Ref<QNERR::Error>& error) {
  // 0 stands for "nothing was thrown".
  return error ? error->GetId() : 0;
}

// Declared ahead because DescribeParams calls it and is itself called by it.
inline std::string Describe(const QNPAR::Value* value);

// A container's content as text: "p{name=<value>;...}" in the container's order.
inline std::string DescribeParams(const QNPAR::Params* params) {
  std::string text = "p{";
  for (const std::u16string& name : NamesOf(params)) {
    Ref<QNPAR::Value> item;
    params->GetValue(name.c_str(), item.put());
    // Names are narrowed unit by unit, which keeps ASCII readable but not other characters. A
    // container with a=1 becomes "p{a=i:1;}".
    text += std::string(name.begin(), name.end()) + "=" + Describe(item.get()) + ";";
  }
  return text + "}";
}

// The value's content as text, so that a copy can be compared with its original.
inline std::string Describe(const QNPAR::Value* value) {
  if (value == nullptr) return "null";
  // The type tag picks the static_cast, which checks nothing itself. The prefix keeps equal
  // numbers of different types apart: "i:1" against "l:1".
  switch (value->GetType()) {
    case QNPAR::Value::STRING_T: {
      const std::u16string text = static_cast<const QNPAR::StringValue*>(value)->GetValue();
      return "s:" + std::string(text.begin(), text.end());
    }
    case QNPAR::Value::BOOL_T:
      return "b:" + std::to_string(static_cast<const QNPAR::BoolValue*>(value)->GetValue());
    case QNPAR::Value::INT_T:
      return "i:" + std::to_string(static_cast<const QNPAR::IntValue*>(value)->GetValue());
    case QNPAR::Value::LONG_T:
      return "l:" + std::to_string(static_cast<const QNPAR::LongValue*>(value)->GetValue());
    case QNPAR::Value::DATE_TIME_T:
      return "t:" + std::to_string(static_cast<const QNPAR::DateTimeValue*>(value)->GetValue());
    case QNPAR::Value::DATE_T:
      return std::string("d:") + static_cast<const QNPAR::DateValue*>(value)->GetValue();
    case QNPAR::Value::BINARY_T: {
      const auto* binary = static_cast<const QNPAR::BinaryValue*>(value);
      const auto* bytes = static_cast<const char*>(binary->GetValue());
      // The size is passed along, so zero bytes inside the data do not cut the text short.
      return "x:" + (bytes != nullptr ? std::string(bytes, binary->GetSize()) : std::string("empty"));
    }
    case QNPAR::Value::FLOAT_T:
      return "f:" + std::to_string(static_cast<const QNPAR::FloatValue*>(value)->GetValue());
    case QNPAR::Value::DOUBLE_T:
      return "g:" + std::to_string(static_cast<const QNPAR::DoubleValue*>(value)->GetValue());
    case QNPAR::Value::PARAMS_T:
      return DescribeParams(static_cast<const QNPAR::ParamsValue*>(value)->GetValue());
    case QNPAR::Value::ARRAY_T: {
      const auto* array = static_cast<const QNPAR::ArrayValue*>(value);
      std::string text = "a[";
      // The item is borrowed without a reference, so it is not released here. Two ints give
      // "a[i:1;i:2;]".
      for (std::size_t i = 0; i < array->GetSize(); ++i) text += Describe(array->GetAtNoAddRef(i)) + ";";
      return text + "]";
    }
  }
  // Reached for a type tag that has no case above.
  return "?";
}

}  // namespace mostrel::test
