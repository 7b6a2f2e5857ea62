/*
 * Converts between parameter containers and JSON text that keeps the type of each value. Reading
 * goes from text to a tree in ParseJson, then from the tree to a container in Reader; writing goes
 * through Writer to a tree, then through WriteJson to text. Texts, booleans, 32-bit integers and
 * arrays are plain JSON, while the other types are wrapped as {"type", "value"}, so that a long 5
 * does not come back as an int. Malformed input ends in TypedJsonError.
 */
#include "typed_json.h"

#include "text.h"

#include <component/uvo/rtl/ref.h>
#include <component/uvo/text/base64.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>
#include <vector>

namespace console {

namespace {

using uvo::Ref;
using QNPAR::Value;
namespace json = uvo::json;

[[noreturn]] void Fail(const std::string& what) {
  throw TypedJsonError(what);
}

// Keeps a shortage of memory apart from bad input: the first becomes std::bad_alloc, any other
// failure a TypedJsonError with the given text.
void Check(uvo::result_t result, const char* what) {
  if (result == uvo::eOutOfMemory) throw std::bad_alloc();
  if (UVO_FAILED(result)) Fail(what);
}

// Texts of a container hold no zero: the library's texts end at the first one.
std::u16string WideText(std::string_view utf8, const char* what) {
  std::optional<std::u16string> wide = TryUtf16(utf8);
  if (!wide) Fail(std::string(what) + " is not UTF-8");
  if (wide->find(u'\0') != std::u16string::npos) Fail(std::string(what) + " holds a zero character");
  return std::move(*wide);
}

std::string NarrowText(const char16_t* wide) {
  return Utf8(wide != nullptr ? wide : u"");
}

// RFC 8259's number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view text) noexcept {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // False when no digit was read, which is what refuses "1." and "1e".
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // A leading zero stands alone. For "012" the scan stops at index 1, and the comparison with the
  // length 3 at the end refuses it.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (i >= text.size() || text[i] < '1' || text[i] > '9' || !digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// A bare token of the tree, or null for any other node.
const json::Value* BareToken(json::Node* node) noexcept {
  json::Value* value = node != nullptr ? node->AsValue() : nullptr;
  return value != nullptr && value->quoted == 0 ? value : nullptr;
}

// The counterpart of BareToken: the text "5" passes here and the number 5 does not. A null node,
// an array or an object gives null in both.
const json::Value* QuotedText(json::Node* node) noexcept {
  json::Value* value = node != nullptr ? node->AsValue() : nullptr;
  return value != nullptr && value->quoted != 0 ? value : nullptr;
}

template <class Integer>
Integer ReadInteger(json::Node* node, const char* what) {
  const json::Value* token = BareToken(node);
  if (token == nullptr) Fail(std::string(what) + " is not a number");
  const std::string_view text = token->text.view();
  Integer value = 0;
  // "5.0" and "1e2" are numbers but not integers here, whatever their value; from_chars would stop
  // at the point or the exponent and the message would wrongly blame the range. The grammar check
  // also refuses "007", which from_chars would read as 7.
  if (text.find_first_of(".eE") != std::string_view::npos || !IsJsonNumber(text)) {
    Fail(std::string(what) + " is not an integer");
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) Fail(std::string(what) + " is out of range");
  return value;
}

template <class Real>
Real ReadReal(json::Node* node, const char* what) {
  const json::Value* token = BareToken(node);
  // The grammar is checked first because from_chars also accepts "inf" and "nan", which JSON does
  // not have.
  if (token == nullptr || !IsJsonNumber(token->text.view())) Fail(std::string(what) + " is not a number");
  const std::string_view text = token->text.view();
  Real value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The limit is that of the target type: 1e39 is out of range for a float but fits a double,
  // while 1e400 fits neither.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    Fail(std::string(what) + " is out of range");
  }
  return value;
}

template <class Real>
std::string RealText(Real value) {
  if (!std::isfinite(value)) Fail("a floating-point value is not finite");
  // Ample room: the shortest form of a double takes at most 24 characters, as in
  // -2.2250738585072014e-308.
  char buffer[64];
  // The shortest text that reads back to the same number.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) Fail("a floating-point value cannot be written");
  return std::string(buffer, end);
}

// "YYYY-MM-DDTHH:MM:SSZ", then the writer's zone offset (sign and four digits), which changes
// nothing: the time is UTC.
std::int32_t ReadTime(std::string_view text) {
  // Reads `count` digits starting at `at`. It does not check the length, so the text's size must
  // be tested before the first call.
  const auto field = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') Fail("a time is malformed");
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  // 20 characters without the zone offset, 25 with it. Every fixed index below relies on this
  // check.
  if (text.size() != 20 && text.size() != 25) Fail("a time is malformed");
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    Fail("a time is malformed");
  }
  if (text.size() == 25) {
    if (text[20] != '+' && text[20] != '-') Fail("a time is malformed");
    if (field(21, 2) > 23 || field(23, 2) > 59) Fail("a time is malformed");
  }
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0: 2024-03-05 becomes year 124, month 2, day 5.
  parts.tm_year = field(0, 4) - 1900;
  parts.tm_mon = field(5, 2) - 1;
  parts.tm_mday = field(8, 2);
  parts.tm_hour = field(11, 2);
  parts.tm_min = field(14, 2);
  parts.tm_sec = field(17, 2);
  const std::tm asked = parts;
  // The result alone cannot show a failure, since -1 is also the valid moment
  // 1969-12-31T23:59:59Z. The parts are compared instead: 2023-02-30 comes back as March 2 and is
  // refused, and so is a second of 60.
  const std::time_t seconds = timegm(&parts);
  // timegm folds impossible dates into real ones: refuse those.
  if (parts.tm_year != asked.tm_year || parts.tm_mon != asked.tm_mon || parts.tm_mday != asked.tm_mday ||
      parts.tm_hour != asked.tm_hour || parts.tm_min != asked.tm_min || parts.tm_sec != asked.tm_sec) {
    Fail("a time names no moment");
  }
  // The container keeps 32-bit seconds: 2038-01-19T03:14:07Z gives 2147483647 and is the last time
  // accepted.
  if (seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max()) {
    Fail("a time is out of range");
  }
  return static_cast<std::int32_t>(seconds);
}

