// Containers written as typed JSON: each value's form, texts that stay JSON, the system string,
// and documents that the console's typed reader restores to the same container.
#include "params_to_json_converter.h"

#include "library_test_support.h"
#include "profile_adm_fixture.h"
#include "support/temp_directory.h"
#include "text.h"
#include "typed_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using mostrel::test::IntOf;
using mostrel::test::NewParams;
using mostrel::test::Ref;
using mostrel::test::Wrap;
using product::connector::helpers::WriteJsonParamsObject;
using product::connector::helpers::WriteParamsAsJsonFile;
using product::connector::helpers::WriteParamsAsJsonString;

// New values of each type, set from the argument.
template <class T>
Ref<QNPAR::Value> Typed(QNPAR::Value::Types type, const std::function<void(T&)>& set) {
  // T has to be the class that belongs to the type, since the cast below is unchecked. The factory
  // is needed only for the creation; the value is returned after the factory reference is gone.
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  Ref<QNPAR::Value> value;
  factory->CreateValue(type, value.put());
  set(*static_cast<T*>(value.get()));
  return value;
}
Ref<QNPAR::Value> Text(const char16_t* text) {
  // Only a pointer is passed on, with no length, so a zero character inside the text ends it.
  return Typed<QNPAR::StringValue>(QNPAR::Value::STRING_T, [&](auto& v) { v.SetValue(text); });
}
Ref<QNPAR::Value> Long(std::int64_t number) {
  return Typed<QNPAR::LongValue>(QNPAR::Value::LONG_T, [&](auto& v) { v.SetValue(number); });
}
Ref<QNPAR::Value> Bool(bool flag) {
  return Typed<QNPAR::BoolValue>(QNPAR::Value::BOOL_T, [&](auto& v) { v.SetValue(flag); });
}
Ref<QNPAR::Value> Double(double number) {
  return Typed<QNPAR::DoubleValue>(QNPAR::Value::DOUBLE_T, [&](auto& v) { v.SetValue(number); });
}
Ref<QNPAR::Value> Float(float number) {
  return Typed<QNPAR::FloatValue>(QNPAR::Value::FLOAT_T, [&](auto& v) { v.SetValue(number); });
}
Ref<QNPAR::Value> Time(std::int32_t seconds) {
  // The number counts seconds from the start of 1970 in UTC: 0 is written as 1970-01-01T00:00:00.
  return Typed<QNPAR::DateTimeValue>(QNPAR::Value::DATE_TIME_T, [&](auto& v) { v.SetValue(seconds); });
}
Ref<QNPAR::Value> Date(const char* text) {
  return Typed<QNPAR::DateValue>(QNPAR::Value::DATE_T, [&](auto& v) { v.SetValue(text); });
}
Ref<QNPAR::Value> Bytes(const std::string& bytes) {
  // The length goes along with the pointer, so the bytes need no terminator and an empty string
  // gives a value of size 0.
  return Typed<QNPAR::BinaryValue>(QNPAR::Value::BINARY_T, [&](auto& v) { v.SetValue(bytes.data(), bytes.size()); });
}
Ref<QNPAR::Value> Array(const std::vector<Ref<QNPAR::Value>>& elements) {
  return Typed<QNPAR::ArrayValue>(QNPAR::Value::ARRAY_T, [&](auto& v) {
    // The array gets its full size before the elements are set by index. An empty Ref passes a
    // null pointer to SetAt, which the "empty array element" case uses to get [null,3].
    v.SetSize(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) v.SetAt(i, elements[i].get());
  });
}
// Builds the container with a single member that most cases need; more members can be added to the
// result, as "ordered" does.
Ref<QNPAR::Params> With(const char16_t* name, const Ref<QNPAR::Value>& value) {
  Ref<QNPAR::Params> params = NewParams();
  params->AddValue(name, value.get());
  return params;
}

// The writer fills UTF-16 text; the conversion to UTF-8 lets the tests compare with plain string
// literals and write the result to a file as it is.
std::string Json(const QNPAR::Params& params) {
  std::u16string text;
  WriteJsonParamsObject(text, params);
  return console::Utf8(text);
}

class ParamsToJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QNPAR_Initialize();
    // The failure log outlives a single test, so it is emptied on both sides: a record from
    // elsewhere must not be counted here, nor one from here elsewhere.
    QNERR::ClearRecordedFailures();
  }
  void TearDown() override {
    QNERR::ClearRecordedFailures();
    QNPAR_Deinitialize();
  }
};

