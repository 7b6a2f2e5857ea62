/*
 * Checks a JSON-backed storage tree through its public interfaces: building, saving, loading,
 * converting values, reporting errors and managing object lifetime. Most cases go through a
 * fixture that owns a byte vector; a storage flushes text into the vector, and the test compares
 * that text or loads it again. Because the helpers share this vector and one stream pointer, a new
 * load or creation replaces what the previous helper call left there, so a saved text has to be
 * copied out first. Two hand-written streams stand in for memory where a save must fail part way.
 * The last part sends a whole structure through the serializer and back.
 */
#include <component/uvo/serialization/json_storage.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/system/io/memory_io.h>

#include "serializer_test_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace uvo {
namespace {

using types::variant_t;
namespace kind = types::value_kind;

// The helpers here check with EXPECT, because the ASSERT macros return without a value and so
// cannot be used in a function that returns one. A failed creation is reported and the caller then
// gets an empty pointer.
iface_ptr_t<IJsonStorageFactory2> Factory() {
  iface_ptr_t<IJsonStorageFactory2> factory;
  EXPECT_EQ((CreateObjectInstance<JsonStorageFactory, SimpleObjectFactory>(nullptr, factory)), sOk);
  return factory;
}

variant_t UInt32(std::uint32_t number) {
  variant_t value;
  value.SetUInt32(number);
  return value;
}

// Reads the name in one call, without asking for the size first, so it suits only names that fit
// in 64 bytes with their terminator. The conversion to std::string relies on the storage ending
// the name with a zero.
std::string Name(IStorage& node) {
  char buffer[64];
  std::uint32_t size = sizeof(buffer);
  EXPECT_EQ(node.GetName(buffer, &size), sOk);
  return buffer;
}

// The index counts child nodes only, not values, so it can differ from the position of the entry
// in its parent.
std::string NodeName(IStorage& node, std::uint32_t index) {
  char buffer[64];
  std::uint32_t size = sizeof(buffer);
  EXPECT_EQ(node.GetNodeName(index, buffer, &size), sOk);
  return buffer;
}

// A document in a byte vector, reached through memory IO objects.
class JsonStorageTest : public ::testing::Test {
 protected:
  // A new writable storage that saves into the vector.
  iface_ptr_t<IStorage> Created(const JsonStorageOptions* options = nullptr, bool autoFlush = false) {
    iface_ptr_t<IStorage> root;
    // The storage receives a raw pointer, while io_ keeps the fixture's own reference to the
    // stream. Nothing reaches bytes_ until a flush.
    EXPECT_EQ(factory_->Create(FreshIO().get(), options, autoFlush, root.put()), sOk);
    return root;
  }

  // A storage read from `text`.
  iface_ptr_t<IStorage> Loaded(std::string_view text, bool readOnly = false) {
    iface_ptr_t<IStorage> root;
    EXPECT_EQ(Load(text, readOnly, root), sOk) << text;
    return root;
  }

  // Fills the vector before the stream is opened on it, and hands the result code back unchecked,
  // so that tests of refused input can use it. Loaded is the variant that expects success.
  result_t Load(std::string_view text, bool readOnly, iface_ptr_t<IStorage>& root) {
    SetText(text);
    return factory_->Load(FreshIO().get(), readOnly, nullptr, false, root.put());
  }

  void SetText(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    bytes_.AssignRange(bytes, bytes + text.size());
  }

  // Makes a copy, so the text survives when a later load or creation overwrites bytes_.
  std::string Saved() const { return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()); }

  // The text a value is saved as: the member line of a one-value document.
  std::string SavedValue(const variant_t& value) {
    // Compact layout leaves no blanks or line breaks around the value, which lets the fixed prefix
    // below be cut off by length.
    auto root = Created(&compact_);
    EXPECT_EQ(root->SetValue("v", &value, nullptr), sOk);
    EXPECT_EQ(root->Flush(), sOk);
    const std::string text = Saved();
    const std::string prefix = "{\"v\":";
    EXPECT_TRUE(text.starts_with(prefix) && text.ends_with("}")) << text;
    // For a value of 512 the text is {"v":512}, 9 characters long. The prefix takes 5 and the
    // closing brace 1, so 9 - 5 - 1 = 3 characters remain, starting at position 5.
    return text.substr(prefix.size(), text.size() - prefix.size() - 1);
  }

  // The value read from a one-member document holding `json` into a variant of the given kind.
  result_t ReadAs(const std::string& json, variant_t& value) {
    // The JSON is pasted in as it stands, so a caller who wants a string has to pass the quotes
    // too. The kind the variant already has selects the conversion; an empty variant leaves that
    // choice to the text. Loading overwrites bytes_.
    auto root = Loaded("{\"v\": " + json + "}");
    return root ? root->GetValue("v", &value, nullptr) : eUnexpected;
  }

  // Drops the fixture's reference to the old stream before opening another on the same vector. io_
  // keeps the new one alive, so callers can pass the raw pointer on.
  iface_ptr_t<IIO> FreshIO() {
    io_.reset();
    EXPECT_EQ(memory_io::CreateMemoryIO(bytes_, io_), sOk);
    return io_;
  }

  const JsonStorageOptions compact_{.valueIndent = -1, .indentStep = -1};
  iface_ptr_t<IJsonStorageFactory2> factory_ = Factory();
  // Declared ahead of io_, so it is destroyed after it: members go in reverse order, and the
  // stream is released while its vector still exists.
  types::byte_vector_t bytes_;
  iface_ptr_t<IIO> io_;
};

// ---------------------------------------------------------------------------
// Layout and structure