// Writes the 25-character form that ReadTime accepts, with a zero offset: 0 gives
// "1970-01-01T00:00:00Z+0000".
std::string TimeText(std::int32_t seconds) {
  const std::time_t time = seconds;
  std::tm parts{};
  if (gmtime_r(&time, &parts) == nullptr) Fail("a time cannot be written");
  // Room for every int the fields could hold, so that no compiler sees a cut.
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ+0000", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buffer;
}

// Builds a container from a JSON tree by recursion: ReadObject reads each member through
// ReadValue, which calls itself for array elements and goes to ReadTyped for objects, and a
// "params" value there leads back to ReadObject. One factory serves all the levels. References are
// held in Ref, so a throw at any depth releases what was built so far.
class Reader {
 public:
  Reader() { QNPAR_CreateValuesFactory(factory_.put()); }

  // `out` is set only after the last member, so on a failure the caller's pointer is untouched.
  void ReadObject(json::Node& node, QNPAR::Params** out) {
    json::Object* object = node.AsObject();
    if (object == nullptr) Fail("a container is not a JSON object");
    Ref<QNPAR::Params> params;
    QNPAR_CreateParams(params.put());
    for (std::uint32_t i = 0; i < object->size(); ++i) {
      std::string_view name;
      json::Holder* holder = nullptr;
      Check(object->MemberAt(i, &name, &holder), "a member cannot be read");
      const std::u16string wideName = WideText(name, "a name");
      if (params->DoesExist(wideName.c_str())) Fail("a name appears twice");
      Ref<Value> value = ReadMember(*holder);
      params->AddValue(wideName.c_str(), value.get());
    }
    *out = params.detach();
  }

