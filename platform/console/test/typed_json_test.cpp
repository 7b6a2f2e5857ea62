/*
 * Checks the conversion between QNPAR::Params containers and their JSON text in both directions.
 * Builder fills a container through the QNPAR factories, WriteParamsJson turns it into text, and
 * Read parses text into a new container. Round trips compare the text written before and after
 * reading, so they need no equality on containers. Input outside the accepted form must end in
 * TypedJsonError.
 */
#include "typed_json.h"

#include <component/uvo/rtl/ref.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace console {
namespace {

using uvo::Ref;

// A TypedJsonError from the parser passes straight through to the caller, which the refusal test
// relies on.
Ref<QNPAR::Params> Read(std::string_view text) {
  Ref<QNPAR::Params> params;
  ReadParamsJson(text, params.put());
  return params;
}

// Holds one container and one values factory for its whole life. Put returns the builder so calls
// can be chained, and get hands out another reference to the same container, not a copy.
class Builder {
 public:
  Builder() {
    QNPAR_CreateParams(params_.put());
    QNPAR_CreateValuesFactory(factory_.put());
  }

  // Typed and type must name the same kind of value, such as IntValue with INT_T: the factory
  // creates by type, and the static_cast to Typed is unchecked.
  template <class Typed, class T>
  Builder& Put(const char16_t* name, QNPAR::Value::Types type, T value) {
    Ref<QNPAR::Value> created;
    factory_->CreateValue(type, created.put());
    static_cast<Typed*>(created.get())->SetValue(value);
    params_->ReplaceValue(name, created.get());
    return *this;
  }
  // Takes a ready-made value, for containers, arrays and binaries that the caller has to build
  // first.
  Builder& Put(const char16_t* name, QNPAR::Value* value) {
    params_->ReplaceValue(name, value);
    return *this;
  }

  QNPAR::ValuesFactory& factory() { return *factory_; }
  Ref<QNPAR::Params> get() const { return params_; }

 private:
  Ref<QNPAR::Params> params_;
  Ref<QNPAR::ValuesFactory> factory_;
};

TEST(TypedJson, EveryTypeIsWrittenInItsForm) {
  struct Case {
    const char* what;
    std::string expected;
    void (*fill)(Builder&);
  };
  using V = QNPAR::Value;
  // Boolean, 32-bit integer, string and array are written as plain JSON; the other types carry a
  // type tag. That is how -5 as an int and -5 as a long stay distinct when read back.
  const Case cases[] = {
      {"empty", "{}", [](Builder&) {}},
      {"text with escapes", R"({"t":"q\"b\\t\tn\nu\u0001é"})",
       [](Builder& b) { b.Put<QNPAR::StringValue>(u"t", V::STRING_T, u"q\"b\\t\tn\nu\u0001é"); }},
      {"boolean", R"({"b":true})", [](Builder& b) { b.Put<QNPAR::BoolValue>(u"b", V::BOOL_T, true); }},
      {"integer", R"({"i":-5})", [](Builder& b) { b.Put<QNPAR::IntValue>(u"i", V::INT_T, -5); }},
      {"long", R"({"l":{"type":"long","value":-5}})", [](Builder& b) { b.Put<QNPAR::LongValue>(u"l", V::LONG_T, -5); }},
      {"datetime", R"({"d":{"type":"datetime","value":"1970-01-01T00:00:00Z+0000"}})",
       [](Builder& b) { b.Put<QNPAR::DateTimeValue>(u"d", V::DATE_TIME_T, 0); }},
      {"date", R"({"d":{"type":"date","value":"2024-05-01"}})",
       [](Builder& b) { b.Put<QNPAR::DateValue>(u"d", V::DATE_T, "2024-05-01"); }},
      {"double", R"({"x":{"type":"double","value":0.1}})",
       [](Builder& b) { b.Put<QNPAR::DoubleValue>(u"x", V::DOUBLE_T, 0.1); }},
      {"float", R"({"x":{"type":"float","value":1.5}})",
       [](Builder& b) { b.Put<QNPAR::FloatValue>(u"x", V::FLOAT_T, 1.5f); }},
      {"name with a quote", R"({"a\"b":1})", [](Builder& b) { b.Put<QNPAR::IntValue>(u"a\"b", V::INT_T, 1); }},
      {"nested empty container", R"({"a":{"type":"params","value":{}}})",
       [](Builder& b) {
         Ref<QNPAR::Params> nested;
         QNPAR_CreateParams(nested.put());
         Ref<QNPAR::ParamsValue> value;
         QNPAR::CreateValue(nested.get(), value.put());
         b.Put(u"a", value.get());
       }},
      {"arrays, nested and with an empty element", R"({"a":[[1],[],null]})",
       [](Builder& b) {
         Ref<QNPAR::ArrayValue> outer, inner, empty;
         b.factory().CreateArrayValue(outer.put());
         b.factory().CreateArrayValue(inner.put());
         b.factory().CreateArrayValue(empty.put());
         Ref<QNPAR::IntValue> one;
         QNPAR::CreateValue(std::int32_t{1}, one.put());
         inner->SetSize(1);
         inner->SetAt(0, one.get());
         // Three slots but only two are filled; the untouched third is the one expected as null,
         // while the empty array at index 1 is written as [].
         outer->SetSize(3);
         outer->SetAt(0, inner.get());
         outer->SetAt(1, empty.get());
         b.Put(u"a", outer.get());
       }},
  };
  for (const Case& c : cases) {
    Builder builder;
    c.fill(builder);
    const std::string text = WriteParamsJson(*builder.get());
    // Equal text also shows that the types survived, since a long read back as an int would lose
    // its tag.
    EXPECT_EQ(c.expected, text) << c.what;
    // What is written reads back to the same container.
    EXPECT_EQ(text, WriteParamsJson(*Read(text))) << c.what;
  }
}