TEST_F(JsonStorageTest, DefaultLayoutPutsNestedObjectsOnTheirOwnLines) {
  // No options are passed, so this pins the default layout. Members of the root are indented by
  // two blanks; a nested object starts on a new line with its brace at six and its members at
  // eight. The blank after the colon stays even when the line ends there.
  auto root = Created();
  const variant_t port = UInt32(8080);
  ASSERT_EQ(root->SetValue("port", &port, nullptr), sOk);
  iface_ptr_t<IStorage> a;
  ASSERT_EQ(root->CreateNode("a", a.put()), sOk);
  variant_t flag;
  flag.SetBool(true);
  ASSERT_EQ(a->SetValue("b", &flag, nullptr), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(Saved(),
            "{\n"
            "  \"port\": 8080,\n"
            "  \"a\": \n"
            "      {\n"
            "        \"b\": true\n"
            "      }\n"
            "}");
}

TEST_F(JsonStorageTest, OptionsSelectCompactLayoutAndArrow) {
  const JsonStorageOptions arrow{.valueIndent = -1, .indentStep = -1, .arrow = 1};
  // The local options object is still in scope for the flush below.
  auto root = Created(&arrow);
  const variant_t one = UInt32(1);
  ASSERT_EQ(root->SetValue("x", &one, nullptr), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(Saved(), "{\"x\"=>1}");
  iface_ptr_t<IStorage> back;
  EXPECT_EQ(Load(Saved(), true, back), eUnexpected);  // the reader takes only ":"
}

TEST_F(JsonStorageTest, ItemChildrenMakeAnArrayThatReadsBackWithItemNames) {
  {
    // The inner scope releases the writer and its nodes before the text is loaded again through
    // the same vector.
    auto root = Created(&compact_);
    iface_ptr_t<IStorage> list;
    ASSERT_EQ(root->CreateNode("list", list.put()), sOk);
    // Names of this form are array positions. The first of them given to an empty node makes it an
    // array, and the names themselves are then left out of the saved text.
    for (const char* item : {"0000", "0001"}) {
      iface_ptr_t<IStorage> child;
      ASSERT_EQ(list->CreateNode(item, child.put()), sOk);
      const variant_t weight = UInt32(7);
      ASSERT_EQ(child->SetValue("w", &weight, nullptr), sOk);
    }
    ASSERT_EQ(root->Flush(), sOk);
  }
  EXPECT_EQ(Saved(), "{\"list\":[{\"w\":7},{\"w\":7}]}");

  auto root = Loaded(Saved());
  iface_ptr_t<IStorage> list;
  ASSERT_EQ(root->GetNode("list", list.put()), sOk);
  std::uint32_t count = 0;
  ASSERT_EQ(list->GetNodesCount(&count), sOk);
  ASSERT_EQ(count, 2u);
  // The text holds no item names, so the reader derives them from the positions: the first item
  // answers to 0000 and the second to 0001.
  EXPECT_EQ(NodeName(*list, 0), "0000");
  EXPECT_EQ(NodeName(*list, 1), "0001");
  iface_ptr_t<IStorage> second;
  ASSERT_EQ(list->GetNode("0001", second.put()), sOk);
  EXPECT_EQ(Name(*second), "0001");
  // An array has no entries under other names.
  EXPECT_EQ(list->GetNode("w", second.put()), eNotFound);
}

TEST_F(JsonStorageTest, ValuesAndNodesAreCountedAndNamedApart) {
  // Values and nodes are interleaved on purpose. The values are a and b, the nodes n, z and c, and
  // each group has its own numbering from 0; index 1 therefore means z among the nodes and b among
  // the values.
  auto root = Loaded(R"({"a": 1, "n": {}, "b": "x", "z": null, "c": [1, 2]})");
  std::uint32_t values = 0;
  std::uint32_t nodes = 0;
  ASSERT_EQ(root->GetValuesCount(&values), sOk);
  ASSERT_EQ(root->GetNodesCount(&nodes), sOk);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(nodes, 3u);  // the null member counts as an empty node
  EXPECT_EQ(NodeName(*root, 1), "z");
  char name[8];
  std::uint32_t size = sizeof(name);
  ASSERT_EQ(root->GetValueName(1, name, &size), sOk);
  EXPECT_STREQ(name, "b");
  variant_t value;
  ASSERT_EQ(root->GetValue(1u, &value, nullptr), sOk);
  // The variant was empty before the call, so a quoted text arrives as a wide string.
  EXPECT_EQ(*value.GetWideString(), u"x");

  iface_ptr_t<IStorage> empty;
  ASSERT_EQ(root->GetNode("z", empty.put()), sOk);
  ASSERT_EQ(empty->GetNodesCount(&nodes), sOk);
  EXPECT_EQ(nodes, 0u);
}

TEST_F(JsonStorageTest, NameBufferProtocol) {
  auto root = Created();
  iface_ptr_t<IStorage> child;
  ASSERT_EQ(root->CreateNode("child", child.put()), sOk);
  // A null buffer asks for the size needed, which counts the terminating zero: five letters of
  // "child" plus one gives 6.
  std::uint32_t size = 0;
  EXPECT_EQ(child->GetName(nullptr, &size), sOk);
  EXPECT_EQ(size, 6u);
  char small[3];
  size = sizeof(small);
  // A buffer that is too small fails but still reports the full size needed, so the caller can
  // allocate and call again.
  EXPECT_EQ(child->GetName(small, &size), eBufferTooSmall);
  EXPECT_EQ(size, 6u);
  char exact[6];
  size = sizeof(exact);
  ASSERT_EQ(child->GetName(exact, &size), sOk);
  EXPECT_STREQ(exact, "child");
  // On success the size is the length without the terminator, 5 here, although the same variable
  // held the capacity of 6 on the way in.
  EXPECT_EQ(size, 5u);
  // The root has an empty name, for which one byte, the terminator, is enough.
  size = 1;
  EXPECT_EQ(root->GetName(exact, &size), sOk);
  EXPECT_STREQ(exact, "");
}

// ---------------------------------------------------------------------------
// Values

TEST_F(JsonStorageTest, EachKindIsSavedAsItsTextAndReadBackByKind) {
  // The array is not const because a byte range refers to the caller's memory and reading can
  // write into it. Byte vectors take their bytes from a const array.
  std::uint8_t rangeBytes[] = {0x0a, 0xff};
  const std::uint8_t vectorBytes[] = {0x01, 0x23};
  variant_t values[11];
  values[0].SetBool(false);
  values[1].SetInt8(-8);
  values[2].SetInt16(-1600);
  values[3].SetInt32(-320000);
  values[4].SetInt64(-6400000000);
  values[5].SetUInt16(65535);
  values[6].SetUInt64(18446744073709551615ull);
  values[7].SetDouble(1.5);
  // Doubles are written with one digit before the point and sixteen after it. These 17 significant
  // digits are enough to restore any finite double exactly.
  values[8].SetString("a\"b");
  values[9].SetByteRange(rangeBytes, rangeBytes + 2);
  values[10].SetByteVector(vectorBytes, vectorBytes + 2);
  const char* const texts[] = {"false",
                               "-8",
                               "-1600",
                               "-320000",
                               "-6400000000",
                               "65535",
                               "18446744073709551615",
                               "1.5000000000000000e+00",
                               "\"a\\\"b\"",
                               "\"0a ff\"",
                               "\"01 23\""};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(SavedValue(values[i]), texts[i]);
    // A byte range reads into a buffer supplied by the caller, which a default value does not
    // have. HexBytesAreReadInPairsUpToBlanks covers that direction.
    if (values[i].GetKind() == kind::ByteRange) continue;
    variant_t back;
    // Gives the variant its kind first, since an empty one would take the kind the text suggests:
    // 65535 would come back as UInt32 instead of UInt16.
    ASSERT_EQ(back.MakeDefault(values[i].GetKind()), sOk);
    ASSERT_EQ(ReadAs(texts[i], back), sOk);
    // Equality is judged by saving the value again, which works the same way for the different
    // kinds in the table.
    EXPECT_EQ(SavedValue(back), texts[i]);
  }
}

TEST_F(JsonStorageTest, WideStringsAreUtf8AndReadBack) {
  variant_t value;
  value.SetWideString(u"\u00e9t\u00e9");
  // The letter U+00E9 becomes the two bytes C3 A9 in the file and is not written as an escape
  // sequence.
  EXPECT_EQ(SavedValue(value), "\"\xc3\xa9t\xc3\xa9\"");
  variant_t back;
  ASSERT_EQ(ReadAs(SavedValue(value), back), sOk);
  EXPECT_EQ(*back.GetWideString(), u"\u00e9t\u00e9");
}

TEST_F(JsonStorageTest, EmptyVariantTakesTheKindItsTextSuggests) {
  struct Case {
    const char* json;
    types::value_kind_t kind;
  };
  // The smallest fitting kind is taken in steps: 4294967295 is still UInt32, one more is UInt64,
  // and past 64 bits it is Double. For negative numbers the lowest value of a type already moves
  // on to the next kind, so -2147483647 is Int32 but -2147483648 is Int64. A point or an exponent
  // gives Double, and digits in quotes stay a string.
  const Case cases[] = {
      {"4294967295", kind::UInt32},           {"4294967296", kind::UInt64}, {"18446744073709551615", kind::UInt64},
      {"18446744073709551616", kind::Double}, {"-2147483647", kind::Int32}, {"-2147483648", kind::Int64},
      {"-9223372036854775808", kind::Double}, {"1e3", kind::Double},        {"2.5", kind::Double},
      {"\"42\"", kind::WideString},           {"true", kind::Bool},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    variant_t value;
    ASSERT_EQ(ReadAs(c.json, value), sOk);
    EXPECT_EQ(value.GetKind(), c.kind);
  }
  variant_t value;
  ASSERT_EQ(ReadAs("4294967296", value), sOk);
  EXPECT_EQ(*value.Get<std::uint64_t>(), 4294967296ull);
  // Without this the variant would still be UInt64 from the read above, and a negative number
  // would be judged by that kind's range.
  value.Clear();
  ASSERT_EQ(ReadAs("-2147483648", value), sOk);
  EXPECT_EQ(*value.Get<std::int64_t>(), -2147483648ll);
}

TEST_F(JsonStorageTest, IntegersOutsideTheKindsRangeAreOverflowsAndLeaveTheValue) {
  struct Case {
    types::value_kind_t kind;
    const char* json;
    result_t expected;
  };
  // The limits are tested on both sides, such as 127 and 128 for Int8. Texts that are no number at
  // all answer eUnexpected instead of an overflow. A token like 12abc is expected to load as part
  // of the document; it is refused only when the value is asked for as a number.
  const Case cases[] = {
      {kind::Int8, "127", sOk},
      {kind::Int8, "-128", sOk},
      {kind::Int8, "128", eNumericalOverflow},
      {kind::Int8, "-129", eNumericalOverflow},
      {kind::UInt8, "256", eNumericalOverflow},
      {kind::UInt32, "-1", eNumericalOverflow},
      {kind::UInt32, "-0", sOk},
      {kind::Int32, "2147483648", eNumericalOverflow},
      {kind::Int64, "-9223372036854775808", sOk},
      {kind::Int64, "9223372036854775808", eNumericalOverflow},
      {kind::UInt64, "18446744073709551616", eNumericalOverflow},
      {kind::UInt32, "12abc", eUnexpected},
      {kind::UInt32, "\"\"", eUnexpected},
      {kind::UInt32, "\"-\"", eUnexpected},
      {kind::Bool, "1", eUnexpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    variant_t value;
    ASSERT_EQ(value.MakeDefault(c.kind), sOk);
    // A copy to compare with, because a failed read must leave the caller's variant as it was.
    variant_t before = value;
    EXPECT_EQ(ReadAs(c.json, value), c.expected);
    if (c.expected != sOk) {
      EXPECT_EQ(SavedValue(value), SavedValue(before));
    }
  }
  // With the kind fixed to Int64 the lowest value is read exactly, whereas an empty variant would
  // turn the same text into a Double.
  variant_t lowest;
  lowest.SetInt64(0);
  ASSERT_EQ(ReadAs("-9223372036854775808", lowest), sOk);
  EXPECT_EQ(*lowest.Get<std::int64_t>(), INT64_MIN);
}

// Integers of every length up to past 64 bits, and with a character that is no digit at each
// place (the characters either side of the digits among them), read as std::from_chars reads them.
TEST_F(JsonStorageTest, IntegersOfEveryLengthReadAsTheirDigitsSay) {
  // 22 digits, two more than the largest 64-bit number has. The first 20 give
  // 12345678909876543210, which still fits, so lengths 21 and 22 are the ones that overflow.
  const std::string digits = "1234567890987654321012";
  for (std::size_t size = 1; size <= digits.size(); ++size) {
    // The position equal to the length means that no character is replaced, which gives the
    // correct number its turn as well.
    for (std::size_t bad = 0; bad <= size; ++bad) {
      for (char stranger : {'/', ':', 'x', '\x80'}) {
        std::string text = digits.substr(0, size);
        if (bad < size) text[bad] = stranger;
        SCOPED_TRACE(text);
        std::uint64_t expected = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), expected);
        // Overflow is asked first because std::from_chars reports it even if a stray character
        // follows the digits. With 21 digits and then an x the answer is eNumericalOverflow; with
        // 20 digits and an x the number fits and the leftover character makes it eUnexpected.
        const result_t expectedResult = parsed.ec == std::errc::result_out_of_range ? eNumericalOverflow
                                        : parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()
                                            ? eUnexpected
                                            : sOk;
        for (const bool negative : {false, true}) {
          variant_t value;
          // A value that no text here stands for, so the check below can tell an untouched variant
          // from a written one.
          value.SetUInt64(7);
          // The quotes let characters such as a colon reach the number conversion instead of
          // ending the token in the JSON reader.
          const std::string json = (negative ? "\"-" : "\"") + text + "\"";
          const result_t read = ReadAs(json, value);
          if (negative) {
            // Only zeros pass as a negative unsigned value; none of these are.
            EXPECT_EQ(read, expectedResult == sOk ? eNumericalOverflow : expectedResult);
            continue;
          }
          EXPECT_EQ(read, expectedResult);
          EXPECT_EQ(*value.Get<std::uint64_t>(), expectedResult == sOk ? expected : 7u);
        }
        // The unchanged number does not depend on the stray character, so one pass is enough.
        if (bad == size) break;
      }
    }
  }
}

