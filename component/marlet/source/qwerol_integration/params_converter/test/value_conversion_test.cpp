/*
 * Checks the conversions between framework variants and QNPAR values in both directions, then the
 * same rules on a whole record sent through the converter. Writing picks the library type from the
 * variant's kind; reading is driven by the kind the target already has, so the tests give a target
 * its kind before reading into it. A pair of types with no conversion returns false and leaves the
 * output unchanged, while text that cannot change its encoding throws std::bad_cast. In the record
 * tests, a field that fails to convert shows up as the result code of the whole call.
 */
#include "value_conversion.h"

#include "converter_fixture.h"

#include <component/uvo/serialization/descriptor_impl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>

namespace params_converter::value_test {

// A record whose fields need the conversions' edge cases.
struct Stamped {
  static constexpr std::uint32_t SerializationId = 0x7E5C0010;
  // Zero-extended into an INT_T when written, so -1 is stored as 255 and has to be cut back to 8
  // bits on reading.
  std::int8_t level = 0;
  std::int64_t big = 0;
  uvo::datetime::TimeStamp when;
};

}  // namespace params_converter::value_test

namespace uvo {
// The slot is declared before the descriptor is built from Stamped and defined after it, because
// the definition names kStamped.
UVO_SER_DECLARE_DESCRIBED(params_converter::value_test::Stamped);
}  // namespace uvo

namespace params_converter::value_test {

// A field's name is also its key in the container. EndField closes the table, so new fields go
// before it.
constexpr uvo::SerFieldDescriptor kStampedFields[] = {UVO_SER_FIELD(Stamped, level, uvo::ser::kTypeInt8),
                                                      UVO_SER_FIELD(Stamped, big, uvo::ser::kTypeInt64),
                                                      UVO_SER_FIELD(Stamped, when, uvo::ser::kTypeDateTime),
                                                      uvo::ser::EndField()};
constexpr uvo::SerObjDescriptor kStamped = uvo::ser::MakeDescriptor<Stamped>("Stamped", kStampedFields);

}  // namespace params_converter::value_test

namespace uvo {
UVO_SER_DEFINE_SLOT(params_converter::value_test::Stamped, params_converter::value_test::kStamped);
}  // namespace uvo

namespace params_converter {
namespace {

using uvo::iface_ptr_t;
using uvo::datetime::TimeStamp;
using uvo::types::variant_t;
namespace kind = uvo::types::value_kind;

// 1970-01-01 as a count of 100 ns ticks since 1601. A second is 10000000 ticks, so DATE_TIME_T
// seconds are (ticks - kEpochTicks) / 10000000.
constexpr std::uint64_t kEpochTicks = 116444736000000000ull;

class ValueConversion : public ::testing::Test {
 protected:
  ValueConversion() { QNPAR_CreateValuesFactory(factory_.put()); }

  // The library value of `value`; fails the test when there is none.
  iface_ptr_t<QNPAR::Value> ToParams(const variant_t& value) {
    iface_ptr_t<QNPAR::Value> result;
    EXPECT_TRUE(ConvertToParamsValue(value, *factory_, result));
    EXPECT_TRUE(result);
    return result;
  }

  // Takes the factory method as a member pointer, so T is deduced from its output parameter:
  // CreateIntValue yields a handle to an IntValue.
  template <class T>
  iface_ptr_t<T> Make(void (QNPAR::ValuesFactory::*create)(T**)) {
    iface_ptr_t<T> value;
    ((*factory_).*create)(value.put());
    return value;
  }
  iface_ptr_t<QNPAR::Value> Int(std::int32_t number) {
    auto value = Make(&QNPAR::ValuesFactory::CreateIntValue);
    value->SetValue(number);
    return iface_ptr_t<QNPAR::Value>(value);
  }
  iface_ptr_t<QNPAR::Value> Seconds(std::int32_t seconds) {
    auto value = Make(&QNPAR::ValuesFactory::CreateDateTimeValue);
    value->SetValue(seconds);
    return iface_ptr_t<QNPAR::Value>(value);
  }
  iface_ptr_t<QNPAR::Value> Text(const char16_t* text) {
    auto value = Make(&QNPAR::ValuesFactory::CreateStringValue);
    value->SetValue(text);
    return iface_ptr_t<QNPAR::Value>(value);
  }