TEST(TypedJson, BinaryValuesInBase64) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The lengths cover every remainder modulo three: one byte over needs two padding signs, two
  // bytes over need one, and three bytes need none.
  for (const Case& c : {Case{"", ""}, Case{"a", "YQ=="}, Case{"ab", "YWI="}, Case{"abc", "YWJj"}}) {
    Builder builder;
    Ref<QNPAR::BinaryValue> value;
    QNPAR::CreateValue(QNPAR::binary_wrapper_t{c.bytes.data(), c.bytes.size()}, value.put());
    builder.Put(u"b", value.get());
    const std::string text = WriteParamsJson(*builder.get());
    EXPECT_EQ(R"({"b":{"type":"binary","value":")" + c.text + "\"}}", text);
    Ref<QNPAR::Value> read;
    Read(text)->GetValue(u"b", read.put());
    // Must stop the test on a mismatch, because the cast below is valid only for a binary value.
    ASSERT_EQ(QNPAR::Value::BINARY_T, read->GetType());
    const auto* binary = static_cast<QNPAR::BinaryValue*>(read.get());
    EXPECT_EQ(c.bytes, std::string(static_cast<const char*>(binary->GetValue()), binary->GetSize()));
  }
}

TEST(TypedJson, ExtremesReadBackExactly) {
  using V = QNPAR::Value;
  Builder builder;
  // Limits of each numeric type, where a detour through a narrower type or too few digits would
  // change the value. The last entry lies outside the basic plane, so it is two UTF-16 units that
  // must be joined into one character in the text.
  builder.Put<QNPAR::IntValue>(u"imin", V::INT_T, std::numeric_limits<std::int32_t>::min())
      .Put<QNPAR::LongValue>(u"lmin", V::LONG_T, std::numeric_limits<std::int64_t>::min())
      .Put<QNPAR::LongValue>(u"lmax", V::LONG_T, std::numeric_limits<std::int64_t>::max())
      .Put<QNPAR::DateTimeValue>(u"tmin", V::DATE_TIME_T, std::numeric_limits<std::int32_t>::min())
      .Put<QNPAR::DateTimeValue>(u"tmax", V::DATE_TIME_T, std::numeric_limits<std::int32_t>::max())
      .Put<QNPAR::FloatValue>(u"fsub", V::FLOAT_T, std::numeric_limits<float>::denorm_min())
      .Put<QNPAR::FloatValue>(u"fmax", V::FLOAT_T, std::numeric_limits<float>::max())
      .Put<QNPAR::DoubleValue>(u"dmin", V::DOUBLE_T, -std::numeric_limits<double>::min())
      .Put<QNPAR::DoubleValue>(u"e", V::DOUBLE_T, 2.718281828459045)
      .Put<QNPAR::StringValue>(u"pair", V::STRING_T, u"\U0001F600");
  const std::string text = WriteParamsJson(*builder.get());
  // Date-times are 32-bit seconds from 1970, so the minimum, -2147483648, falls in December 1901
  // and the maximum in January 2038.
  EXPECT_NE(std::string::npos, text.find(R"("tmin":{"type":"datetime","value":"1901-12-13T20:45:52Z+0000"})"));
  EXPECT_NE(std::string::npos, text.find(R"("tmax":{"type":"datetime","value":"2038-01-19T03:14:07Z+0000"})"));
  EXPECT_EQ(text, WriteParamsJson(*Read(text)));
}