 private:
  Ref<Value> ReadMember(json::Holder node) {
    if (node == nullptr) Fail("a member is null");
    return ReadValue(*node);
  }

  Ref<Value> ReadValue(json::Node& node) {
    Ref<Value> value;
    if (json::Value* leaf = node.AsValue()) {
      const std::string_view text = leaf->text.view();
      if (leaf->quoted != 0) {
        Ref<QNPAR::StringValue> string;
        factory_->CreateStringValue(string.put());
        string->SetValue(WideText(text, "a text").c_str());
        value = string;
      } else if (text == "true" || text == "false") {
        Ref<QNPAR::BoolValue> boolean;
        factory_->CreateBoolValue(boolean.put());
        boolean->SetValue(text == "true");
        value = boolean;
      } else {
        Ref<QNPAR::IntValue> integer;
        factory_->CreateIntValue(integer.put());
        // A bare number has to fit 32 bits: 5000000000 is refused here and must be written
        // {"type": "long", "value": 5000000000}.
        integer->SetValue(ReadInteger<std::int32_t>(&node, "a bare number"));
        value = integer;
      }
    } else if (json::Array* array = node.AsArray()) {
      Ref<QNPAR::ArrayValue> list;
      factory_->CreateArrayValue(list.put());
      list->SetSize(array->size());
      for (std::uint32_t i = 0; i < array->size(); ++i) {
        json::Holder* slot = nullptr;
        const std::string index = std::to_string(i);
        Check(array->Find(index, &slot), "an array element cannot be read");
        // A null element is skipped without closing the gap, so the others keep their index: [1,
        // null, 3] sets places 0 and 2 of three.
        if (slot != nullptr && *slot != nullptr) list->SetAt(i, ReadValue(**slot).get());
      }
      value = list;
    } else {
      value = ReadTyped(node);
    }
    return value;
  }

  // {"type": name, "value": v}
  Ref<Value> ReadTyped(json::Node& node) {
    json::Object* object = node.AsObject();
    json::Holder* typeHolder = nullptr;
    json::Holder* valueHolder = nullptr;
    // Two members with both names found means exactly these two, in either order. A plain nested
    // object is refused too: a container inside a container has to be wrapped as "params".
    if (object == nullptr || object->size() != 2 || UVO_FAILED(object->Find("type", &typeHolder)) ||
        UVO_FAILED(object->Find("value", &valueHolder))) {
      Fail("an object value is not {\"type\", \"value\"}");
    }
    const json::Value* type = QuotedText(*typeHolder);
    if (type == nullptr) Fail("a value's type is not a text");
    const std::string_view name = type->text.view();
    // May be null. BareToken and QuotedText turn that into a refusal for the other types; "params"
    // tests it itself, before dereferencing.
    json::Node* content = *valueHolder;
    Ref<Value> value;
    if (name == "long") {
      Ref<QNPAR::LongValue> typed;
      factory_->CreateLongValue(typed.put());
      typed->SetValue(ReadInteger<std::int64_t>(content, "a long value"));
      value = typed;
    } else if (name == "datetime") {
      const json::Value* text = QuotedText(content);
      if (text == nullptr) Fail("a datetime value is not a text");
      Ref<QNPAR::DateTimeValue> typed;
      factory_->CreateDateTimeValue(typed.put());
      typed->SetValue(ReadTime(text->text.view()));
      value = typed;
    } else if (name == "date") {
      const json::Value* text = QuotedText(content);
      if (text == nullptr) Fail("a date value is not a text");
      if (text->text.view().find('\0') != std::string_view::npos) Fail("a date holds a zero character");
      Ref<QNPAR::DateValue> typed;
      factory_->CreateDateValue(typed.put());
      // The copy supplies the ending zero that SetValue's C string needs and a view does not
      // promise.
      typed->SetValue(std::string(text->text.view()).c_str());
      value = typed;
    } else if (name == "binary") {
      const json::Value* text = QuotedText(content);
      if (text == nullptr) Fail("a binary value is not a text");
      uvo::types::byte_vector_t bytes;
      // The decoder's own exception is translated, so that callers meet one type for malformed
      // input.
      try {
        bytes = uvo::text::DecodeBase64(text->text.view());
      } catch (const uvo::text::Base64Error&) {
        Fail("a binary value is not base64");
      }
      Ref<QNPAR::BinaryValue> typed;
      factory_->CreateBinaryValue(typed.put());
      typed->SetValue(bytes.data(), bytes.size());
      value = typed;
    } else if (name == "float") {
      Ref<QNPAR::FloatValue> typed;
      factory_->CreateFloatValue(typed.put());
      typed->SetValue(ReadReal<float>(content, "a float value"));
      value = typed;
    } else if (name == "double") {
      Ref<QNPAR::DoubleValue> typed;
      factory_->CreateDoubleValue(typed.put());
      typed->SetValue(ReadReal<double>(content, "a double value"));
      value = typed;
    } else if (name == "params") {
      if (content == nullptr) Fail("a params value is null");
      Ref<QNPAR::Params> nested;
      ReadObject(*content, nested.put());
      QNPAR::ParamsValue* typed = nullptr;
      QNPAR::CreateValue(nested.get(), &typed);
      // Takes over the reference that CreateValue returned, without counting another.
      value.attach(typed);
    } else {
      Fail("unknown value type \"" + std::string(name) + "\"");
    }
    return value;
  }