  iface_ptr_t<QNPAR::ValuesFactory> factory_;
};

// The cast is unchecked, so the value's GetType() has to match T. The reference is usable only
// while a handle keeps the value alive.
template <class T>
const T& As(const iface_ptr_t<QNPAR::Value>& value) {
  return static_cast<const T&>(*value);
}

variant_t Ticks(std::uint64_t ticks) {
  variant_t value;
  value.SetDateTime(TimeStamp(ticks));
  return value;
}

TEST_F(ValueConversion, IntegersAreStoredZeroExtendedAndReadBackInTheirOwnWidth) {
  struct Case {
    const char* name;
    std::function<void(variant_t&)> set;
    std::int32_t stored;
  };
  // INT_T is a signed 32-bit number. Narrower sources are zero-extended, so int8 -1 becomes 0xFF =
  // 255 and int16 -2 becomes 0xFFFE; 32-bit sources keep their bits, so uint32 0xFFFFFFFF appears
  // as -1.
  const Case cases[] = {
      {"int8 -1", [](variant_t& v) { v.SetInt8(-1); }, 255},
      {"uint8 200", [](variant_t& v) { v.SetUInt8(200); }, 200},
      {"int16 -2", [](variant_t& v) { v.SetInt16(-2); }, 0xFFFE},
      {"uint16 0xFFFF", [](variant_t& v) { v.SetUInt16(0xFFFF); }, 0xFFFF},
      {"int32 -7", [](variant_t& v) { v.SetInt32(-7); }, -7},
      {"uint32 0xFFFFFFFF", [](variant_t& v) { v.SetUInt32(0xFFFFFFFFu); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    variant_t written;
    c.set(written);
    const iface_ptr_t<QNPAR::Value> stored = ToParams(written);
    ASSERT_EQ(stored->GetType(), QNPAR::Value::INT_T);
    EXPECT_EQ(As<QNPAR::IntValue>(stored).GetValue(), c.stored);

    variant_t read;
    // The target's kind tells the reader how many low bits to take and whether they are signed, so
    // it must equal the source's kind for a round trip.
    ASSERT_EQ(read.MakeDefault(written.GetKind()), uvo::sOk);
    ASSERT_TRUE(ConvertFromParamsValue(*stored, read));
    EXPECT_EQ(read.GetKind(), written.GetKind());
    // Widening to 64 bits follows the kind, so a lost sign would show here: a stored 255 has to
    // read back as -1 for int8.
    EXPECT_EQ(read.GetInt64(), written.GetInt64());
  }
}

TEST_F(ValueConversion, SixtyFourBitFieldsTravelAsLongOnly) {
  // The first pattern has the top bit set, so it is negative as a LONG_T; the second would lose
  // its upper half if it passed through 32 bits.
  for (const std::uint64_t bits : {0x8000000000000001ull, 0x00000001FFFFFFFFull}) {
    variant_t written;
    written.SetUInt64(bits);
    const iface_ptr_t<QNPAR::Value> stored = ToParams(written);
    ASSERT_EQ(stored->GetType(), QNPAR::Value::LONG_T);
    EXPECT_EQ(static_cast<std::uint64_t>(As<QNPAR::LongValue>(stored).GetValue()), bits);
    variant_t read;
    // Written unsigned but read signed: both kinds share LONG_T, and only the bits are kept.
    read.SetInt64(0);
    ASSERT_TRUE(ConvertFromParamsValue(*stored, read));
    EXPECT_EQ(static_cast<std::uint64_t>(*read.Get<std::int64_t>()), bits);
  }

  // An INT_T does not fill a 64-bit field, nor a LONG_T a narrower one; nothing changes.
  variant_t wideFields[2];
  wideFields[0].SetInt64(42);
  wideFields[1].SetUInt64(42);
  for (variant_t& read : wideFields) {
    EXPECT_FALSE(ConvertFromParamsValue(*Int(7), read));
    EXPECT_EQ(read.GetInt64(), 42);
  }
  variant_t narrow;
  narrow.SetInt32(5);
  variant_t longValue;
  longValue.SetInt64(9);
  EXPECT_FALSE(ConvertFromParamsValue(*ToParams(longValue), narrow));
  EXPECT_EQ(*narrow.Get<std::int32_t>(), 5);
}

TEST_F(ValueConversion, DateTimesAreSecondsSince1970) {
  struct Case {
    const char* name;
    std::uint64_t ticks;
    std::int32_t seconds;
  };
  // The division truncates toward zero: 1.5 s before 1970 gives -1, not -2. The range therefore
  // reaches up to 9999999 ticks past the outermost whole second at both ends. The not-set time
  // does not follow the division and has -1 as its fixed result.
  const Case cases[] = {
      {"1970 epoch", kEpochTicks, 0},
      {"1.5 s before 1970", kEpochTicks - 15000000, -1},
      {"0.9 s after 1970", kEpochTicks + 9000000, 0},
      {"last second DATE_TIME_T holds", kEpochTicks + 0x7FFFFFFFull * 10000000 + 9999999, 0x7FFFFFFF},
      {"first second DATE_TIME_T holds", kEpochTicks - 0x80000000ull * 10000000 - 9999999, INT32_MIN},
      {"framework not-set time", TimeStamp::kNotSet, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const iface_ptr_t<QNPAR::Value> stored = ToParams(Ticks(c.ticks));
    ASSERT_EQ(stored->GetType(), QNPAR::Value::DATE_TIME_T);
    EXPECT_EQ(As<QNPAR::DateTimeValue>(stored).GetValue(), c.seconds);
  }

  // The tick count 1 only gives the target its kind and a value that must be overwritten.
  variant_t read = Ticks(1);
  ASSERT_TRUE(ConvertFromParamsValue(*Seconds(0), read));
  EXPECT_EQ(read.GetDateTime()->Value(), kEpochTicks);
  // -1 is read as an ordinary second, so a not-set time written as -1 comes back as one second
  // before 1970, not as not set.
  ASSERT_TRUE(ConvertFromParamsValue(*Seconds(-1), read));
  EXPECT_EQ(read.GetDateTime()->Value(), kEpochTicks - 10000000);
  ASSERT_TRUE(ConvertFromParamsValue(*Seconds(INT32_MIN), read));
  EXPECT_EQ(read.GetDateTime()->Value(), kEpochTicks - 0x80000000ull * 10000000);
}

TEST_F(ValueConversion, DateTimesDateTimeTCannotHoldAreRefused) {
  // The first two lie just outside the range: they give 2147483648 and -2147483649 seconds, each
  // one step beyond a signed 32-bit number. The last shows that only the exact not-set value gets
  // special treatment, not its neighbour.
  const std::uint64_t refused[] = {
      kEpochTicks + 0x80000000ull * 10000000,                 // 2038-01-19 03:14:08
      kEpochTicks - 0x80000000ull * 10000000 - 10000000,      // a second before 1901-12-13 20:45:52
      0,                                                      // 1601
      0x7FFFFFFFFFFFFFFFull,
      0x8000000000000000ull,                                  // negative as a signed count
      TimeStamp::kNotSet - 1,
  };
  for (const std::uint64_t ticks : refused) {
    SCOPED_TRACE(ticks);
    iface_ptr_t<QNPAR::Value> result;
    EXPECT_FALSE(ConvertToParamsValue(Ticks(ticks), *factory_, result));
    EXPECT_FALSE(result);
  }
}

TEST_F(ValueConversion, KindsWithoutLibraryFormAreRefused) {
  std::int32_t field = 3;
  // values[0] is left as constructed, so a variant that was never set is covered too.
  variant_t values[6];
  values[1].SetNull();
  values[2].SetObject(nullptr);
  std::uint8_t bytes[2] = {1, 2};
  // A byte range is refused although a byte vector with the same content converts to BINARY_T.
  values[3].SetByteRange(bytes, bytes + 2);
  values[4].SetReference(&field);
  values[5].SetDescribedObject(nullptr, nullptr, nullptr);
  for (const variant_t& value : values) {
    SCOPED_TRACE(value.GetKind());
    // The output starts out filled, to show that a refusal neither clears nor replaces it.
    iface_ptr_t<QNPAR::Value> result = Int(1);
    QNPAR::Value* before = result.get();
    EXPECT_FALSE(ConvertToParamsValue(value, *factory_, result));
    EXPECT_EQ(result.get(), before);
  }
}

TEST_F(ValueConversion, ReadsWriteThroughReferences) {
  std::uint16_t half = 0;
  std::int8_t byte = 0;
  std::uint32_t word = 0;
  variant_t value;
  // The read lands in the referenced variable, whose type sets the width: 0x12345678 keeps its low
  // 16 bits, 0x5678. In the same way the low byte 0xFF becomes -1 in the int8 below.
  value.SetReference(&half);
  ASSERT_TRUE(ConvertFromParamsValue(*Int(0x12345678), value));
  EXPECT_EQ(half, 0x5678);
  value.SetReference(&byte);
  ASSERT_TRUE(ConvertFromParamsValue(*Int(0x123456FF), value));
  EXPECT_EQ(byte, -1);
  value.SetReference(&word);
  ASSERT_TRUE(ConvertFromParamsValue(*Int(-1), value));
  EXPECT_EQ(word, 0xFFFFFFFFu);

  uvo::types::u16string_t wide;
  value.SetReference(&wide);
  ASSERT_TRUE(ConvertFromParamsValue(*Text(u"name"), value));
  EXPECT_EQ(std::u16string_view(wide.data(), wide.size()), u"name");

  TimeStamp when;
  value.SetReference(&when);
  ASSERT_TRUE(ConvertFromParamsValue(*Seconds(0), value));
  EXPECT_EQ(when.Value(), kEpochTicks);
}

TEST_F(ValueConversion, TextsWidenAndNarrow) {
  variant_t narrow;
  narrow.SetString("plain");
  // The library has one text type, so narrow text is widened on writing and narrowed again when
  // the target is a narrow string.
  const iface_ptr_t<QNPAR::Value> fromNarrow = ToParams(narrow);
  ASSERT_EQ(fromNarrow->GetType(), QNPAR::Value::STRING_T);
  EXPECT_EQ(std::u16string_view(As<QNPAR::StringValue>(fromNarrow).GetValue()), u"plain");

  variant_t wide;
  wide.SetWideString(u"wide");
  EXPECT_EQ(std::u16string_view(As<QNPAR::StringValue>(ToParams(wide)).GetValue()), u"wide");

  variant_t read;
  read.SetString("old");
  ASSERT_TRUE(ConvertFromParamsValue(*Text(u"back"), read));
  EXPECT_EQ(std::string_view(read.GetString()->data(), read.GetString()->size()), "back");

  // The wide target takes any text, also one the locale cannot narrow.
  read.SetWideString(u"old");
  ASSERT_TRUE(ConvertFromParamsValue(*Text(u"\xD800x"), read));
  EXPECT_EQ(std::u16string_view(read.GetWideString()->data(), read.GetWideString()->size()), u"\xD800x");
}

TEST_F(ValueConversion, TextsThatDoNotConvertThrowBadCast) {
  variant_t narrow;
  // Neither byte occurs in UTF-8. The failure arrives as an exception, not as a false result, so
  // callers have to handle both.
  narrow.SetString("\xFF\xFE");
  iface_ptr_t<QNPAR::Value> result;
  EXPECT_THROW(ConvertToParamsValue(narrow, *factory_, result), std::bad_cast);
  EXPECT_FALSE(result);

  // Narrowed before the kind is looked at: even a number target throws.
  for (const uvo::types::value_kind_t target : {kind::String, kind::Int32}) {
    variant_t read;
    ASSERT_EQ(read.MakeDefault(target), uvo::sOk);
    EXPECT_THROW(ConvertFromParamsValue(*Text(u"\xD800"), read), std::bad_cast);
  }
  variant_t number;
  // "4" narrows without trouble, so this refusal comes from the kinds: digits are not parsed into
  // a number.
  number.SetInt32(4);
  EXPECT_FALSE(ConvertFromParamsValue(*Text(u"4"), number));
  EXPECT_EQ(*number.Get<std::int32_t>(), 4);
}

TEST_F(ValueConversion, BytesRoundTripAndEmptyBinaryKeepsNoData) {
  const std::uint8_t data[] = {0, 1, 0xFE, 0xFF};
  variant_t bytes;
  bytes.SetByteVector(data, data + 4);
  const iface_ptr_t<QNPAR::Value> stored = ToParams(bytes);
  ASSERT_EQ(stored->GetType(), QNPAR::Value::BINARY_T);
  ASSERT_EQ(As<QNPAR::BinaryValue>(stored).GetSize(), 4u);

  uvo::types::byte_vector_t field;
  variant_t read;
  read.SetReference(&field);
  ASSERT_TRUE(ConvertFromParamsValue(*stored, read));
  ASSERT_EQ(field.size(), 4u);
  EXPECT_EQ(field[2], 0xFE);

  variant_t empty;
  empty.SetByteVector(data, data);
  const iface_ptr_t<QNPAR::Value> none = ToParams(empty);
  ASSERT_EQ(none->GetType(), QNPAR::Value::BINARY_T);
  // Empty bytes still give a BINARY_T, but with a null data pointer, so the size has to be looked
  // at before the data.
  EXPECT_EQ(As<QNPAR::BinaryValue>(none).GetValue(), nullptr);
  EXPECT_EQ(As<QNPAR::BinaryValue>(none).GetSize(), 0u);
  // `read` still refers to `field`, which holds the four bytes from before; reading the empty
  // value must clear them.
  ASSERT_TRUE(ConvertFromParamsValue(*none, read));
  EXPECT_TRUE(field.empty());
}

TEST_F(ValueConversion, FloatingPointAndBooleans) {
  // A double field also takes a single-precision value. 0.5 and -2.25 are exact in binary, so they
  // can be compared with ==.
  auto half = Make(&QNPAR::ValuesFactory::CreateFloatValue);
  half->SetValue(0.5f);
  variant_t read;
  read.SetDouble(3);
  ASSERT_TRUE(ConvertFromParamsValue(*half, read));
  EXPECT_EQ(*read.Get<double>(), 0.5);

  variant_t number;
  number.SetDouble(-2.25);
  const iface_ptr_t<QNPAR::Value> stored = ToParams(number);
  ASSERT_EQ(stored->GetType(), QNPAR::Value::DOUBLE_T);
  EXPECT_EQ(As<QNPAR::DoubleValue>(stored).GetValue(), -2.25);

  variant_t flag;
  flag.SetBool(true);
  const iface_ptr_t<QNPAR::Value> storedFlag = ToParams(flag);
  ASSERT_EQ(storedFlag->GetType(), QNPAR::Value::BOOL_T);
  EXPECT_TRUE(As<QNPAR::BoolValue>(storedFlag).GetValue());
  variant_t readFlag;
  readFlag.SetBool(false);
  ASSERT_TRUE(ConvertFromParamsValue(*storedFlag, readFlag));
  EXPECT_TRUE(*readFlag.Get<bool>());

  // A boolean is not a number here.
  variant_t count;
  count.SetInt32(1);
  EXPECT_FALSE(ConvertFromParamsValue(*storedFlag, count));
}

TEST_F(ValueConversion, LibraryTypesWithoutFrameworkFormAreRefused) {
  // A wide string takes any text, so the refusals below are due to the library type and not to a
  // demanding target.
  variant_t target;
  target.SetWideString(u"kept");
  for (const auto type : {QNPAR::Value::DATE_T, QNPAR::Value::PARAMS_T, QNPAR::Value::ARRAY_T}) {
    SCOPED_TRACE(type);
    iface_ptr_t<QNPAR::Value> value;
    factory_->CreateValue(type, value.put());
    EXPECT_FALSE(ConvertFromParamsValue(*value, target));
  }
  EXPECT_EQ(std::u16string_view(target.GetWideString()->data(), target.GetWideString()->size()), u"kept");
}

using value_test::kStamped;
using value_test::Stamped;

class ConvertedRecord : public test::ConverterFixture {
 protected:
  ConvertedRecord() : converter_(MakeConverter()) {}
  ~ConvertedRecord() override {
    // The converter hands the container out as a raw pointer whose reference is owned here. It may
    // still be null if nothing was written.
    if (params_ != nullptr) params_->Release();
  }

  uvo::result_t Write(Stamped& record) {
    return converter_->ObjectToParams(uvo::detail::DescribedObjectPtr(&record, &kStamped), params_);
  }
  uvo::result_t Read(Stamped& record) {
    // With 0 as the second argument no container of leftover entries is expected, whether or not
    // the read succeeds.
    QNPAR::Params* unconsumed = nullptr;
    const uvo::result_t result =
        converter_->ParamsToObject(params_, 0, uvo::detail::DescribedObjectPtr(&record, &kStamped), unconsumed);
    EXPECT_EQ(unconsumed, nullptr);
    return result;
  }

  iface_ptr_t<IParamsConverter> converter_;
  QNPAR::Params* params_ = nullptr;
};

TEST_F(ConvertedRecord, FieldsTravelThroughAContainerAndBack) {
  Stamped written;
  written.level = -1;
  written.big = -5;
  // The write needs this: a time left at its default is outside what DATE_TIME_T holds and would
  // fail the whole record.
  written.when = TimeStamp(kEpochTicks);
  ASSERT_EQ(Write(written), uvo::sOk);
  EXPECT_EQ(test::IntAt(params_, u"level"), 255);
  const iface_ptr_t<QNPAR::Value> when = test::Find(params_, u"when");
  ASSERT_EQ(when->GetType(), QNPAR::Value::DATE_TIME_T);
  EXPECT_EQ(As<QNPAR::DateTimeValue>(when).GetValue(), 0);

  Stamped read;
  ASSERT_EQ(Read(read), uvo::sOk);
  EXPECT_EQ(read.level, -1);
  EXPECT_EQ(read.big, -5);
  EXPECT_EQ(read.when.Value(), kEpochTicks);
}

TEST_F(ConvertedRecord, DateBeyondDateTimeTAndIntoSixtyFourBitsAreNotMatched) {
  Stamped late;
  late.when = TimeStamp(kEpochTicks + 0x80000000ull * 10000000);
  // One field that does not convert fails the call for the record, and the trace tells which field
  // it was.
  EXPECT_EQ(Write(late), static_cast<uvo::result_t>(0x8000004A));
  EXPECT_TRUE(Traced(300, "cannot convert value 'when'"));

  // A cleared time is 1601, which DATE_TIME_T cannot hold either.
  Stamped fine;
  EXPECT_EQ(Write(fine), static_cast<uvo::result_t>(0x8000004A));
  fine.when = TimeStamp(kEpochTicks);
  ASSERT_EQ(Write(fine), uvo::sOk);
  // Puts an INT_T in place of the LONG_T the write stored under this name, which a 64-bit field
  // does not accept.
  test::PutInt(params_, u"big", 7);
  Stamped read;
  read.big = 11;
  EXPECT_EQ(Read(read), static_cast<uvo::result_t>(0x8000004A));
  // The refused entry leaves the field at the 11 it had before the read.
  EXPECT_EQ(read.big, 11);
}

}  // namespace
}  // namespace params_converter