TEST(TypedJson, ReadsMembersInOrderWithBlanksAndAnyOffset) {
  // Here value comes before type, so the reader cannot depend on their order.
  const auto params = Read(
      " { \"z\" : { \"value\" : 7 , \"type\" : \"long\" } , \"a\" : [ \"x\" ] , \"m\" : false ,"
      " \"t\" : {\"type\":\"datetime\",\"value\":\"2024-05-01T10:20:30Z+0300\"} } \n");
  // Members keep their input order, z before a. The offset is accepted but not applied: 10:20:30
  // with +0300 stays 10:20:30 and is written with +0000.
  EXPECT_EQ(R"({"z":{"type":"long","value":7},"a":["x"],"m":false,)"
            R"("t":{"type":"datetime","value":"2024-05-01T10:20:30Z+0000"}})",
            WriteParamsJson(*params));
  // The offset may also be left out after the Z.
  EXPECT_EQ(R"({"a":{"type":"datetime","value":"2024-05-01T10:20:30Z+0000"}})",
            WriteParamsJson(*Read(R"({"a":{"type":"datetime","value":"2024-05-01T10:20:30Z"}})")));
}

TEST(TypedJson, RefusesWhatIsNotTheTypedForm) {
  // Several entries sit just past a limit: 2147483648 is one above the largest int,
  // 9223372036854775808 one above the largest long, and the year 2100 is beyond 32-bit seconds.
  // 1e50 fits a double but not a float, and 1e999 fits neither. A null is refused as a member,
  // although an array element may be null.
  const char* const inputs[] = {
      "",
      "[]",
      "\"text\"",
      "null",
      R"({"a":1} x)",
      R"({"a":null})",
      R"({"a":1.5})",
      R"({"a":01})",
      R"({"a":2147483648})",
      R"({"a":tru})",
      R"({"a":{"b":1}})",
      R"({"a":1,"a":2})",
      R"({"a\u0000":1})",
      R"({"a":"x\u0000y"})",
      R"({"a":{"type":"long","value":"1"}})",
      R"({"a":{"type":"long","value":9223372036854775808}})",
      R"({"a":{"type":"long"}})",
      R"({"a":{"type":"long","value":1,"x":2}})",
      R"({"a":{"type":"other","value":1}})",
      R"({"a":{"type":1,"value":1}})",
      R"({"a":{"type":"datetime","value":"1970-02-30T00:00:00Z"}})",
      R"({"a":{"type":"datetime","value":"2100-01-01T00:00:00Z"}})",
      R"({"a":{"type":"datetime","value":"1970-01-01 00:00:00Z"}})",
      R"({"a":{"type":"datetime","value":"1970-01-01T00:00:00Z+03"}})",
      R"({"a":{"type":"date","value":5}})",
      R"({"a":{"type":"binary","value":"abc"}})",
      R"({"a":{"type":"float","value":1e50}})",
      R"({"a":{"type":"double","value":1e999}})",
      R"({"a":{"type":"double","value":"1"}})",
      R"({"a":{"type":"double","value":.5}})",
      R"({"a":{"type":"params","value":[]}})",
      R"({"a":{"type":"params","value":null}})",
      "{\"a\":\"\xff\"}",
  };
  for (const char* input : inputs) {
    EXPECT_THROW(Read(input), TypedJsonError) << input;
  }
}

}  // namespace
}  // namespace console