TEST_F(JsonStorageTest, HexBytesAreReadInPairsUpToBlanks) {
  variant_t bytes;
  bytes.SetByteVector(nullptr, nullptr);
  // Up to two digits make a byte and a blank ends one early: a gives 0A, bcd gives BC and then 0D,
  // and EF gives EF. Upper and lower case are both accepted, and repeated blanks count as one gap.
  ASSERT_EQ(ReadAs("\"a bcd  EF\"", bytes), sOk);
  const types::byte_vector_t& read = *bytes.GetByteVector();
  EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.end()), (std::vector<std::uint8_t>{0x0a, 0xbc, 0x0d, 0xef}));
  EXPECT_EQ(ReadAs("\"0g\"", bytes), eUnexpected);

  std::uint8_t buffer[2] = {};
  variant_t range;
  range.SetByteRange(buffer, buffer + 2);
  // Three bytes do not fit a range of two, and unlike a vector the range cannot grow.
  EXPECT_EQ(ReadAs("\"01 02 03\"", range), eOutOfSpace);
  ASSERT_EQ(ReadAs("\"7f\"", range), sOk);
  EXPECT_EQ(buffer[0], 0x7f);
  // A shorter text shrinks the range to the bytes read, so its size tells the caller how much of
  // the buffer is filled. A later read then sees the smaller range.
  EXPECT_EQ(range.GetByteRange()->size(), 1u);
}