  Ref<QNPAR::ValuesFactory> factory_;
};

// Builds the JSON tree from a container, the reverse of Reader: WriteObject writes each member
// through WriteValue, which calls itself for arrays and goes back to WriteObject for nested
// containers.
class Writer {
 public:
  json::node_ptr_t<json::Object> WriteObject(const QNPAR::Params& params) {
    json::node_ptr_t<json::Object> object = json::NewObject();
    QNSTD::OwnedWstrArray names;
    params.GetNames(names);
    for (std::size_t i = 0; i < names.count; ++i) {
      Ref<Value> value;
      params.GetValue(names.items[i], value.put());
      // The member's place in the tree. The child is built first and then released into it, so
      // from there on the tree owns the node.
      json::Holder* holder = nullptr;
      Check(object->Insert(NarrowText(names.items[i]), &holder), "a member cannot be added");
      *holder = WriteValue(value.get()).release();
    }
    return object;
  }

 private:
  // Wraps `content` as {"type": type, "value": content}, the form ReadTyped expects, and takes
  // ownership of it.
  static json::node_ptr_t<json::Node> Typed(std::string_view type, json::node_ptr_t<json::Node> content) {
    json::node_ptr_t<json::Object> wrapper = json::NewObject();
    json::Holder* holder = nullptr;
    Check(wrapper->Insert("type", &holder), "a value cannot be written");
    *holder = json::NewValue(type, true).release();
    Check(wrapper->Insert("value", &holder), "a value cannot be written");
    *holder = content.release();
    return wrapper;
  }

  static json::node_ptr_t<json::Node> Bare(std::string_view text) { return json::NewValue(text, false); }
  static json::node_ptr_t<json::Node> Quoted(std::string_view text) { return json::NewValue(text, true); }