// The local zone for one test, put back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    // The text is copied into old_ at once, because the pointer from getenv may no longer be valid
    // after the setenv below.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // The C library keeps its own zone data; tzset makes it read the changed TZ at once.
    tzset();
  }
  ~ScopedZone() {
    // An empty optional means TZ was not set at all, which differs from TZ set to an empty text.
    // The first is restored by removing the variable, the second by setting it again.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would put the old zone back a second time, possibly in the middle of another test's
  // zone.
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// One container and the exact text expected for it. Both table tests build the list anew, so
// neither sees containers the other has used.
struct Case {
  const char* what;
  Ref<QNPAR::Params> params;
  const char* json;
  // Whether the typed reader restores it (null members are none of its values).
  bool readable = true;
};

// Times are written for the zone "EST5EDT".
std::vector<Case> Cases() {
  // "z" is added before "a" so that a writer that sorted its members would fail the case.
  Ref<QNPAR::Params> ordered = With(u"z", IntOf(1));
  ordered->AddValue(u"a", Text(u"x").get());
  // Integers, booleans, texts and arrays stand bare, while the other types carry a "type" beside
  // the value. A float 0.1F must come out as 0.1, not with the digits it gains when widened to
  // double. The time 1719835200 is 12:00 UTC on 1 July 2024: the digits stay UTC, and the suffix
  // is -0500 although summer time in that zone is -0400.
  return {
      {"empty container", NewParams(), "{}"},
      {"empty nested container", With(u"a", Ref<QNPAR::Value>(Wrap(NewParams().get()).get())),
       R"({"a":{"type":"params","value":{}}})"},
      {"int", With(u"v", IntOf(-5)), R"({"v":-5})"},
      {"long", With(u"v", Long(-5)), R"({"v":{"type":"long","value":-5}})"},
      {"long beyond 32 bits", With(u"v", Long(std::numeric_limits<std::int64_t>::min())),
       R"({"v":{"type":"long","value":-9223372036854775808}})"},
      {"bool", With(u"v", Bool(true)), R"({"v":true})"},
      {"double 0.1", With(u"v", Double(0.1)), R"({"v":{"type":"double","value":0.1}})"},
      {"double keeps its digits", With(u"v", Double(2.718281828)), R"({"v":{"type":"double","value":2.718281828}})"},
      {"float as a float", With(u"v", Float(0.1F)), R"({"v":{"type":"float","value":0.1}})"},
      {"array", With(u"v", Array({IntOf(1), IntOf(2)})), R"({"v":[1,2]})"},
      {"empty array", With(u"v", Array({})), R"({"v":[]})"},
      {"nested arrays", With(u"v", Array({Array({IntOf(1)}), Array({})})), R"({"v":[[1],[]]})"},
      {"base64 of one byte", With(u"v", Bytes("\x01")), R"({"v":{"type":"binary","value":"AQ=="}})"},
      {"base64 of two bytes", With(u"v", Bytes("\x01\x02")), R"({"v":{"type":"binary","value":"AQI="}})"},
      {"base64 of three bytes", With(u"v", Bytes("\x01\x02\x03")), R"({"v":{"type":"binary","value":"AQID"}})"},
      {"no bytes", With(u"v", Bytes("")), R"({"v":{"type":"binary","value":""}})"},
      {"date", With(u"v", Date("2024-05-01")), R"({"v":{"type":"date","value":"2024-05-01"}})"},
      {"time 0", With(u"v", Time(0)), R"({"v":{"type":"datetime","value":"1970-01-01T00:00:00Z-0500"}})"},
      // Summer in a zone with daylight saving: still the standard offset.
      {"summer time", With(u"v", Time(1719835200)),
       R"({"v":{"type":"datetime","value":"2024-07-01T12:00:00Z-0500"}})"},
      {"escapes", With(u"v", Text(u"q\"b\\t\tn\nr\rf\fb\b")), R"({"v":"q\"b\\t\tn\nr\rf\fb\b"})"},
      {"other control characters", With(u"v", Text(u"\u0001\u001f")), R"({"v":"\u0001\u001F"})"},
      {"non-ASCII text", With(u"v", Text(u"\u00e4\u20ac")), "{\"v\":\"\u00e4\u20ac\"}"},
      {"empty text", With(u"v", Text(u"")), R"({"v":""})"},
      {"escaped name", With(u"a\"b\\", IntOf(1)), R"({"a\"b\\":1})"},
      {"members in the container's order", ordered, R"({"z":1,"a":"x"})"},
      {"NaN", With(u"v", Double(std::nan(""))), R"({"v":{"type":"double","value":null}})", false},
      {"infinite float", With(u"v", Float(-std::numeric_limits<float>::infinity())),
       R"({"v":{"type":"float","value":null}})", false},
      {"empty array element", With(u"v", Array({Ref<QNPAR::Value>(), IntOf(3)})), R"({"v":[null,3]})"},
  };
}

TEST_F(ParamsToJsonTest, WritesEachValueInItsForm) {
  // The zone has to be in place before the writing, since the datetime texts end with the local
  // offset.
  const ScopedZone zone("EST5EDT");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Json(*c.params), c.json);
  }
}