TEST_F(JsonStorageTest, ReferenceKindsWriteAndReadTheirTarget) {
  std::uint16_t target = 512;
  variant_t value;
  value.SetReference(&target);
  EXPECT_EQ(SavedValue(value), "512");
  // The number goes through the reference into target, and the variant stays a reference; it is
  // not replaced by a plain UInt16.
  ASSERT_EQ(ReadAs("77", value), sOk);
  EXPECT_EQ(target, 77);
  EXPECT_EQ(value.GetKind(), kind::Reference(kind::UInt16));
}

TEST_F(JsonStorageTest, ValueWithoutATextFormIsRefusedAndAddsNoMember) {
  auto root = Created();
  variant_t empty;
  EXPECT_EQ(root->SetValue("x", &empty, nullptr), eNotInitialized);
  variant_t null;
  null.SetNull();
  EXPECT_EQ(root->SetValue("x", &null, nullptr), eNotInitialized);
  // Starts at 1 so that a call which forgot to write the count would fail the check for 0.
  std::uint32_t count = 1;
  ASSERT_EQ(root->GetValuesCount(&count), sOk);
  EXPECT_EQ(count, 0u);
}

// The reader has no text for them: one stored value would cost the whole document.
TEST_F(JsonStorageTest, NonFiniteDoublesAreRefusedAndTheDocumentStillLoads) {
  for (const double number : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()}) {
    auto root = Created(&compact_);
    // An earlier good value under the same name, to show that a refused SetValue leaves the old
    // member in place.
    variant_t kept;
    kept.SetDouble(1.5);
    ASSERT_EQ(root->SetValue("x", &kept, nullptr), sOk);
    iface_ptr_t<IStorage> empty;
    ASSERT_EQ(root->CreateNode("n", empty.put()), sOk);
    variant_t bad;
    bad.SetDouble(number);
    EXPECT_EQ(root->SetValue("x", &bad, nullptr), eNumericalOverflow) << number;
    EXPECT_EQ(root->SetValue("y", &bad, nullptr), eNumericalOverflow) << number;
    EXPECT_EQ(empty->SetValue("z", &bad, nullptr), eNumericalOverflow) << number;
    ASSERT_EQ(root->Flush(), sOk);
    // The refused calls leave no trace: x keeps its value, y does not appear, and n is still an
    // empty node, written as null, instead of having become an object.
    EXPECT_EQ(Saved(), "{\"x\":1.5000000000000000e+00,\"n\":null}");

    iface_ptr_t<IStorage> back;
    ASSERT_EQ(Load(Saved(), true, back), sOk) << Saved();
    variant_t read;
    ASSERT_EQ(back->GetValue("x", &read, nullptr), sOk);
    EXPECT_EQ(*read.Get<double>(), 1.5);
  }
}