  // Null for an empty array element.
  json::node_ptr_t<json::Node> WriteValue(const Value* value) {
    // Becomes a JSON null, which Reader turns back into an empty place in the array.
    if (value == nullptr) return nullptr;
    switch (value->GetType()) {
      case Value::STRING_T:
        return Quoted(NarrowText(static_cast<const QNPAR::StringValue*>(value)->GetValue()));
      case Value::BOOL_T:
        return Bare(static_cast<const QNPAR::BoolValue*>(value)->GetValue() ? "true" : "false");
      case Value::INT_T:
        return Bare(std::to_string(static_cast<const QNPAR::IntValue*>(value)->GetValue()));
      case Value::LONG_T:
        // Wrapped even when the number is small: a bare 5 would be read back as an int.
        return Typed("long", Bare(std::to_string(static_cast<const QNPAR::LongValue*>(value)->GetValue())));
      case Value::DATE_TIME_T:
        return Typed("datetime", Quoted(TimeText(static_cast<const QNPAR::DateTimeValue*>(value)->GetValue())));
      case Value::DATE_T:
        return Typed("date", Quoted(static_cast<const QNPAR::DateValue*>(value)->GetValue()));
      case Value::BINARY_T: {
        const auto* binary = static_cast<const QNPAR::BinaryValue*>(value);
        const auto* bytes = static_cast<const unsigned char*>(binary->GetValue());
        // Without bytes the encoder is not called, and the value is written as an empty text.
        const uvo::types::string_t text = bytes != nullptr ? uvo::text::EncodeBase64(bytes, binary->GetSize())
                                                           : uvo::types::string_t();
        return Typed("binary", Quoted(text.view()));
      }
      case Value::FLOAT_T:
        return Typed("float", Bare(RealText(static_cast<const QNPAR::FloatValue*>(value)->GetValue())));
      case Value::DOUBLE_T:
        return Typed("double", Bare(RealText(static_cast<const QNPAR::DoubleValue*>(value)->GetValue())));
      case Value::PARAMS_T:
        // The wrapper keeps a nested container apart from a typed value, even if its own members
        // are called "type" and "value".
        return Typed("params", WriteObject(*static_cast<const QNPAR::ParamsValue*>(value)->GetValue()));
      case Value::ARRAY_T: {
        const auto* list = static_cast<const QNPAR::ArrayValue*>(value);
        json::node_ptr_t<json::Array> array = json::NewArray();
        for (std::size_t i = 0; i < list->GetSize(); ++i) {
          json::Holder* holder = nullptr;
          // Empty elements get a place as well, so the indexes and the size survive the round
          // trip.
          Check(array->Append(&holder), "an array element cannot be added");
          *holder = WriteValue(list->GetAtNoAddRef(i)).release();
        }
        return array;
      }
    }
    // Reached when the type matches no case above, since the switch has no default.
    Fail("a value has an unknown type");
  }
};

}  // namespace

json::node_ptr_t<json::Node> ParseJson(std::string_view text) {
  json::RangeSource source(text);
  json::Holder root = nullptr;
  const uvo::result_t result = json::ReadValue(source, root, 0);
  // The tree takes the root before the result is checked, so nodes read ahead of a syntax error
  // are freed when Check throws.
  json::node_ptr_t<json::Node> tree(root);
  Check(result, "the text is not JSON");
  char next = 0;
  // At the end of the text Peek answers eInvalidState; any other answer means something is left,
  // as in "{}{}".
  if (source.Peek(next) != uvo::eInvalidState) Fail("text follows the JSON value");
  // The JSON text null gives a null root. It is refused because callers such as ReadParamsJson
  // dereference the tree without a test.
  if (tree == nullptr) Fail("the text is null");
  return tree;
}

std::string WriteJson(const json::Node& tree) {
  uvo::types::string_t text;
  json::StringSink sink(text);
  // The text is collected locally and returned only after the whole tree was written, so a failure
  // never yields half a document.
  Check(tree.Write(sink, false, 0, json::WriterOptions{-1, -1, 0}), "the JSON text cannot be written");
  return std::string(text.view());
}

void ParamsFromJson(json::Node& object, QNPAR::Params** out) {
  Reader().ReadObject(object, out);
}

json::node_ptr_t<json::Object> ParamsToJson(const QNPAR::Params& params) {
  return Writer().WriteObject(params);
}

void ReadParamsJson(std::string_view text, QNPAR::Params** out) {
  json::node_ptr_t<json::Node> tree = ParseJson(text);
  ParamsFromJson(*tree, out);
}

std::string WriteParamsJson(const QNPAR::Params& params) {
  // The temporary tree lives until the end of the full expression, so it is still there while
  // WriteJson reads it.
  return WriteJson(*ParamsToJson(params));
}

}  // namespace console