// Every readable document is read back by the console's typed reader into a container whose
// document is the same text; the written texts are all JSON to jq.
TEST_F(ParamsToJsonTest, DocumentsReadBackToTheSameContainer) {
  const ScopedZone zone("EST5EDT");
  const uvo::test::TempDirectory temp;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::string json = Json(*c.params);
    // Every case reuses this file name. The stream below is a temporary that closes at the end of
    // its statement, so the whole document is on disk before jq opens it.
    const std::string file = temp.File("document.json");
    { std::ofstream(file, std::ios::binary) << json; }
    // jq prints the type as a JSON string, hence the quotes inside the expected text.
    EXPECT_EQ(plugin::test::Jq("type", file), "\"object\"") << json;
    // The NaN and infinity cases hold a typed null, so for them the check stops at valid JSON.
    if (!c.readable) continue;
    Ref<QNPAR::Params> read;
    // A fatal check, because "read" is dereferenced right below.
    ASSERT_NO_THROW(console::ReadParamsJson(json, read.put())) << json;
    // The documents are compared rather than the containers. Types and member order show in the
    // text, so a long read back as an int, or members in another order, would give a different
    // string.
    EXPECT_EQ(Json(*read), json);
  }
}

TEST_F(ParamsToJsonTest, TimeCarriesTheZonesStandardOffset) {
  // In a TZ text the sign counts westward: XYZ-3 lies three hours east of UTC, so the suffix is
  // +0300.
  const ScopedZone zone("XYZ-3");
  EXPECT_EQ(Json(*With(u"t", Time(0))), R"({"t":{"type":"datetime","value":"1970-01-01T00:00:00Z+0300"}})");
}

// A value of no known type, and a container value without a container, are null.
TEST_F(ParamsToJsonTest, UnknownValuesAreNull) {
  // One class serves both cases. It derives from the container value, so with PARAMS_T a cast by
  // type is valid and meets a null container; with 12 the type itself is unknown.
  class Strange : public QNPAR::ParamsValue {
   public:
    explicit Strange(std::int32_t type) : type_(type) {}
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    void DeletingDestructor(std::uint32_t) override {}
    Types GetType() const override { return static_cast<Types>(type_); }
    void Clone(Value** out) const override { *out = nullptr; }
    void SetValue(QNPAR::Params*) override {}
    QNPAR::Params* GetValue() const override { return nullptr; }

   private:
    std::int32_t type_;
  };
  // Both objects are declared before the container that refers to them, so they are destroyed
  // after it. Their constant counts keep a Release from ending them.
  Strange unknown(12);
  Strange empty(QNPAR::Value::PARAMS_T);
  Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"u", &unknown);
  params->AddValue(u"p", &empty);
  // The unknown value becomes a bare null, while the container value keeps its type and has null
  // only as its content.
  EXPECT_EQ(Json(*params), R"({"u":null,"p":{"type":"params","value":null}})");
}

TEST_F(ParamsToJsonTest, SystemStringHoldsTheDocument) {
  // The zero at the end of the text ends it, so the expected document holds just the one letter.
  Ref<QNPAR::Params> params = With(u"a", Text(u"\u00e4\u0000"));
  BSTR json = nullptr;
  // A fatal check: on failure json would still be null, and the lines below build a string from
  // it.
  ASSERT_TRUE(WriteParamsAsJsonString(params.get(), &json));
  // The length comes from the system string itself, so a wrong stored length would show up here.
  EXPECT_EQ(std::u16string(json, SysStringLen(json)), u"{\"a\":\"\u00e4\"}");
  // On success the caller owns the string and has to free it.
  SysFreeString(json);
}

// A null argument, and a library error while writing, leave the caller's string as it was; the
// error goes to the library's failure log.
TEST_F(ParamsToJsonTest, FailuresStoreNoString) {
  class Failing : public QNPAR::Value {
   public:
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    void DeletingDestructor(std::uint32_t) override {}
    // The error is thrown while the writer asks for the type, in the middle of a document.
    Types GetType() const override { QNERR_throwError("QNSTD", QNSTD::STDE_BADTYPE, __FILE__, __LINE__); }
    void Clone(Value** out) const override { *out = nullptr; }
  };
  Failing failing;
  // The failing element stands second, after a valid one and inside an array, so the error has to
  // leave nested writing and not just the first step.
  const Ref<QNPAR::Params> params = With(u"a", Array({IntOf(1), Ref<QNPAR::Value>(&failing)}));
  // A marker address that is only compared and never read or freed. Null would not do, as a writer
  // that cleared the argument would go unnoticed.
  auto* const untouched = reinterpret_cast<BSTR>(0x10);
  BSTR json = untouched;
  EXPECT_FALSE(WriteParamsAsJsonString(nullptr, &json));
  EXPECT_FALSE(WriteParamsAsJsonString(params.get(), nullptr));
  // Null arguments are answered with false alone; nothing is logged, so the records read below
  // come from the failing value.
  EXPECT_TRUE(QNERR::GetRecordedFailures().empty());
  EXPECT_FALSE(WriteParamsAsJsonString(params.get(), &json));
  EXPECT_EQ(json, untouched);
  const std::vector<QNERR::FailureRecord> failures = QNERR::GetRecordedFailures();
  // Fatal, because back() on an empty list is undefined.
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.back().level, 5);
  EXPECT_EQ(failures.back().code, QNSTD::STDE_BADTYPE);
  // The throw names this test's own file, yet the record carries the converter's name: it is the
  // entry made where the error was caught.
  EXPECT_EQ(failures.back().file, "params_to_json_converter");
  // The file form takes no arguments and answers false.
  EXPECT_FALSE(WriteParamsAsJsonFile());
}

}  // namespace