TEST_F(JsonStorageTest, SettingANameAgainReplacesItsMember) {
  auto root = Created(&compact_);
  const variant_t first = UInt32(1);
  const variant_t second = UInt32(2);
  ASSERT_EQ(root->SetValue("x", &first, nullptr), sOk);
  ASSERT_EQ(root->SetValue("y", &first, nullptr), sOk);
  ASSERT_EQ(root->SetValue("x", &second, nullptr), sOk);
  variant_t read;
  ASSERT_EQ(root->GetValue("x", &read, nullptr), sOk);
  EXPECT_EQ(read.GetUInt32(), 2u);
  ASSERT_EQ(root->Flush(), sOk);
  // The replaced member keeps its place, so x still comes before y.
  EXPECT_EQ(Saved(), "{\"x\":2,\"y\":1}");

  // Items of an array are replaced by index too.
  iface_ptr_t<IStorage> list;
  ASSERT_EQ(root->CreateNode("l", list.put()), sOk);
  // The first item name turns the empty node into an array, and the second call finds position 0
  // taken and overwrites it.
  ASSERT_EQ(list->SetValue("0000", &first, nullptr), sOk);
  ASSERT_EQ(list->SetValue("0000", &second, nullptr), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(Saved(), "{\"x\":2,\"y\":1,\"l\":[2]}");
}

// Walking child nodes in order is linear: the container remembers where the last
// one was, and must forget it when a child becomes a value.
TEST_F(JsonStorageTest, ChildNodeThatBecomesAValueLeavesTheNodeWalk) {
  auto root = Created(&compact_);
  iface_ptr_t<IStorage> list;
  ASSERT_EQ(root->CreateNode("l", list.put()), sOk);
  for (const char* name : {"0000", "0001", "0002"}) {
    iface_ptr_t<IStorage> item;
    ASSERT_EQ(list->CreateNode(name, item.put()), sOk);
  }
  // Leaves the remembered position at the last item, so the change to item 0 below happens while
  // there is something to forget.
  EXPECT_EQ(NodeName(*list, 2), "0002");
  const variant_t one = UInt32(1);
  ASSERT_EQ(list->SetValue("0000", &one, nullptr), sOk);
  char buffer[16];
  std::uint32_t size = sizeof(buffer);
  // After item 0 became a value only 0001 and 0002 are nodes, with the indexes 0 and 1. A stale
  // remembered position would still find 0002 under index 2.
  EXPECT_EQ(list->GetNodeName(2, buffer, &size), eNotFound);
  iface_ptr_t<IStorage> gone;
  EXPECT_EQ(list->GetNode(2, gone.put()), eNotFound);
  std::uint32_t count = 0;
  ASSERT_EQ(list->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 2u);
  // Names keep following the position in the array while indexes count the nodes, so index 1 now
  // belongs to 0002.
  EXPECT_EQ(NodeName(*list, 1), "0002");
}

TEST_F(JsonStorageTest, NodesUnderAReplacedOrRemovedEntryAnswerInvalidState) {
  auto root = Created(&compact_);
  iface_ptr_t<IStorage> a;
  iface_ptr_t<IStorage> below;
  ASSERT_EQ(root->CreateNode("a", a.put()), sOk);
  ASSERT_EQ(a->CreateNode("b", below.put()), sOk);
  iface_ptr_t<IStorage> other;
  ASSERT_EQ(root->CreateNode("c", other.put()), sOk);

  const variant_t one = UInt32(1);
  ASSERT_EQ(root->SetValue("a", &one, nullptr), sOk);  // the node "a" becomes a value
  // The test still holds the node objects, but the entries they stood for are gone. Their calls
  // must report this and not reach the new value; the same goes for below, whose parent was the
  // one replaced.
  EXPECT_EQ(a->SetValue("x", &one, nullptr), eInvalidState);
  EXPECT_EQ(below->SetValue("x", &one, nullptr), eInvalidState);
  std::uint32_t count = 0;
  EXPECT_EQ(below->GetNodesCount(&count), eInvalidState);

  ASSERT_EQ(root->RemoveNode("c"), sOk);
  EXPECT_EQ(other->SetValue("x", &one, nullptr), eInvalidState);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(Saved(), "{\"a\":1}");
}

TEST_F(JsonStorageTest, MissingNodesAndValuesAreNotFound) {
  // One value and two nodes, since the null member counts as a node. Value index 1 and node index
  // 2 are therefore the first ones past the end.
  auto root = Loaded(R"({"v": 1, "n": {"w": 2}, "e": null})");
  iface_ptr_t<IStorage> node;
  variant_t value;
  char name[16];
  std::uint32_t size = sizeof(name);
  EXPECT_EQ(root->GetNode("missing", node.put()), eNotFound);
  EXPECT_EQ(root->GetNode("v", node.put()), eNotFound);  // a value is no node
  EXPECT_EQ(root->GetNode(2u, node.put()), eNotFound);
  EXPECT_EQ(root->GetNodeName(2, name, &size), eNotFound);
  EXPECT_EQ(root->GetValue("missing", &value, nullptr), eNotFound);
  EXPECT_EQ(root->GetValue("n", &value, nullptr), eNotFound);  // a node is no value
  EXPECT_EQ(root->GetValue(1u, &value, nullptr), eNotFound);
  EXPECT_EQ(root->GetValueName(1, name, &size), eNotFound);
  EXPECT_EQ(root->RemoveNode("missing"), eNotFound);

  iface_ptr_t<IStorage> empty;
  // A null member opens as a node without entries, and lookups in it answer eNotFound just as in
  // an object that lacks the name.
  ASSERT_EQ(root->GetNode("e", empty.put()), sOk);
  EXPECT_EQ(empty->GetNode("x", node.put()), eNotFound);
  // The suffix matters: a plain 0 could also convert to a null name pointer, and the call would be
  // ambiguous between the two overloads.
  EXPECT_EQ(empty->GetNode(0u, node.put()), eNotFound);
  EXPECT_EQ(empty->GetValue("x", &value, nullptr), eNotFound);
  EXPECT_EQ(empty->GetValue(0u, &value, nullptr), eNotFound);
  EXPECT_EQ(empty->RemoveNode("x"), eNotFound);

  auto list = Loaded("[1, {}]");
  EXPECT_EQ(list->RemoveNode("0005"), eNotFound);
  EXPECT_EQ(list->GetNode("0005", node.put()), eNotFound);
  EXPECT_EQ(list->GetValue("0005", &value, nullptr), eNotFound);
  // Ties the code used throughout this test to the helper that callers use to tell an absent entry
  // from a real failure.
  EXPECT_TRUE(IsAbsentResult(eNotFound));
}

TEST_F(JsonStorageTest, NullArgumentsAndEmptyNamesAreRefused) {
  auto root = Created();
  iface_ptr_t<IStorage> node;
  variant_t value = UInt32(1);
  EXPECT_EQ(root->CreateNode(nullptr, node.put()), eInvalidArgument);
  EXPECT_EQ(root->CreateNode("a", nullptr), eInvalidArgument);
  EXPECT_EQ(root->CreateNode("", node.put()), eInvalidArgument);  // an empty node takes no empty name
  EXPECT_EQ(root->RemoveNode(nullptr), eInvalidArgument);
  EXPECT_EQ(root->GetNode(nullptr, node.put()), eInvalidArgument);
  EXPECT_EQ(root->GetNode(0u, nullptr), eInvalidArgument);
  EXPECT_EQ(root->SetValue(nullptr, &value, nullptr), eInvalidArgument);
  EXPECT_EQ(root->GetValue(nullptr, &value, nullptr), eInvalidArgument);
  EXPECT_EQ(root->GetNodesCount(nullptr), eInvalidArgument);
  EXPECT_EQ(root->GetName(nullptr, nullptr), eInvalidArgument);

  // Once a node is an array it takes index names only.
  ASSERT_EQ(root->CreateNode("0000", node.put()), sOk);
  EXPECT_EQ(root->SetValue("name", &value, nullptr), eInvalidArgument);
}

// ---------------------------------------------------------------------------
// Date and time

TEST_F(JsonStorageTest, DateTimeIsWrittenWithMicrosecondsAndReadBack) {
  datetime::TimeStamp stamp;
  // Months count from 0, so 0 is January and is saved as 01. The last argument is the
  // microseconds, seen as .000006 in the text.
  stamp.SetFromFields(2020, 0, 2, 3, 4, 5, 0, 6);
  variant_t value;
  value.SetDateTime(stamp);
  EXPECT_EQ(SavedValue(value), "\"2020-01-02 03:04:05.000006\"");
  variant_t back;
  back.SetDateTime(datetime::TimeStamp());
  ASSERT_EQ(ReadAs(SavedValue(value), back), sOk);
  EXPECT_EQ(*back.GetDateTime(), stamp);

  // A time that is not set has the empty string as its text, and reading that string gives an
  // invalid time again, not an error.
  value.SetDateTime(datetime::TimeStamp(datetime::TimeStamp::kNotSet));
  EXPECT_EQ(SavedValue(value), "\"\"");
  ASSERT_EQ(ReadAs("\"\"", back), sOk);
  EXPECT_FALSE(back.GetDateTime()->IsValid());
}

TEST_F(JsonStorageTest, DateTimeTextsWithZonesAndFractions) {
  datetime::TimeStamp base;
  base.SetFromFields(2020, 0, 2, 3, 4, 5, 0, 0);
  struct Case {
    const char* json;
    std::int64_t ticksFromBase;
  };
  // A zone offset is subtracted to reach the common time: 03:04:05+01:00 is one hour before the
  // base, and -00:30 is thirty minutes after it. A text without a zone is taken as it stands. One
  // second has 10,000,000 ticks, so .5 gives 5,000,000; in .0000019 the seventh digit is dropped
  // and not rounded, leaving one microsecond, or 10 ticks.
  const Case cases[] = {
      {"\"2020-01-02T03:04:05Z\"", 0},
      {"\"2020-01-02 03:04:05\"", 0},
      {"\"2020-01-02 03:04:05+01:00\"", -static_cast<std::int64_t>(datetime::kTicksPerHour)},
      {"\"2020-01-02 03:04:05-00:30\"", 30 * static_cast<std::int64_t>(datetime::kTicksPerMinute)},
      {"\"2020-01-02 03:04:05.5\"", 5'000'000},
      {"\"2020-01-02 03:04:05.123\"", 1'230'000},
      {"\"2020-01-02 03:04:05.0000019\"", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    variant_t value;
    value.SetDateTime(datetime::TimeStamp());
    ASSERT_EQ(ReadAs(c.json, value), sOk);
    // The cast to a signed type lets a time before the base compare as a negative distance.
    EXPECT_EQ(static_cast<std::int64_t>(value.GetDateTime()->Value() - base.Value()), c.ticksFromBase);
  }
}

TEST_F(JsonStorageTest, MalformedDateTimesFailAndLeaveTheValue) {
  // In turn: wrong separators, month zero, text after the seconds, a missing time of day, and a
  // point with no digits behind it.
  for (const char* json : {"\"2020/01/02 03:04:05\"", "\"2020-00-02 03:04:05\"", "\"2020-01-02 03:04:05 x\"",
                           "\"2020-01-02\"", "\"2020-01-02 03:04:05.\""}) {
    SCOPED_TRACE(json);
    variant_t value;
    value.SetDateTime(datetime::TimeStamp(7));
    EXPECT_EQ(ReadAs(json, value), eUnexpected);
    EXPECT_EQ(value.GetDateTime()->Value(), 7u);
  }
  variant_t value;
  value.SetDateTime(datetime::TimeStamp(7));
  // The form is correct and only the calendar rejects it, so the test asks for a failure without
  // fixing which code it is.
  EXPECT_NE(ReadAs("\"2020-02-30 03:04:05\"", value), sOk);  // no such day
  EXPECT_EQ(value.GetDateTime()->Value(), 7u);
}

// ---------------------------------------------------------------------------
// Converters and options

class UpperConverter final : public IValueTextConverter {
 public:
  // Turns the number n into n letters A, so a test can choose the length of the text. If the
  // buffer is too small it reports the length needed and writes nothing, and the caller is
  // expected to try again. The length does not include a terminator, and none is written.
  result_t ToText(const variant_t* value, char* buffer, std::uint32_t* size) override {
    const std::string text(value->GetUInt32(), 'A');
    if (*size < text.size()) {
      *size = static_cast<std::uint32_t>(text.size());
      return eBufferTooSmall;
    }
    std::memcpy(buffer, text.data(), text.size());
    *size = static_cast<std::uint32_t>(text.size());
    return sOk;
  }
  // The reverse direction: the length of the text becomes the number, and a character other than A
  // makes it fail. The text is used with its length and need not end in a zero.
  result_t FromText(const char* text, std::uint32_t length, variant_t* value) override {
    value->SetUInt32(length);
    return std::string_view(text, length).find_first_not_of('A') == std::string_view::npos ? sOk : eUnexpected;
  }
};

TEST_F(JsonStorageTest, ConvertersWriteQuotedTextsOfAnyLengthAndReadThem) {
  UpperConverter converter;
  auto root = Created(&compact_);
  // Long enough that a storage offering fewer than 300 bytes at first has to follow the
  // converter's eBufferTooSmall answer and call it again.
  const variant_t longText = UInt32(300);
  ASSERT_EQ(root->SetValue("v", &longText, &converter), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  // The converter delivers only the letters; the quotes around them come from the storage.
  EXPECT_EQ(Saved(), "{\"v\":\"" + std::string(300, 'A') + "\"}");
  variant_t back;
  ASSERT_EQ(root->GetValue("v", &back, &converter), sOk);
  EXPECT_EQ(back.GetUInt32(), 300u);
}

TEST_F(JsonStorageTest, SkipUniqueIdStoresNothingUnderThatName) {
  const JsonStorageOptions skip{.valueIndent = -1, .indentStep = -1, .skipUniqueId = 1};
  auto root = Created(&skip);
  const variant_t id = UInt32(5);
  // The call succeeds although nothing is stored, so code that writes the id needs no special
  // case.
  ASSERT_EQ(root->SetValue("unique_id", &id, nullptr), sOk);
  // A longer name that merely begins the same way is kept, because the whole name is compared.
  ASSERT_EQ(root->SetValue("unique_idx", &id, nullptr), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(Saved(), "{\"unique_idx\":5}");
}

// ---------------------------------------------------------------------------
// Loading, saving and lifetime

TEST_F(JsonStorageTest, LoadRefusesLeavesEmptyAndMalformedInput) {
  iface_ptr_t<IStorage> root;
  // The root has to be an object or an array, so well-formed single values are refused with
  // eUnexpected. Input that ends too early, including empty input, gives eInvalidState, and a
  // misplaced comma gives eMediaError.
  EXPECT_EQ(Load("42", false, root), eUnexpected);
  EXPECT_EQ(Load("null", false, root), eUnexpected);
  EXPECT_EQ(Load("", false, root), eInvalidState);
  EXPECT_EQ(Load("{\"a\": [1,,]}", false, root), eMediaError);
  EXPECT_EQ(Load("{\"a\": 1", false, root), eInvalidState);
  // None of the failed loads may have handed out a storage.
  EXPECT_FALSE(root);
  // The reader tolerates a comma before the closing bracket and stops at the end of the root
  // value, ignoring the text after it.
  EXPECT_EQ(Load("[1, 2,] trailing", false, root), sOk);
}

TEST_F(JsonStorageTest, NewAndEmptyDocumentsSaveAsAnEmptyObject) {
  auto root = Created(&compact_);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(Saved(), "{}");
}

TEST_F(JsonStorageTest, ReadOnlyStorageHasNoTarget) {
  auto root = Loaded("{\"a\": 1}", true);
  const variant_t two = UInt32(2);
  ASSERT_EQ(root->SetValue("a", &two, nullptr), sOk);  // kept in memory
  // Changes are accepted, but a storage loaded read-only has no stream to save to, so the flush
  // fails and the bytes stay as they were.
  EXPECT_EQ(root->Flush(), eInvalidState);
  EXPECT_EQ(Saved(), "{\"a\": 1}");
}

TEST_F(JsonStorageTest, SaveReplacesTheWholeStream) {
  auto root = Loaded("{\"long_name_that_goes\": 1}");
  ASSERT_EQ(root->RemoveNode("long_name_that_goes"), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  // The new text is shorter than the old one, so leftovers of the long name would show up here.
  // The blank line belongs to the default layout of an empty object; the compact layout writes {}
  // instead.
  EXPECT_EQ(Saved(), "{\n\n}");
}

// A stream that takes half of each write, or refuses to be cut.
class FaultyIO final : public IIO {
 public:
  // The object lives on the stack of the test, so the reference counts are fixed numbers and a
  // release never deletes it.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void**) override { return eNoInterface; }
  result_t Read(void*, std::uint32_t, std::uint32_t* read) override {
    *read = 0;
    return sOk;
  }
  // Reports half the bytes as taken together with the configured result. While that result is sOk,
  // this is a short write, which the caller can detect only by comparing the counts.
  result_t Write(const void*, std::uint32_t count, std::uint32_t* written) override {
    *written = count / 2;
    return writeFails_;
  }
  result_t Seek(std::uint32_t, std::int64_t, std::uint64_t*) override { return sOk; }
  result_t GetPosition(std::uint64_t* position) override {
    *position = 0;
    return sOk;
  }
  result_t GetSize(std::uint64_t* size) override {
    *size = 0;
    return sOk;
  }
  result_t SetSize(std::uint64_t) override { return setSizeFails_; }
  result_t Flush() override { return sOk; }

  result_t setSizeFails_ = sOk;
  result_t writeFails_ = sOk;
};

TEST_F(JsonStorageTest, StreamFailuresEndTheSave) {
  // Declared before the storage, so it is destroyed after it; the storage works with this object
  // without being able to keep it alive. FillingIO below follows the same rule.
  FaultyIO io;
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(factory_->Create(&io, nullptr, false, root.put()), sOk);
  EXPECT_EQ(root->Flush(), eOutOfMemory);  // a short write
  io.writeFails_ = eOutOfSpace;
  // An error code from the stream is passed on as it is, while a short write without one becomes
  // eOutOfMemory.
  EXPECT_EQ(root->Flush(), eOutOfSpace);
  io.setSizeFails_ = eAccessDenied;
  // The write still fails with eOutOfSpace, yet the answer is the SetSize error: the size is set
  // before any text is written, and a failure there ends the save.
  EXPECT_EQ(root->Flush(), eAccessDenied);
}

// A stream that takes only so many bytes in all: a disk that fills up during a save.
class FillingIO final : public IIO {
 public:
  explicit FillingIO(std::size_t room) : room_(room) {}
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void**) override { return eNoInterface; }
  result_t Read(void*, std::uint32_t, std::uint32_t* read) override {
    *read = 0;
    return sOk;
  }
  result_t Write(const void* data, std::uint32_t count, std::uint32_t* written) override {
    // The limit applies to the sum of all writes, and seeking back does not return any room. With
    // 10 bytes of room and 22 offered, 10 are taken; the next write gets 0. The result is still
    // sOk, so only the count shows the shortage.
    const auto taken = static_cast<std::uint32_t>(std::min<std::size_t>(count, room_ - taken_));
    // Writing inside the current content overwrites it, and the string grows only when the write
    // goes past its end.
    if (content_.size() < position_ + taken) content_.resize(position_ + taken);
    std::memcpy(content_.data() + position_, data, taken);
    position_ += taken;
    taken_ += taken;
    *written = taken;
    return sOk;
  }
  // Treats the offset as counted from the start and ignores the origin, which is enough for a
  // caller that only seeks to absolute positions.
  result_t Seek(std::uint32_t, std::int64_t offset, std::uint64_t*) override {
    position_ = static_cast<std::size_t>(offset);
    return sOk;
  }
  result_t GetPosition(std::uint64_t* position) override {
    *position = position_;
    return sOk;
  }
  result_t GetSize(std::uint64_t* size) override {
    *size = content_.size();
    return sOk;
  }
  // Growing fills the new part with zero bytes and uses up none of the room. Those zeros are what
  // a failed save would leave behind if it did not cut the stream again.
  result_t SetSize(std::uint64_t size) override {
    content_.resize(static_cast<std::size_t>(size));
    return sOk;
  }
  result_t Flush() override { return sOk; }

  // 25 characters, longer than the document saved over it, so remains of the old content would be
  // noticed.
  std::string content_ = "old content of the stream";
  std::size_t position_ = 0;

 private:
  std::size_t room_;
  std::size_t taken_ = 0;
};

// The stream is told the document's size before the text arrives; a save that fails half way
// leaves what was written and nothing after it.
TEST_F(JsonStorageTest, FailedSaveLeavesOnlyWhatWasWritten) {
  auto root = Created(&compact_);
  const variant_t one = UInt32(1);
  ASSERT_EQ(root->SetValue("first", &one, nullptr), sOk);
  ASSERT_EQ(root->SetValue("second", &one, nullptr), sOk);
  const std::string whole = R"({"first":1,"second":1})";
  // Saves the same members to memory first, which proves that the expected text is right before
  // the part of it below is compared.
  ASSERT_EQ(root->Flush(), sOk);
  ASSERT_EQ(Saved(), whole);

  // The whole document has 22 bytes, so the stream fills up right after {"first":1.
  FillingIO io(10);
  iface_ptr_t<IStorage> onDisk;
  ASSERT_EQ(factory_->Create(&io, &compact_, false, onDisk.put()), sOk);
  ASSERT_EQ(onDisk->SetValue("first", &one, nullptr), sOk);
  ASSERT_EQ(onDisk->SetValue("second", &one, nullptr), sOk);
  EXPECT_EQ(onDisk->Flush(), eOutOfMemory);
  // The comparison covers the full content, length included: 10 bytes of the document, with
  // neither old text nor zero filling behind them.
  EXPECT_EQ(whole.substr(0, 10), io.content_);
}

TEST_F(JsonStorageTest, AutoFlushSavesAModifiedRootOnRelease) {
  auto root = Created(&compact_, true);
  const variant_t one = UInt32(1);
  ASSERT_EQ(root->SetValue("a", &one, nullptr), sOk);
  // Releasing the last reference to the root is what triggers the save; there is no explicit flush
  // in this half of the test.
  root.reset();
  EXPECT_EQ(Saved(), "{\"a\":1}");

  // Puts known text in the vector, so that an unwanted save of the second storage would be visible
  // as a change.
  SetText("{}");
  ASSERT_EQ(factory_->Create(FreshIO().get(), &compact_, false, root.put()), sOk);
  ASSERT_EQ(root->SetValue("a", &one, nullptr), sOk);
  root.reset();
  EXPECT_EQ(Saved(), "{}");  // without autoFlush nothing is written
}

TEST_F(JsonStorageTest, ChildNodesKeepTheDocumentAlive) {
  // The factory of the fixture already exists at this point, so the count is compared with this
  // starting value and not with zero.
  const std::int32_t before = detail::ModuleLockCount();
  {
    auto root = Created(&compact_);
    iface_ptr_t<IStorage> child;
    ASSERT_EQ(root->CreateNode("c", child.put()), sOk);
    root.reset();
    const variant_t one = UInt32(1);
    EXPECT_EQ(child->SetValue("x", &one, nullptr), sOk);
    // A flush on a child saves the whole document, as the text checked at the end begins at the
    // root.
    EXPECT_EQ(child->Flush(), sOk);
    EXPECT_GT(detail::ModuleLockCount(), before + 1);
  }
  // Done outside the block, after the storage objects are gone, so that the lock count can return
  // to its starting value.
  io_.reset();  // the stream the storage saved to
  EXPECT_EQ(detail::ModuleLockCount(), before);
  EXPECT_EQ(Saved(), "{\"c\":{\"x\":1}}");
}

// A node two levels down, left alone: its parent, and through it the root, stay alive.
TEST_F(JsonStorageTest, AGrandchildKeepsItsParentAndTheDocumentAlive) {
  const std::int32_t before = detail::ModuleLockCount();
  {
    auto root = Created(&compact_);
    iface_ptr_t<IStorage> child;
    ASSERT_EQ(root->CreateNode("c", child.put()), sOk);
    iface_ptr_t<IStorage> grandchild;
    ASSERT_EQ(child->CreateNode("g", grandchild.put()), sOk);
    root.reset();
    // From here on the test holds only the grandchild; the objects above it have to be kept by the
    // node itself.
    child.reset();
    const variant_t one = UInt32(1);
    EXPECT_EQ(grandchild->SetValue("x", &one, nullptr), sOk);
    // The name is looked up through the parent's entry or the node's own data, and either must
    // have survived the two releases above.
    EXPECT_EQ(Name(*grandchild), "g");
    EXPECT_EQ(grandchild->Flush(), sOk);
  }
  io_.reset();
  EXPECT_EQ(detail::ModuleLockCount(), before);
  EXPECT_EQ(Saved(), "{\"c\":{\"g\":{\"x\":1}}}");
}

TEST(JsonStorageFactory, AnswersItsTwoInterfacesAndRefusesNullArguments) {
  void* out = nullptr;
  EXPECT_EQ((CreateObjectInstance<JsonStorageFactory, SimpleObjectFactory>(nullptr, IStorage::Iid, &out)),
            eNoInterface);
  // Starts from the older interface and reaches the newer one by query, so both are answered by
  // the same object. Create takes no autoFlush argument on the older one.
  iface_ptr_t<IJsonStorageFactory> first;
  ASSERT_EQ((CreateObjectInstance<JsonStorageFactory, SimpleObjectFactory>(nullptr, first)), sOk);
  iface_ptr_t<IJsonStorageFactory2> second;
  ASSERT_EQ(first->QueryInterface(IJsonStorageFactory2::Iid, second.put_void()), sOk);
  // The number is written out here so that a change to the constant makes a test fail.
  EXPECT_EQ(kJsonStorageFactoryClassId, 0x0D08A85Cu);

  types::byte_vector_t bytes;
  iface_ptr_t<IIO> io;
  ASSERT_EQ(memory_io::CreateMemoryIO(bytes, io), sOk);
  iface_ptr_t<IStorage> root;
  EXPECT_EQ(first->Create(nullptr, nullptr, root.put()), eInvalidArgument);
  EXPECT_EQ(first->Create(io.get(), nullptr, nullptr), eInvalidArgument);
  EXPECT_EQ(second->Load(nullptr, true, nullptr, false, root.put()), eInvalidArgument);
  ASSERT_EQ(first->Create(io.get(), nullptr, root.put()), sOk);
  iface_ptr_t<IStorage> asStorage;
  EXPECT_EQ(root->QueryInterface(0, asStorage.put_void()), sOk);
  EXPECT_EQ(root->QueryInterface(IIO::Iid, asStorage.put_void()), eNoInterface);
}

}  // namespace

// ---------------------------------------------------------------------------
// Structures through the storage serializer

namespace serializer_test {
namespace {

// Brings in the Write and Read helpers of the shared serializer fixture. Factory is found in the
// enclosing namespace uvo.
class JsonStorageSerializerTest : public SerializerFixture {};

TEST_F(JsonStorageSerializerTest, StructureRoundTripsThroughSavedText) {
  Outer outer;
  outer.count = 2;
  outer.numbers.push_back(100);
  outer.numbers.push_back(101);
  for (std::uint32_t i = 0; i < 2; ++i) {
    Item item;
    item.name = ("item" + std::to_string(i)).c_str();
    item.weight = i;
    outer.list.push_back(item);
  }
  types::byte_vector_t bytes;
  {
    iface_ptr_t<IIO> io;
    ASSERT_EQ(memory_io::CreateMemoryIO(bytes, io), sOk);
    iface_ptr_t<IStorage> root;
    ASSERT_EQ(Factory()->Create(io.get(), nullptr, false, root.put()), sOk);
    ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), root.get()), sOk);
    ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), root.get()), sOk);  // a rewrite leaves one copy
    ASSERT_EQ(root->Flush(), sOk);
  }
  const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Shows that the numbers were stored as an array in the default layout: the bracket stands on
  // its own line, indented by six blanks.
  EXPECT_NE(text.find("\"numbers\": \n      [\n"), std::string::npos) << text;

  iface_ptr_t<IIO> io;
  ASSERT_EQ(memory_io::CreateReadOnlyMemoryIO(bytes, io), sOk);
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory()->Load(io.get(), true, nullptr, false, root.put()), sOk);
  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, root.get()), sOk);
  // The caller passes an empty pointer and does not name the type, so the descriptor is checked
  // before get_as is used to view the object as Outer.
  ASSERT_EQ(read.descriptor(), DescriptorOf<Outer>());
  const Outer& back = *read.get_as<Outer>();
  EXPECT_EQ(back.count, 2u);
  EXPECT_EQ(std::vector<std::uint32_t>(back.numbers.begin(), back.numbers.end()),
            (std::vector<std::uint32_t>{100, 101}));
  // Has to stop the test on failure, since the next lines index the second element. A size of 2
  // also shows that the repeated write above did not append the items again.
  ASSERT_EQ(back.list.size(), 2u);
  EXPECT_EQ(back.list[1].name, "item1");
  EXPECT_EQ(back.list[1].weight, 1u);
}

}  // namespace
}  // namespace serializer_test
}  // namespace uvo
