/*
 * Pins down the XML-backed IStorage: how names and values become text, how nodes are found, added
 * and removed, and what is saved and loaded. The tests get a root node from one of two factories,
 * by parsing a string, stream, wide string or file or by creating a document, change it through
 * IStorage, and compare result codes and the exact bytes written. Nodes share the document of
 * their root, which is saved by Flush or, if modified and writable, when the last node is
 * released. The StringIO or string that receives a save must therefore outlive the nodes, which is
 * why it is declared first.
 */
#include <component/uvo/serialization/xml_storage.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/storage_node_removal.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/text/utf8.h>

#include "support/string_io.h"

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace uvo {
namespace {

using types::variant_t;
namespace kind = types::value_kind;

// ---------------------------------------------------------------------------
// Doubles and helpers

using test::StringIO;

iface_ptr_t<IXmlStorageFactory> Factory1() {
  iface_ptr_t<IXmlStorageFactory> factory;
  // The extra parentheses keep the comma between the template arguments from splitting the macro
  // call. EXPECT is used because ASSERT returns without a value and so does not compile in a
  // function that returns one.
  EXPECT_EQ((CreateObjectInstance<XmlStorageFactory, SimpleObjectFactory>(nullptr, factory)), sOk);
  return factory;
}

iface_ptr_t<IXmlStorageFactory2> Factory2() {
  iface_ptr_t<IXmlStorageFactory2> factory;
  EXPECT_EQ((CreateObjectInstance<XmlStorageFactory2, SimpleObjectFactory>(nullptr, factory)), sOk);
  return factory;
}

// Nodes made here are read-only and have no target, so they suit tests that look at parsed
// content. A failed parse is recorded as a test failure together with the text, and the caller
// still gets the pointer back.
iface_ptr_t<IStorage> FromString(const char* text) {
  iface_ptr_t<IStorage> root;
  EXPECT_EQ(Factory1()->LoadFromString(text, root.put()), sOk) << text;
  return root;
}

// A writable document "settings" that saves into io.
iface_ptr_t<IStorage> Created(StringIO& io, const char* rootName = "settings") {
  // A created document counts as modified from the start, so releasing its last node writes into
  // io even when the test changed nothing.
  iface_ptr_t<IStorage> root;
  EXPECT_EQ(Factory2()->Create(&io, rootName, root.put()), sOk);
  return root;
}

std::string Name(IStorage& node) {
  char buffer[64];
  // On input the size is the capacity with room for the terminator, so names of up to 63 bytes
  // fit.
  std::uint32_t size = sizeof(buffer);
  EXPECT_EQ(node.GetName(buffer, &size), sOk);
  return buffer;
}

// The stored text of a value, as the storage hands it to a wide string.
std::string TextOf(IStorage& node, const char* name) {
  // A variant without a kind leaves the choice to the storage, which fills in a wide string. A
  // preset kind would instead ask for a conversion to that kind.
  variant_t value;
  EXPECT_EQ(node.GetValue(name, &value, nullptr), sOk) << name;
  // The marker turns a value of another kind into a readable mismatch instead of a null
  // dereference.
  if (value.GetWideString() == nullptr) return "<no wide string>";
  std::string utf8;
  EXPECT_EQ(text::Utf16ToUtf8(*value.GetWideString(), utf8), sOk);
  return utf8;
}

std::u16string ToU16(const std::string& text) {
  std::u16string wide;
  EXPECT_EQ(text::Utf8ToUtf16(text.data(), static_cast<std::uint32_t>(text.size()), wide), sOk);
  return wide;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the CR LF pairs, which the expected texts spell out. A file that cannot be
  // opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  // The temporary stream closes at the end of this statement, so the content is in the file before
  // the test goes on.
  std::ofstream(path, std::ios::binary) << content;
}

// A fresh folder per test, removed afterwards.
class XmlStorageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and the same
    // string then holds the name of the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "xml_storage_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup cannot hide the result
    // of the test.
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path PathOf(const char* name) const { return folder_ / name; }
  static std::u16string Wide(const std::filesystem::path& path) { return ToU16(path.string()); }
  // The iteration order is unspecified. The tests compare with a list of one name, where order
  // does not matter and a leftover temporary file shows up as an extra entry.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }

  std::filesystem::path folder_;
};

// ---------------------------------------------------------------------------
// Names

TEST(XmlTagName, LetterNamesStayAndOthersGetTheItemPrefix) {
  // A name that starts with an ASCII letter is kept whole, even with other characters later on, as
  // in a-b.c:d_e9. A first digit, underscore, hyphen or non-ASCII byte puts item_ in front of the
  // unchanged name, so _private gets two underscores. The empty name stays empty, because it
  // stands for the text of the element.
  const std::pair<const char*, const char*> cases[] = {
      {"port", "port"},
      {"Port2", "Port2"},
      {"0001", "item_0001"},
      {"_private", "item__private"},
      {"-x", "item_-x"},
      {"a-b.c:d_e9", "a-b.c:d_e9"},
      {"\xC3\xA9t\xC3\xA9", "item_\xC3\xA9t\xC3\xA9"},
      {"z\xC3\xA9", "z\xC3\xA9"},
      {"", ""},
  };
  for (const auto& [name, stored] : cases) EXPECT_EQ(MakeXmlTagName(name), stored) << name;
}

TEST(XmlTagName, RefusesCharactersOutsideTheTagAlphabet) {
  const char* refused[] = {"a b", "a/b", "a\\b", "a<b", "a>b", "a&b", "a\"b", "a'b", "a=b", "a\tb", "a\nb", " ", "!"};
  for (const char* name : refused) {
    try {
      (void)MakeXmlTagName(name);
      // ADD_FAILURE does not end the test, so the remaining names are still tried.
      ADD_FAILURE() << "accepted: " << name;
    } catch (const InvalidArgumentException& error) {
      EXPECT_EQ(error.ResultCode(), eInvalidArgument);
      EXPECT_EQ(error.Description(), u"Invalid character in xml tag name");
      EXPECT_STREQ(error.File(), "component/uvo/source/serialization/source/xml_storage");
    }
  }
}

TEST(XmlStorageNames, ItemValuesAndNodesAreStoredUnderMappedNames) {
  StringIO io;
  auto root = Created(io);
  variant_t value;
  value.SetUInt32(5);
  // Writing maps 0001 to item_0001, and the lookup further down maps its argument the same way.
  // Callers keep using their own name and see the stored one when they ask by index.
  ASSERT_EQ(root->SetValue("0001", &value, nullptr), sOk);
  iface_ptr_t<IStorage> item;
  ASSERT_EQ(root->CreateNode("0000", item.put()), sOk);

  char buffer[32];
  std::uint32_t size = sizeof(buffer);
  ASSERT_EQ(root->GetValueName(0u, buffer, &size), sOk);
  EXPECT_STREQ(buffer, "item_0001");
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(Name(*item), "item_0000");
  EXPECT_EQ(TextOf(*root, "0001"), "5");
  iface_ptr_t<IStorage> found;
  EXPECT_EQ(root->GetNode("0000", found.put()), sOk);

  // Names that MakeXmlTagName refuses come back as a result code here, not as an exception. The
  // count below shows that the refused value left no attribute behind.
  EXPECT_EQ(root->SetValue("a b", &value, nullptr), eInvalidArgument);
  EXPECT_EQ(root->CreateNode("a b", found.put()), eInvalidArgument);
  std::uint32_t count = 0;
  ASSERT_EQ(root->GetValuesCount(&count), sOk);
  EXPECT_EQ(count, 1u);
}

TEST(XmlStorageNames, NameBufferProtocol) {
  auto root = FromString("<settings/>");
  std::uint32_t size = 0;
  // A null buffer asks for the needed size, which includes the terminator: 8 characters of
  // "settings" plus 1 gives 9.
  EXPECT_EQ(root->GetName(nullptr, &size), sOk);
  EXPECT_EQ(size, 9u);

  char buffer[16];
  std::memset(buffer, 'x', sizeof(buffer));
  // A real buffer with size 0 is no query: the call succeeds, writes nothing and leaves the size
  // at 0. The fill of x characters makes a stray write visible.
  size = 0;
  EXPECT_EQ(root->GetName(buffer, &size), sOk);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], 'x');

  // One byte short is refused as a whole: neither the buffer nor the size changes, so the needed
  // size has to come from a call with a null buffer.
  size = 8;
  EXPECT_EQ(root->GetName(buffer, &size), eBufferTooSmall);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(buffer[0], 'x');

  // With exactly enough room the name is copied, and the size comes back as the length without the
  // terminator, 8 and not 9.
  size = 9;
  EXPECT_EQ(root->GetName(buffer, &size), sOk);
  EXPECT_STREQ(buffer, "settings");
  EXPECT_EQ(size, 8u);
}

// ---------------------------------------------------------------------------
// Value texts

struct WriteCase {
  // One row of the write table: make fills the variant, text is what the storage must hold
  // afterwards. The functions are plain pointers, so the lambdas in the table cannot capture
  // anything.
  const char* label;
  void (*make)(variant_t&);
  const char* text;
};

// The reference and byte range rows keep pointers to their data, so these two live at namespace
// scope, where the lambdas can reach them without a capture.
std::uint32_t g_referenced = 7;
std::uint8_t g_rangeBytes[] = {0xDE, 0xAD, 0x01};

// Signed kinds are widened with their sign and printed unsigned: int8 -1 becomes the 32-bit
// pattern 0xFFFFFFFF, so 4294967295, and int64 -1 uses 64 bits. Doubles get 16 digits after the
// point, 17 significant digits in all, which is enough to read back the same double. Bytes are
// printed as upper case hex pairs.
const WriteCase kWriteCases[] = {
    {"null", [](variant_t& v) { v.SetNull(); }, ""},
    {"bool true", [](variant_t& v) { v.SetBool(true); }, "1"},
    {"bool false", [](variant_t& v) { v.SetBool(false); }, "0"},
    {"int8 -1", [](variant_t& v) { v.SetInt8(-1); }, "4294967295"},
    {"int16 -2", [](variant_t& v) { v.SetInt16(-2); }, "4294967294"},
    {"int32 -1", [](variant_t& v) { v.SetInt32(-1); }, "4294967295"},
    {"int64 -1", [](variant_t& v) { v.SetInt64(-1); }, "18446744073709551615"},
    {"uint8", [](variant_t& v) { v.SetUInt8(255); }, "255"},
    {"uint16", [](variant_t& v) { v.SetUInt16(65535); }, "65535"},
    {"uint32", [](variant_t& v) { v.SetUInt32(4294967295u); }, "4294967295"},
    {"uint64", [](variant_t& v) { v.SetUInt64(18446744073709551615ull); }, "18446744073709551615"},
    {"date-time", [](variant_t& v) { v.SetDateTime(datetime::TimeStamp(132000000000000001ull)); },
     "132000000000000001"},
    {"double", [](variant_t& v) { v.SetDouble(1.5); }, "1.5000000000000000e+00"},
    {"negative double", [](variant_t& v) { v.SetDouble(-0.001); }, "-1.0000000000000000e-03"},
    {"string", [](variant_t& v) { v.SetString("h\xC3\xA9llo"); }, "h\xC3\xA9llo"},
    {"wide string", [](variant_t& v) { v.SetWideString(u"\u0416\u20AC\U0001D11E"); },
     "\xD0\x96\xE2\x82\xAC\xF0\x9D\x84\x9E"},
    {"byte vector",
     [](variant_t& v) {
       const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
       v.SetByteVector(bytes, bytes + 3);
     },
     "00AB7F"},
    {"byte range", [](variant_t& v) { v.SetByteRange(g_rangeBytes, g_rangeBytes + 3); }, "DEAD01"},
    {"reference to uint32", [](variant_t& v) { v.SetReference(&g_referenced); }, "7"},
    {"object", [](variant_t& v) { v.SetObject(nullptr); }, ""},
};

TEST(XmlStorageValues, EachKindIsWrittenAsItsTextAndReadBack) {
  StringIO io;
  auto root = Created(io);
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.label);
    variant_t value;
    c.make(value);
    // The same attribute is overwritten in each round, so a text left over from the previous kind
    // would show up in the comparison.
    ASSERT_EQ(root->SetValue("v", &value, nullptr), sOk);
    EXPECT_EQ(TextOf(*root, "v"), c.text);

    // Reading into the same kind and writing again gives the same text.
    variant_t back;
    // References and byte ranges read into memory supplied by the caller, and an object is written
    // as an empty text, so these rows check the written text and skip the way back.
    if (value.IsReference() || value.GetBaseKind() == kind::ByteRange || value.GetBaseKind() == kind::Object) continue;
    // The kind of the receiving variant decides how the text is parsed, so it must be set before
    // GetValue.
    ASSERT_EQ(back.MakeDefault(value.GetKind()), sOk);
    ASSERT_EQ(root->GetValue("v", &back, nullptr), sOk);
    ASSERT_EQ(back.GetKind(), value.GetKind());
    ASSERT_EQ(root->SetValue("again", &back, nullptr), sOk);
    EXPECT_EQ(TextOf(*root, "again"), c.text);
  }
  variant_t minus;
  // The text 4294967295 does not fit an int8, but the read keeps its low 8 bits, 0xFF, which is -1
  // again. This is what lets negative numbers survive the unsigned text.
  minus.SetInt8(-1);
  ASSERT_EQ(root->SetValue("v", &minus, nullptr), sOk);
  variant_t int8;
  int8.SetInt8(0);
  ASSERT_EQ(root->GetValue("v", &int8, nullptr), sOk);
  EXPECT_EQ(int8.GetInt8(), -1);
}

// One row of the read table: text is stored as it stands and then read into a variant of the given
// kind.
struct ReadCase {
  const char* text;
  types::value_kind_t kind;
  result_t result;
  std::uint64_t number;  // read value for numeric kinds (the 64-bit pattern)
};

// Reading skips leading blanks, takes decimal or 0x digits and stops at the first other character,
// so 12abc gives 12. At least one digit is required, which is why the empty text, abc and a bare
// 0x fail. The number is then cut to the kind: 65537 as a 16-bit value is 65537 - 65536 = 1.
const ReadCase kReadCases[] = {
    {"1", kind::Bool, sOk, 1},
    {"true", kind::Bool, eInvalidType, 0},
    {"0x100000000", kind::Bool, sOk, 0},  // only the low 32 bits count
    {"  \t42", kind::UInt32, sOk, 42},
    {"0x1F", kind::UInt32, sOk, 31},
    {"0XfF", kind::UInt8, sOk, 255},
    {"4294967295", kind::Int8, sOk, 0xFF},
    {"65537", kind::UInt16, sOk, 1},
    {"18446744073709551615", kind::Int64, sOk, 0xFFFFFFFFFFFFFFFFull},
    {"12abc", kind::UInt32, sOk, 12},
    {"", kind::UInt32, eInvalidType, 0},
    {"abc", kind::Int32, eInvalidType, 0},
    {"0x", kind::Int32, eInvalidType, 0},
    {"132000000000000001", kind::DateTime, sOk, 132000000000000001ull},
};

TEST(XmlStorageValues, NumbersAreReadAsUnsignedDecimalOrHexCutToTheKind) {
  StringIO io;
  auto root = Created(io);
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.text);
    variant_t text;
    // Storing the text as a wide string puts it into the attribute without a number conversion.
    text.SetWideString(ToU16(c.text));
    ASSERT_EQ(root->SetValue("n", &text, nullptr), sOk);
    variant_t value;
    ASSERT_EQ(value.MakeDefault(c.kind), sOk);
    EXPECT_EQ(root->GetValue("n", &value, nullptr), c.result);
    // The kind survives a failed read too, and the number then stays at the default 0 that the
    // failing rows expect.
    EXPECT_EQ(value.GetKind(), c.kind);
    std::uint64_t number = 0;
    if (c.kind == kind::DateTime) {
      number = value.GetDateTime()->Value();
    } else if (c.kind == kind::Bool) {
      number = value.GetBool() ? 1 : 0;
    } else {
      std::int64_t signedNumber = 0;
      if (value.GetNumber(signedNumber)) number = static_cast<std::uint64_t>(signedNumber);
      // GetNumber widens the int8 -1 to 64 bits of ones. The mask cuts it back to the 0xFF given
      // in the table.
      if (c.kind == kind::Int8) number &= 0xFF;
    }
    EXPECT_EQ(number, c.number);
  }
}

TEST(XmlStorageValues, ReadingThroughAReferenceWritesTheTarget) {
  StringIO io;
  auto root = Created(io);
  variant_t text;
  text.SetWideString(u"99");
  ASSERT_EQ(root->SetValue("n", &text, nullptr), sOk);
  // The type of the target sets the width of the read. The value lands in target, while the
  // variant goes on being a reference to it.
  std::uint16_t target = 0;
  variant_t reference;
  reference.SetReference(&target);
  ASSERT_EQ(root->GetValue("n", &reference, nullptr), sOk);
  EXPECT_EQ(target, 99);
  EXPECT_EQ(reference.GetKind(), kind::Reference(kind::UInt16));
}

TEST(XmlStorageValues, DoublesAndHexTextsThatDoNotParseLeaveTheValue) {
  StringIO io;
  auto root = Created(io);
  // ASSERT works in this lambda because it returns nothing. It leaves the lambda alone and not the
  // test.
  const auto store = [&root](const char16_t* text) {
    variant_t value;
    value.SetWideString(text);
    ASSERT_EQ(root->SetValue("t", &value, nullptr), sOk);
  };

  variant_t number;
  number.SetDouble(2.0);
  // The leading blank is skipped and the tail xyz ignored, so 1e3 is read as 1000.
  store(u" 1e3xyz");
  EXPECT_EQ(root->GetValue("t", &number, nullptr), sOk);
  EXPECT_EQ(number.GetDouble(), 1000.0);
  // No number can be read here, so the call fails and the 1000 from the step before must still be
  // there.
  store(u"abc");
  EXPECT_EQ(root->GetValue("t", &number, nullptr), eInvalidType);
  EXPECT_EQ(number.GetDouble(), 1000.0);

  const std::uint8_t old[] = {1, 2};
  variant_t bytes;
  bytes.SetByteVector(old, old + 2);
  // The letter g is no hex digit. The whole text is refused and the two old bytes stay, so a valid
  // start is not stored as half a result.
  store(u"0g");
  EXPECT_EQ(root->GetValue("t", &bytes, nullptr), eInvalidType);
  EXPECT_EQ(bytes.GetByteVector()->size(), 2u);
  store(u"abC");  // lower case digits are read, the lone last digit is ignored
  ASSERT_EQ(root->GetValue("t", &bytes, nullptr), sOk);
  ASSERT_EQ(bytes.GetByteVector()->size(), 1u);
  EXPECT_EQ((*bytes.GetByteVector())[0], 0xAB);

  std::uint8_t memory[3] = {9, 9, 9};
  variant_t range;
  // The range offers one byte, but 0102 decodes to two, so the read fails.
  range.SetByteRange(memory, memory + 1);
  store(u"0102");
  EXPECT_EQ(root->GetValue("t", &range, nullptr), eInvalidType);  // too small
  // With three bytes of room the two decoded bytes fit. The range shrinks to the part that was
  // filled, and the third byte keeps its 9.
  range.SetByteRange(memory, memory + 3);
  ASSERT_EQ(root->GetValue("t", &range, nullptr), sOk);
  EXPECT_EQ(range.GetByteRange()->size(), 2u);
  EXPECT_EQ(memory[0], 1);
  EXPECT_EQ(memory[1], 2);
  EXPECT_EQ(memory[2], 9);
}

TEST(XmlStorageValues, MissingValuesAndTheElementText) {
  // The empty name reads the text of the element, with entities resolved. The attribute x is the
  // one value that counting and indexing see.
  auto root = FromString("<a x='1'>body &amp; soul<b/></a>");
  variant_t value;
  EXPECT_EQ(root->GetValue("y", &value, nullptr), eFileNotFound);
  // An index past the end gives the same code as an unknown name.
  EXPECT_EQ(root->GetValue(1u, &value, nullptr), eFileNotFound);
  EXPECT_EQ(TextOf(*root, ""), "body & soul");
  // The u suffix makes the index an exact match for an unsigned parameter. A plain 0 could also
  // convert to a null name pointer.
  ASSERT_EQ(root->GetValue(0u, &value, nullptr), sOk);
  EXPECT_EQ(*value.GetWideString(), u"1");
  std::uint32_t count = 0;
  ASSERT_EQ(root->GetValuesCount(&count), sOk);
  EXPECT_EQ(count, 1u);  // the text is not a value

  auto empty = FromString("<a/>");
  // An element without text reads as an empty text and not as a missing value.
  EXPECT_EQ(TextOf(*empty, ""), "");
}

TEST(XmlStorageValues, ElementTextIsReplacedAndFoundAfterChildElements) {
  StringIO io;
  auto root = Created(io);
  iface_ptr_t<IStorage> child;
  // The child comes first on purpose: the text is then not the first node of the element, and
  // setting it again must find and replace it instead of adding a second one.
  ASSERT_EQ(root->CreateNode("child", child.put()), sOk);
  variant_t text;
  text.SetWideString(u"first");
  ASSERT_EQ(root->SetValue("", &text, nullptr), sOk);
  text.SetWideString(u"second");
  ASSERT_EQ(root->SetValue("", &text, nullptr), sOk);
  EXPECT_EQ(TextOf(*root, ""), "second");
  ASSERT_EQ(root->Flush(), sOk);
  // Because the element has a child, the text is printed on its own indented line.
  EXPECT_EQ(io.Content(), "<settings>\r\n    <child />\r\n    second\r\n</settings>\r\n");
}

TEST(XmlStorageValues, EmptyValueRemovesTheAttributeUnderItsMappedName) {
  StringIO io;
  auto root = Created(io);
  variant_t value;
  value.SetUInt32(1);
  ASSERT_EQ(root->SetValue("port", &value, nullptr), sOk);
  ASSERT_EQ(root->SetValue("0001", &value, nullptr), sOk);
  // A variant without a kind removes the attribute, unlike one of the null kind, which stores an
  // empty text. The name goes through the item_ mapping here as well, and removing an absent
  // attribute succeeds.
  variant_t empty;
  ASSERT_EQ(root->SetValue("port", &empty, nullptr), sOk);
  ASSERT_EQ(root->SetValue("0001", &empty, nullptr), sOk);
  ASSERT_EQ(root->SetValue("absent", &empty, nullptr), sOk);
  // Starting at 5 makes sure that the 0 was really written by the call.
  std::uint32_t count = 5;
  ASSERT_EQ(root->GetValuesCount(&count), sOk);
  EXPECT_EQ(count, 0u);
}

// Decision of the project: a narrow string the locale cannot convert is refused, not stored empty.
TEST(XmlStorageValues, UnconvertibleNarrowStringIsRefused) {
  StringIO io;
  auto root = Created(io);
  variant_t value;
  value.SetString("ok");
  ASSERT_EQ(root->SetValue("name", &value, nullptr), sOk);
  // The byte FF cannot occur in UTF-8. The string is converted before the attribute is touched, so
  // the earlier "ok" must survive the refusal.
  value.SetString("bad \xFF byte");
  EXPECT_EQ(root->SetValue("name", &value, nullptr), eInvalidArgument);
  EXPECT_EQ(TextOf(*root, "name"), "ok");
  // The element text takes the same check as an attribute and stays empty after the refusal.
  EXPECT_EQ(root->SetValue("", &value, nullptr), eInvalidArgument);
  EXPECT_EQ(TextOf(*root, ""), "");
}

// The C locale of the process for a scope.
class ScopedLocale {
 public:
  // setlocale with a null name asks for the current locale without changing it. The result is
  // copied at once because the next setlocale call may overwrite the returned string, and the
  // initializer runs before the body makes that call.
  explicit ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, name); }
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  // A copy would restore the saved locale a second time, at the wrong moment.
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::string saved_;
};

TEST(XmlStorageValues, TextWithoutANarrowFormFailsToReadAsANarrowString) {
  auto root = FromString("<?xml version='1.0' encoding='UTF-8'?><a v='\xC3\xA9'/>");
  ASSERT_TRUE(root);
  // The "C" locale has a narrow form for ASCII only.
  const ScopedLocale ascii("C");
  variant_t wide;
  // The wide read shows that the stored text is valid, so the failure further down comes from the
  // narrow conversion alone.
  ASSERT_EQ(root->GetValue("v", &wide, nullptr), sOk);
  EXPECT_EQ(*wide.GetWideString(), u"\u00E9");
  variant_t narrow;
  narrow.SetString("keep");
  EXPECT_EQ(root->GetValue("v", &narrow, nullptr), eInvalidArgument);
  EXPECT_EQ(*narrow.GetString(), "keep");
}

// Writes a fixed byte text whatever the value.
class FixedTextConverter final : public IValueTextConverter {
 public:
  explicit FixedTextConverter(std::string text) : text_(std::move(text)) {}
  result_t ToText(const variant_t*, char* buffer, std::uint32_t* size) override {
    // The terminator needs one byte more than the text, so a capacity equal to the length is still
    // too small.
    if (*size <= text_.size()) return eBufferTooSmall;
    std::memcpy(buffer, text_.c_str(), text_.size() + 1);
    *size = static_cast<std::uint32_t>(text_.size());
    return sOk;
  }
  result_t FromText(const char*, std::uint32_t, variant_t*) override { return eNotImplemented; }

 private:
  std::string text_;
};

TEST(XmlStorageValues, TextThatIsNotUtf8FailsToRead) {
  StringIO io;
  auto root = Created(io);
  // C3 opens a two-byte UTF-8 sequence that is never completed. A converter is used to get it into
  // the attribute, because its text is stored without the check that refuses such input when a
  // document is loaded.
  FixedTextConverter cut("x\xC3");
  variant_t any;
  any.SetUInt32(0);
  ASSERT_EQ(root->SetValue("v", &any, &cut), sOk);
  variant_t wide;
  wide.SetWideString(u"keep");
  // Both string kinds must refuse the broken sequence and leave the variant as it was.
  EXPECT_EQ(root->GetValue("v", &wide, nullptr), eInvalidArgument);
  EXPECT_EQ(*wide.GetWideString(), u"keep");
  variant_t narrow;
  narrow.SetString("keep");
  EXPECT_EQ(root->GetValue("v", &narrow, nullptr), eInvalidArgument);
  EXPECT_EQ(*narrow.GetString(), "keep");
}

// A converter that writes a long text and reads texts back by length.
class LongTextConverter final : public IValueTextConverter {
 public:
  // Follows the size protocol for converters: when the buffer is too small, the needed size with
  // the terminator, 301, goes into size and the caller asks again. On success size is the length
  // without the terminator, 300.
  result_t ToText(const variant_t*, char* buffer, std::uint32_t* size) override {
    ++calls_;
    const std::string text(300, 'z');
    if (*size < text.size() + 1) {
      *size = static_cast<std::uint32_t>(text.size() + 1);
      return eBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<std::uint32_t>(text.size());
    return sOk;
  }
  result_t FromText(const char* text, std::uint32_t length, variant_t* value) override {
    value->SetString(std::string_view(text, length));
    // The value is set before the result is chosen, so an empty text still replaces the old
    // content while the call reports a failure.
    return length == 0 ? eInvalidType : sOk;
  }
  int calls_ = 0;
};

class FailingConverter final : public IValueTextConverter {
 public:
  result_t ToText(const variant_t*, char*, std::uint32_t*) override { return eInvalidType; }
  result_t FromText(const char*, std::uint32_t, variant_t*) override { return eNotMatched; }
};

TEST(XmlStorageValues, ConvertersSupplyAndTakeTheText) {
  StringIO io;
  auto root = Created(io);
  LongTextConverter converter;
  variant_t value;
  value.SetUInt32(1);
  ASSERT_EQ(root->SetValue("c", &value, &converter), sOk);
  // The first buffer of the storage holds fewer than 301 bytes, so it calls once to learn the size
  // and once more to get the text. A count of 1 would mean that the retry was not exercised.
  EXPECT_EQ(converter.calls_, 2);
  EXPECT_EQ(TextOf(*root, "c"), std::string(300, 'z'));
  variant_t back;
  ASSERT_EQ(root->GetValue("c", &back, &converter), sOk);
  EXPECT_EQ(back.GetString()->size(), 300u);

  FailingConverter failing;
  // The two directions treat a converter failure differently: a write turns eInvalidType into
  // eUnspecified, while a read passes eNotMatched through unchanged.
  EXPECT_EQ(root->SetValue("c", &value, &failing), eUnspecified);
  EXPECT_EQ(root->GetValue("c", &back, &failing), eNotMatched);
}

// ---------------------------------------------------------------------------
// CDATA and flags

TEST(XmlStorageFlags, MarkupTextIsWrittenAsCDataOnlyWithTheFlag) {
  // The rows pair up with expected by index, so both arrays must be changed together. CDATA is
  // used when the flag is set and the text holds markup. A text with ]]> would end the section
  // early, so it is escaped in spite of the flag, and plain text needs neither.
  const std::pair<std::uint32_t, const char16_t*> cases[] = {
      {kXmlStorageCData, u"a<b"}, {kXmlStorageCData, u"a<b]]>"}, {0, u"a<b"}, {kXmlStorageCData, u"plain"}};
  const char* expected[] = {
      "<s>\r\n    <![CDATA[a<b]]>\r\n</s>\r\n",
      "<s>a&lt;b]]&gt;</s>\r\n",
      "<s>a&lt;b</s>\r\n",
      "<s>plain</s>\r\n",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    StringIO io;
    auto root = Created(io, "s");
    auto flags = query_interface_cast<IXmlStorageFlags>(root.get());
    ASSERT_TRUE(flags);
    // The flag must be set before SetValue, since the text is written into the document by that
    // call.
    ASSERT_EQ(flags->SetFlags(cases[i].first), sOk);
    variant_t text;
    text.SetWideString(cases[i].second);
    ASSERT_EQ(root->SetValue("", &text, nullptr), sOk);
    ASSERT_EQ(root->Flush(), sOk);
    EXPECT_EQ(io.Content(), expected[i]);
  }
}

TEST(XmlStorageFlags, ChildrenStartWithTheirParentsFlagsAndKeepTheirOwn) {
  StringIO io;
  auto root = Created(io);
  auto rootFlags = query_interface_cast<IXmlStorageFlags>(root.get());
  // Flags are copied when a child is created, so they are set on the root first. Later changes to
  // the child must not reach the parent, which the last check confirms.
  ASSERT_EQ(rootFlags->SetFlags(0x81), sOk);
  iface_ptr_t<IStorage> child;
  ASSERT_EQ(root->CreateNode("c", child.put()), sOk);
  auto childFlags = query_interface_cast<IXmlStorageFlags>(child.get());
  std::uint32_t flags = 0;
  ASSERT_EQ(childFlags->GetFlags(&flags), sOk);
  EXPECT_EQ(flags, 0x81u);
  ASSERT_EQ(childFlags->SetFlags(0), sOk);
  ASSERT_EQ(rootFlags->GetFlags(&flags), sOk);
  EXPECT_EQ(flags, 0x81u);
}

TEST(XmlStorageInterfaces, NodeAnswersItsFiveInterfaceIdsOnly) {
  auto root = FromString("<a/>");
  const iid_t answered[] = {0, IStorage::Iid, IStorageNodePosition::Iid, IStorageNodeRemoval::Iid,
                            IXmlStorageFlags::Iid};
  for (iid_t iid : answered) {
    void* out = nullptr;
    EXPECT_EQ(root->QueryInterface(iid, &out), sOk) << std::hex << iid;
    // A successful query hands out a reference. Without this Release the node and its document
    // would never be freed.
    static_cast<IObject*>(static_cast<IStorage*>(out))->Release();
  }
  // Pointing out at itself gives it a value other than null, so the null afterwards proves that
  // the failed query cleared it.
  void* out = &out;
  EXPECT_EQ(root->QueryInterface(IIO::Iid, &out), eNoInterface);
  EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// Nodes

TEST(XmlStorageNodes, ChildElementsAreCountedAndFoundSkippingOtherNodes) {
  // Texts and the comment are skipped, which leaves b, c, b at positions 0 to 2. Position 1 is
  // therefore c, and 3 is the first one past the end.
  auto root = FromString("<a>text<!-- c --><b/>more<c k='1'/><b/></a>");
  std::uint32_t count = 0;
  ASSERT_EQ(root->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 3u);
  iface_ptr_t<IStorage> node;
  ASSERT_EQ(root->GetNode(1u, node.put()), sOk);
  EXPECT_EQ(Name(*node), "c");
  EXPECT_EQ(root->GetNode(3u, node.put()), ePathNotFound);
  EXPECT_EQ(root->GetNode("missing", node.put()), ePathNotFound);
  char buffer[8];
  std::uint32_t size = sizeof(buffer);
  EXPECT_EQ(root->GetNodeName(2u, buffer, &size), sOk);
  EXPECT_STREQ(buffer, "b");
  EXPECT_EQ(root->GetNodeName(3u, buffer, &size), ePathNotFound);
}

TEST(XmlStorageNodes, NullOrEmptyNamesFailTheCheck) {
  StringIO io;
  auto root = Created(io);
  iface_ptr_t<IStorage> node;
  // For nodes a null or empty name breaks a precondition and gives eUnknownException, while a name
  // with a bad character gives eInvalidArgument. For values the empty name is legal and means the
  // element text.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(root->CreateNode(name, node.put()), eUnknownException);
    EXPECT_EQ(root->RemoveNode(name), eUnknownException);
    EXPECT_EQ(root->GetNode(name, node.put()), eUnknownException);
  }
}

TEST(XmlStorageNodes, ReadOnlyNodesRefuseStructureChangesButTakeValuesInMemory) {
  StringIO io("<a><b/></a>");
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory1()->LoadFromIO(&io, true, root.put()), sOk);
  iface_ptr_t<IStorage> node;
  EXPECT_EQ(root->CreateNode("c", node.put()), eUnspecified);
  EXPECT_EQ(root->RemoveNode("b"), eUnspecified);
  ASSERT_EQ(root->GetNode("b", node.put()), sOk);
  iface_ptr_t<IStorage> grandchild;
  EXPECT_EQ(node->CreateNode("c", grandchild.put()), eUnspecified);  // read-only is inherited

  variant_t value;
  value.SetUInt32(3);
  // A value may still be set on a read-only node, but the change lives in memory and is never
  // saved.
  ASSERT_EQ(root->SetValue("x", &value, nullptr), sOk);
  EXPECT_EQ(TextOf(*root, "x"), "3");
  EXPECT_EQ(root->Flush(), sOk);
  // Releasing the nodes must not write either, although the document was changed. The checks on
  // content and write count come after the release for that reason.
  root.reset();
  node.reset();
  EXPECT_EQ(io.Content(), "<a><b/></a>");
  EXPECT_EQ(io.Writes(), 0);
}

TEST(XmlStorageNodes, CreatedNodesAreWritableAndRepeatNames) {
  StringIO io("<a/>");
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory1()->LoadFromIO(&io, false, root.put()), sOk);
  iface_ptr_t<IStorage> first;
  iface_ptr_t<IStorage> second;
  // CreateNode adds a new element even when one of that name exists, so the two calls give two
  // different nodes.
  ASSERT_EQ(root->CreateNode("item", first.put()), sOk);
  ASSERT_EQ(root->CreateNode("item", second.put()), sOk);
  variant_t value;
  value.SetUInt32(2);
  ASSERT_EQ(second->SetValue("n", &value, nullptr), sOk);
  iface_ptr_t<IStorage> grandchild;
  ASSERT_EQ(second->CreateNode("deeper", grandchild.put()), sOk);
  ASSERT_EQ(grandchild->Flush(), sOk);  // a child saves the whole document
  EXPECT_EQ(io.Content(), "<a>\r\n    <item />\r\n    <item n=\"2\">\r\n        <deeper />\r\n    </item>\r\n</a>\r\n");
  // Removing by name takes away one matching element and not both, which leaves a count of 1.
  ASSERT_EQ(root->RemoveNode("item"), sOk);
  std::uint32_t count = 0;
  ASSERT_EQ(root->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(root->RemoveNode("missing"), ePathNotFound);
}

TEST(XmlStorageNodes, NodesOfARemovedElementFailInsteadOfTouchingFreedMemory) {
  StringIO io;
  auto root = Created(io);
  iface_ptr_t<IStorage> child;
  iface_ptr_t<IStorage> grandchild;
  iface_ptr_t<IStorage> sibling;
  ASSERT_EQ(root->CreateNode("child", child.put()), sOk);
  ASSERT_EQ(child->CreateNode("grandchild", grandchild.put()), sOk);
  ASSERT_EQ(root->CreateNode("sibling", sibling.put()), sOk);
  // Removing an element detaches the nodes held for it and for its descendants. They stay valid
  // objects but answer eInvalidState, since the element they stood for is gone from the document.
  // The sibling, created after the child, is not affected.
  ASSERT_EQ(root->RemoveNode("child"), sOk);

  variant_t value;
  value.SetUInt32(1);
  std::uint32_t count = 0;
  EXPECT_EQ(child->SetValue("x", &value, nullptr), eInvalidState);
  EXPECT_EQ(grandchild->GetNodesCount(&count), eInvalidState);
  EXPECT_EQ(grandchild->GetName(nullptr, &count), eInvalidState);
  EXPECT_EQ(sibling->SetValue("x", &value, nullptr), sOk);
}

std::vector<std::string> ChildNames(IStorage& node) {
  std::uint32_t count = 0;
  EXPECT_EQ(node.GetNodesCount(&count), sOk);
  std::vector<std::string> names;
  for (std::uint32_t index = 0; index < count; ++index) {
    char buffer[16];
    // The call overwrites the size with the length of the name, so the capacity has to be set
    // again in each round.
    std::uint32_t size = sizeof(buffer);
    EXPECT_EQ(node.GetNodeName(index, buffer, &size), sOk);
    names.emplace_back(buffer);
  }
  return names;
}

iface_ptr_t<IStorageNodeRemoval> Removal(IStorage& node) {
  iface_ptr_t<IStorageNodeRemoval> removal;
  EXPECT_EQ(node.QueryInterface(IStorageNodeRemoval::Iid, removal.put_void()), sOk);
  return removal;
}

// Text and comments between the elements must not shift the position.
TEST(XmlStorageNodes, RemovalByPositionCountsChildElementsAndDetachesTheirNodes) {
  // The three b elements are at positions 0, 1 and 2. The middle one holds deep, and the last is
  // marked with k='3' so that it can be told apart.
  StringIO io("<a><b/>text<!-- c --><b><deep/></b>more<b k='3'/></a>");
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory1()->LoadFromIO(&io, false, root.put()), sOk);
  iface_ptr_t<IStorage> middle;
  ASSERT_EQ(root->GetNode(1u, middle.put()), sOk);
  iface_ptr_t<IStorage> deep;
  ASSERT_EQ(middle->GetNode("deep", deep.put()), sOk);
  iface_ptr_t<IStorage> last;
  ASSERT_EQ(root->GetNode(2u, last.put()), sOk);

  // Nodes for the middle and last element are taken before the removal, so the checks below can
  // tell a detached node from one that merely changed its position.
  ASSERT_EQ(Removal(*root)->RemoveNodeAt(1u), sOk);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"b", "b"}));
  iface_ptr_t<IStorage> second;
  // Positions close up after a removal: the element with k='3' moves from 2 to 1.
  ASSERT_EQ(root->GetNode(1u, second.put()), sOk);
  EXPECT_EQ(TextOf(*second, "k"), "3");
  std::uint32_t count = 0;
  EXPECT_EQ(middle->GetNodesCount(&count), eInvalidState);
  EXPECT_EQ(deep->GetNodesCount(&count), eInvalidState);
  // A node is bound to its element and not to a position, so last still reads its own attribute
  // after the shift.
  EXPECT_EQ(TextOf(*last, "k"), "3");

  // Two elements are left, so 2 is past the end. The result must equal that of removing an unknown
  // name, and the next line fixes which code that is.
  EXPECT_EQ(Removal(*root)->RemoveNodeAt(2u), root->RemoveNode("missing"));
  EXPECT_EQ(Removal(*root)->RemoveNodeAt(2u), ePathNotFound);
  // A detached node refuses with eInvalidState before its position argument matters.
  EXPECT_EQ(Removal(*middle)->RemoveNodeAt(0u), eInvalidState);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(io.Content(),
            "<a>\r\n    <b />\r\n    text\r\n    <!-- c -->\r\n    more\r\n    <b k=\"3\" />\r\n</a>\r\n");
}

TEST(XmlStorageNodes, ReadOnlyNodesRefuseRemovalByPosition) {
  StringIO io("<a><b/><c/></a>");
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory1()->LoadFromIO(&io, true, root.put()), sOk);
  EXPECT_EQ(Removal(*root)->RemoveNodeAt(0u), eUnspecified);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"b", "c"}));
  root.reset();
  EXPECT_EQ(io.Writes(), 0);
}

TEST(XmlStorageNodes, PositionsComeFromTheParsedText) {
  auto root = FromString("<a>\n  <b one='1'\n     two='2'/>\n</a>");
  iface_ptr_t<IStorage> b;
  ASSERT_EQ(root->GetNode("b", b.put()), sOk);
  auto position = query_interface_cast<IStorageNodePosition>(b.get());
  ASSERT_TRUE(position);
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  ASSERT_EQ(position->GetPosition(&row, &column), sOk);
  // Rows and columns count from 1. The tag starts after two blanks on the second line, hence 2 and
  // 3, and the attribute two follows five blanks on the third line, hence 3 and 6.
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(column, 3u);
  ASSERT_EQ(position->GetValuePosition("two", &row, &column), sOk);
  EXPECT_EQ(row, 3u);
  EXPECT_EQ(column, 6u);
  // Attribute names are compared with case, so TWO is not found.
  EXPECT_EQ(position->GetValuePosition("TWO", &row, &column), eNotFound);

  StringIO io;
  auto created = Created(io);
  iface_ptr_t<IStorage> made;
  ASSERT_EQ(created->CreateNode("m", made.put()), sOk);
  // A node that was created and not parsed has no place in a text. It reports 0 and 0, which no
  // parsed node can have because counting starts at 1.
  ASSERT_EQ(query_interface_cast<IStorageNodePosition>(made.get())->GetPosition(&row, &column), sOk);
  EXPECT_EQ(row, 0u);
  EXPECT_EQ(column, 0u);
}

// ---------------------------------------------------------------------------
// Saving

TEST(XmlStorageSave, DocumentIsPrintedWithFourSpacesAndCrLf) {
  StringIO io("old content that is longer than the document will be, so SetSize must cut it");
  auto root = Created(io);
  variant_t value;
  value.SetUInt32(8080);
  ASSERT_EQ(root->SetValue("port", &value, nullptr), sOk);
  iface_ptr_t<IStorage> item;
  ASSERT_EQ(root->CreateNode("0000", item.put()), sOk);
  // This value holds a double quote, so the attribute is written between single quotes, while port
  // above keeps double ones. The special characters are escaped as well.
  value.SetWideString(u"a\"<&>");
  ASSERT_EQ(item->SetValue("name", &value, nullptr), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(io.Content(),
            "<settings port=\"8080\">\r\n"
            "    <item_0000 name='a&quot;&lt;&amp;&gt;' />\r\n"
            "</settings>\r\n");
  // The whole document goes out in a single write, followed by one flush of the stream.
  EXPECT_EQ(io.Writes(), 1);
  EXPECT_EQ(io.Flushes(), 1);

  // Nothing changed since: the last release writes nothing more.
  root.reset();
  item.reset();
  EXPECT_EQ(io.Writes(), 1);
}

TEST(XmlStorageSave, ModifiedWritableRootSavesWhenReleased) {
  // The block below ends without a Flush. The release alone has to save the document, which counts
  // as modified although nothing was set.
  StringIO io;
  { auto root = Created(io, "fresh"); }
  EXPECT_EQ(io.Content(), "<fresh />\r\n");
  // Back at 1, the storage has given up its reference to the stream.
  EXPECT_EQ(io.Refs(), 1);
}

TEST(XmlStorageSave, DeclarationsAndCommentsBeforeTheRootAreKept) {
  // The root is the first element and not the first node of the document. What stands before it is
  // kept on saving, with line breaks turned into CR LF.
  StringIO io("<?xml version=\"1.0\" ?>\n<!-- note -->\n<a><b/></a>");
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory2()->Load(&io, false, root.put()), sOk);
  EXPECT_EQ(Name(*root), "a");
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(io.Content(), "<?xml version=\"1.0\" ?>\r\n<!-- note -->\r\n<a>\r\n    <b />\r\n</a>\r\n");
}

TEST(XmlStorageSave, DeclarationValuesHoldingQuotesOrMarkupLoadAgain) {
  const std::string inputs[] = {
      "<?xml version='\">' ?><r/>",
      "<?xml version='1.0' encoding='a\"b' standalone='&lt;&amp;' ?><r/>",
      "<?xml version=\"&quot;&apos;\" ?><r/>",
  };
  // A saved declaration must load again, and saving it a second time must give the same text. If
  // quotes or markup were written raw, the reload would fail, and escaping them twice would make
  // the two texts differ.
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    StringIO io(input);
    iface_ptr_t<IStorage> root;
    ASSERT_EQ(Factory1()->LoadFromIO(&io, false, root.put()), sOk);
    ASSERT_EQ(root->Flush(), sOk);
    const std::string saved = io.Content();
    StringIO again(saved);
    iface_ptr_t<IStorage> reloaded;
    ASSERT_EQ(Factory1()->LoadFromIO(&again, false, reloaded.put()), sOk) << saved;
    ASSERT_EQ(reloaded->Flush(), sOk);
    EXPECT_EQ(again.Content(), saved);
  }
  StringIO io("<?xml version='\">' ?><r/>");
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory1()->LoadFromIO(&io, false, root.put()), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  // Declaration values stay between double quotes and escape the inner one, unlike element
  // attributes, which change to single quotes.
  EXPECT_EQ(io.Content(), "<?xml version=\"&quot;&gt;\" ?>\r\n<r />\r\n");
}

TEST(XmlStorageSave, WithoutTargetFlushFails) {
  iface_ptr_t<IStorage> root;
  // A missing target is accepted at creation and becomes an error when the document is to be
  // written.
  ASSERT_EQ(Factory2()->Create(nullptr, "a", root.put()), sOk);
  EXPECT_EQ(root->Flush(), eUnspecified);
  EXPECT_EQ(FromString("<a/>")->Flush(), sOk);  // read-only: nothing to do
}

TEST(XmlStorageSave, FailuresOfTheStreamAreReturned) {
  // One way for a stream to fail: arm sets the fault, and result is what Flush must return.
  struct Case {
    const char* label;
    void (*arm)(StringIO&);
    result_t result;
  };
  const Case cases[] = {
      {"seek", [](StringIO& io) { io.seekFails_ = eAccessDenied; }, eAccessDenied},
      {"set size", [](StringIO& io) { io.setSizeFails_ = eNotSupported; }, eNotSupported},
      {"write", [](StringIO& io) { io.writeFails_ = eOutOfSpace; }, eOutOfSpace},
      {"short write", [](StringIO& io) { io.shortWrite_ = true; }, eUnknownException},
      {"flush", [](StringIO& io) { io.flushFails_ = eMediaError; }, eMediaError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringIO io;
    auto root = Created(io);
    // The fault is set after the creation, so that Flush is the first call to meet it.
    c.arm(io);
    EXPECT_EQ(root->Flush(), c.result);
    // Still modified: a later flush tries again.
    io = StringIO();
    // The assignment above clears the fault and the content but leaves the stream at the same
    // address, which root still uses. A failed save must not mark the document as saved, or this
    // flush would write nothing.
    EXPECT_EQ(root->Flush(), sOk);
    EXPECT_EQ(io.Content(), "<settings />\r\n");
  }
}

TEST(XmlStorageSave, WideStringTargetReceivesTheDocument) {
  // The string is both source and target: the storage keeps its address and replaces its content
  // on saving, so it must outlive root.
  types::u16string_t text(u"<a k='\u0416'/>");
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory1()->LoadFromWideString(&text, false, root.put()), sOk);
  EXPECT_EQ(TextOf(*root, "k"), "\xD0\x96");
  variant_t value;
  value.SetWideString(u"\u20AC");
  ASSERT_EQ(root->SetValue("e", &value, nullptr), sOk);
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(text, u"<a k=\"\u0416\" e=\"\u20AC\" />\r\n");

  types::u16string_t empty;
  // An empty string holds no document. Read-only loading fails, while writable loading starts a
  // new one with the element root, which the release below then writes.
  EXPECT_EQ(Factory1()->LoadFromWideString(&empty, true, root.put()), eUnspecified);
  ASSERT_EQ(Factory1()->LoadFromWideString(&empty, false, root.put()), sOk);
  root.reset();
  EXPECT_EQ(empty, u"<root />\r\n");
}

// ---------------------------------------------------------------------------
// Loading and parse errors

TEST(XmlStorageLoad, EmptyStreamsGiveNewDocumentsOnlyWhenWritable) {
  StringIO io;
  iface_ptr_t<IStorage> root;
  // Nothing can be read and nothing may be created, so the load fails and root stays null.
  EXPECT_EQ(Factory1()->LoadFromIO(&io, true, root.put()), eUnspecified);
  EXPECT_FALSE(root);
  ASSERT_EQ(Factory1()->LoadFromIO(&io, false, root.put()), sOk);
  EXPECT_EQ(Name(*root), "root");
  EXPECT_EQ(Factory2()->Load(&io, false, root.put()), eUnknownException);  // Load needs content
}

TEST(XmlStorageLoad, ReadFailureIsDescribedInTheErrorRecord) {
  StringIO io("<a/>");
  io.readFails_ = eAccessDenied;
  XmlStorageErrorInfo error;
  iface_ptr_t<IStorage> root;
  EXPECT_EQ(Factory2()->LoadWithErrorInfo(&io, true, root.put(), &error), eAccessDenied);
  EXPECT_EQ(error.description, u"Can't read from IO object. Error code: 0x80000045 (Access denied)");

  // This code has no known text, so the description ends after the number instead of adding a name
  // in parentheses.
  io.readFails_ = MakeResult(0x80001234);
  // A fresh record makes sure that the description from the first call cannot pass for the second.
  error = XmlStorageErrorInfo();
  EXPECT_EQ(Factory2()->LoadWithErrorInfo(&io, true, root.put(), &error), MakeResult(0x80001234));
  EXPECT_EQ(error.description, u"Can't read from IO object. Error code: 0x80001234");
}

TEST(XmlStorageLoad, ShortReadsAndBadSizesFailCleanly) {
  StringIO shortRead("<a/>");
  // The stream now delivers less than the size it reports. Parsing the part that arrived could
  // accept a cut document, so the load has to fail.
  shortRead.shortRead_ = 2;
  iface_ptr_t<IStorage> root;
  EXPECT_EQ(Factory2()->Load(&shortRead, true, root.put()), eUnknownException);

  StringIO huge("<a/>");
  // 2^32 is the first size that a 32-bit count cannot hold. Cut to 32 bits it would be 0 and look
  // like an empty stream.
  huge.reportedSize_ = std::uint64_t{1} << 32;
  EXPECT_EQ(Factory2()->Load(&huge, true, root.put()), eUnknownException);

  StringIO noSize("<a/>");
  noSize.sizeFails_ = eAccessDenied;
  EXPECT_EQ(Factory1()->LoadFromIO(&noSize, true, root.put()), eAccessDenied);
  EXPECT_FALSE(root);
}

// One broken document with the expected error. A line of 0 means that the row does not check the
// position.
struct ParseCase {
  const char* text;
  std::int32_t code;
  std::int32_t line;
  std::int32_t column;
};

TEST(XmlStorageLoad, ParseErrorsReportCodeLineAndColumn) {
  const ParseCase cases[] = {
      {"<a>\n  <b></a>", xml_parse_error::EndTag, 2, 6}, {"<a>\n<b x=1 x/></a>", xml_parse_error::Attributes, 2, 9},
      {"  \n ", xml_parse_error::DocumentEmpty, 0, 0},   {"<a><!-- never closed", xml_parse_error::ElementValue, 0, 0},
      {"<a", xml_parse_error::ElementName, 1, 2},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    StringIO io(c.text);
    XmlStorageErrorInfo error;
    iface_ptr_t<IStorage> root;
    EXPECT_EQ(Factory2()->LoadWithErrorInfo(&io, true, root.put(), &error), eMediaError);
    EXPECT_FALSE(root);
    EXPECT_EQ(error.code, c.code);
    if (c.line != 0) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_EQ(error.column, c.column);
    }
    // The wording comes from the parser, so the test asks for some text and does not fix it.
    EXPECT_FALSE(error.description.empty());
  }
}

TEST(XmlStorageLoad, ParseErrorCodesFollowTheLibraryIdentifiers) {
  // The index is the identifier of the XML library and the entry is the code handed to callers, so
  // identifier 4 gives 3. Identifiers without a code of their own share 1, as does the out of
  // range -1 below. If the library renumbers its errors, this table shows it.
  const std::int32_t expected[] = {0, 1, 1, 1, 3, 4, 5, 6, 7, 8, 1, 9, 2, 11, 1, 10, 12, 1, 1, 1};
  for (int id = 0; id < static_cast<int>(std::size(expected)); ++id) {
    EXPECT_EQ(XmlParseErrorCodeOf(id), expected[id]) << id;
  }
  EXPECT_EQ(XmlParseErrorCodeOf(-1), 1);
}

TEST(XmlStorageLoad, MalformedInputsFailCleanly) {
  // 200000 open elements would exhaust the stack of a parser that recurses without a limit. The
  // second text is well formed but nested 600 deep.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  std::string deepClosed;
  for (int i = 0; i < 600; ++i) deepClosed += "<a>";
  for (int i = 0; i < 600; ++i) deepClosed += "</a>";
  // The explicit length 8 keeps the zero byte inside the string: three characters, the zero, then
  // four more. Without it the text would end at <a>.
  const std::string inputs[] = {
      "",
      "<!-- only a comment -->",
      "<?xml version='1.0'?>",
      "just text",
      "<a></b>",
      "<a x='1' x='2'>",
      std::string("<a>\0</a>", 8),
      "\xEF\xBB\xBF",
      "<a x='\xFF\xFE'/><b/>",
      "</a>",
      "<![CDATA[x]]>",
      deep,
      deepClosed,
  };
  const auto factory = Factory1();
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 40));
    StringIO io(input);
    iface_ptr_t<IStorage> root;
    // The loop does not say which inputs are accepted. It demands that result and pointer agree:
    // sOk comes with a usable root, and eMediaError comes with none. The empty input is an
    // exception, because a read-only stream without content fails with eUnspecified before
    // parsing.
    const result_t result = factory->LoadFromIO(&io, true, root.put());
    if (input.empty()) {
      EXPECT_EQ(result, eUnspecified);
    } else if (result == sOk) {
      EXPECT_TRUE(root);  // the library may accept some of them; then the storage works
      std::uint32_t count = 0;
      EXPECT_EQ(root->GetNodesCount(&count), sOk);
    } else {
      EXPECT_EQ(result, eMediaError);
      EXPECT_FALSE(root);
    }
  }
  iface_ptr_t<IStorage> root;
  StringIO io(deep);
  // Unlike in the loop, the result is fixed here: the very deep text must be refused.
  EXPECT_EQ(factory->LoadFromIO(&io, true, root.put()), eMediaError);
  // LoadFromString treats an empty text as a parse error, unlike LoadFromIO, which reports
  // eUnspecified for an empty stream.
  EXPECT_EQ(factory->LoadFromString("", root.put()), eMediaError);
  EXPECT_EQ(factory->LoadFromString("<!-- c -->", root.put()), eMediaError);
}

TEST(XmlStorageLoad, TextThatIsNotUtf8IsAParseErrorOfEveryLoader) {
  const std::string inputs[] = {
      "\xEF\xBB\xBF<r>\xF4",                                            // a BOM, then a sequence cut by the end
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC3&gt;</r>",      // a lead byte that would swallow markup
      "<r a=\"\xE2\x82\">x</r>",                                        // a cut sequence in an attribute
      "<r>\xFFx</r>",                                                   // a byte that leads nothing
      "<r>&#x110000;</r>",                                              // a reference beyond Unicode
      "<r a=\"&#x1FFFFF;\"/>",
      "<r>\xED\xA0\x80</r>",                                            // an encoded surrogate
      "<r>&#xD800;</r>",                                                // a reference to one
      "<r a=\"\xC0\xBC\"/>",                                            // an overlong "<"
      "<r>\xE0\x80\xAF</r>",                                            // an overlong "/"
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    iface_ptr_t<IStorage> root;
    EXPECT_EQ(Factory1()->LoadFromString(input.c_str(), root.put()), eMediaError);
    // Each load gets a stream of its own, so that it starts reading at the beginning.
    StringIO io(input);
    EXPECT_EQ(Factory1()->LoadFromIO(&io, true, root.put()), eMediaError);
    StringIO io2(input);
    EXPECT_EQ(Factory2()->Load(&io2, true, root.put()), eMediaError);
    StringIO io3(input);
    XmlStorageErrorInfo error;
    EXPECT_EQ(Factory2()->LoadWithErrorInfo(&io3, true, root.put(), &error), eMediaError);
    // Broken encoding has no code of its own and is reported as a general error.
    EXPECT_EQ(error.code, xml_parse_error::General);
    EXPECT_FALSE(error.description.empty());
    EXPECT_FALSE(root);
  }
  // Escaped markup next to valid multibyte text reads as it was written, save after save.
  StringIO io("<r>\xC3\xA9&gt;&amp;</r>");
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory1()->LoadFromIO(&io, false, root.put()), sOk);
  EXPECT_EQ(TextOf(*root, ""), "\xC3\xA9>&");
  // Saving must not escape what is already escaped: if &gt; turned into &amp;gt;, the reloaded
  // text would no longer match. The second round shows that another flush leaves the saved content
  // intact.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(root->Flush(), sOk);
    StringIO saved(io.Content());
    iface_ptr_t<IStorage> again;
    ASSERT_EQ(Factory1()->LoadFromIO(&saved, true, again.put()), sOk);
    EXPECT_EQ(TextOf(*again, ""), "\xC3\xA9>&");
  }
}

TEST(XmlStorageValues, ElementTextsAndAttributesKeepTheirBlanksThroughSaveAndLoad) {
  // These texts are easy to lose in XML. Indentation can swallow blanks at the ends, parsers turn
  // CR LF into LF, and tabs and line breaks in attributes are normalized to blanks unless they are
  // written as character references.
  const std::string texts[] = {" x", "x ", "a  b", "  a   b  ", "\tx\t", "line1\nline2", "a\r\nb ", "\n",
                               " ",  "   ", "\t", "\r\n\t ", "\xC2\xA0x\xC2\xA0", "\xEF\xBB\xBF"};
  for (const bool amongChildren : {false, true}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(testing::Message() << "among children " << amongChildren << " text [" << text << "]");
      StringIO io;
      {
        auto root = Created(io);
        iface_ptr_t<IStorage> child;
        ASSERT_EQ(root->CreateNode("child", child.put()), sOk);
        variant_t value;
        value.SetWideString(ToU16(text));
        ASSERT_EQ(child->SetValue("", &value, nullptr), sOk);
        ASSERT_EQ(child->SetValue("attribute", &value, nullptr), sOk);
        // A second child element makes the printer indent around the text, so the blanks of the
        // text have to be told apart from the layout when it is loaded again.
        if (amongChildren) {
          iface_ptr_t<IStorage> grandchild;
          ASSERT_EQ(child->CreateNode("grandchild", grandchild.put()), sOk);
        }
        ASSERT_EQ(root->Flush(), sOk);
      }
      StringIO saved(io.Content());
      iface_ptr_t<IStorage> root;
      ASSERT_EQ(Factory1()->LoadFromIO(&saved, true, root.put()), sOk);
      iface_ptr_t<IStorage> child;
      ASSERT_EQ(root->GetNode("child", child.put()), sOk);
      EXPECT_EQ(TextOf(*child, ""), text) << io.Content();
      EXPECT_EQ(TextOf(*child, "attribute"), text) << io.Content();
    }
  }
}

TEST(XmlStorageValues, LayoutAroundATextAmongChildrenIsNotPartOfIt) {
  auto root = FromString("<r>\r\n    <a/>\r\n    text with  two blanks\r\n    <b/>\r\n</r>");
  // Among child elements the line breaks and indentation around the text are dropped, while the
  // two blanks inside it stay.
  EXPECT_EQ(TextOf(*root, ""), "text with  two blanks");
  auto alone = FromString("<r>\n  text\n</r>");
  // Without child elements there is no layout to remove, so the blanks and line breaks belong to
  // the text.
  EXPECT_EQ(TextOf(*alone, ""), "\n  text\n");
  auto cdata = FromString("<r>\n  <![CDATA[ kept ]]>\n  <a/>\n</r>");
  // Blanks inside a CDATA section are content and survive even next to a child element.
  EXPECT_EQ(TextOf(*cdata, ""), " kept ");
}

// An empty or zero character reference reads as a NUL, which ends the text as
// the storage hands it out; the text still stands first among the children.
TEST(XmlStorageValues, TextOfANulReferenceAmongChildrenKeepsItsPlace) {
  const char* const inputs[] = {"<r>&#;<>></r>", "<r>&#;<!--c-->x</r>", "<r>&#x;<a/>x</r>",
                                "<r>&#0;y<a/>x</r>", "<r>  &#;y<a/>x</r>"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    StringIO io(input);
    iface_ptr_t<IStorage> root;
    // The document is loaded writable, since Flush on a read-only one would print nothing to
    // compare.
    ASSERT_EQ(Factory1()->LoadFromIO(&io, false, root.put()), sOk);
    EXPECT_EQ(TextOf(*root, ""), "");
    ASSERT_EQ(root->Flush(), sOk);
    StringIO saved(io.Content());
    iface_ptr_t<IStorage> again;
    ASSERT_EQ(Factory1()->LoadFromIO(&saved, true, again.put()), sOk);
    // If the NUL text were lost in the save, the reload would find the next text instead: x for
    // the second input and not the empty string.
    EXPECT_EQ(TextOf(*again, ""), "") << io.Content();
  }
}

TEST(XmlStorageLoad, NestingWithinTheLimitIsAccepted) {
  std::string text;
  // The real depth is 400. The tags inside attribute values, comments and CDATA and the
  // self-closing f must not add to it: counted as levels, the seven tag-like pieces of one round
  // would give 2800.
  for (int i = 0; i < 400; ++i) text += "<a x='<b>' y=\"<c>\"><!-- <d><d> --><![CDATA[<e>]]><f/>";
  for (int i = 0; i < 400; ++i) text += "</a>";
  iface_ptr_t<IStorage> root;
  EXPECT_EQ(Factory1()->LoadFromString(text.c_str(), root.put()), sOk);
}

// ---------------------------------------------------------------------------
// Files

TEST_F(XmlStorageFiles, MissingFileFailsReadOnlyAndIsCreatedWhenWritable) {
  const auto path = PathOf("settings.xml");
  const std::u16string wide = Wide(path);
  iface_ptr_t<IStorage> root;
  // Read-only loading reports the missing file and must not create it as a side effect.
  EXPECT_EQ(Factory1()->LoadFromFile(wide.c_str(), true, root.put()), eUnspecified);
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_EQ(Factory1()->LoadFromFile(wide.c_str(), false, root.put()), sOk);
  EXPECT_EQ(Name(*root), "root");
  // The 1 is there to be overwritten: a new document has no child elements.
  std::uint32_t count = 1;
  ASSERT_EQ(root->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing is written before the flush
  ASSERT_EQ(root->Flush(), sOk);
  EXPECT_EQ(ReadFile(path), "<root />\r\n");
  // A save leaves exactly one file, with no temporary beside it.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"settings.xml"});
}

TEST_F(XmlStorageFiles, ExistingFileIsReadAndRewritten) {
  const auto path = PathOf("a.xml");
  WriteFile(path, "<a n='1'><b/></a>");
  const std::u16string wide = Wide(path);
  iface_ptr_t<IStorage> root;
  ASSERT_EQ(Factory1()->LoadFromFile(wide.c_str(), true, root.put()), sOk);
  EXPECT_EQ(TextOf(*root, "n"), "1");

  // Loading again for writing replaces the read-only root, whose changes could not be saved.
  ASSERT_EQ(Factory1()->LoadFromFile(wide.c_str(), false, root.put()), sOk);
  variant_t value;
  value.SetUInt32(2);
  ASSERT_EQ(root->SetValue("n", &value, nullptr), sOk);
  root.reset();  // the last release saves
  // The file is rewritten in the printed form of the storage, so the single quotes of the original
  // become double quotes.
  EXPECT_EQ(ReadFile(path), "<a n=\"2\">\r\n    <b />\r\n</a>\r\n");
}

TEST_F(XmlStorageFiles, EmptyFileCountsAsMissingAndBadFileFailsToParse) {
  const auto empty = PathOf("empty.xml");
  WriteFile(empty, "");
  iface_ptr_t<IStorage> root;
  EXPECT_EQ(Factory1()->LoadFromFile(Wide(empty).c_str(), true, root.put()), eUnspecified);
  ASSERT_EQ(Factory1()->LoadFromFile(Wide(empty).c_str(), false, root.put()), sOk);
  EXPECT_EQ(Name(*root), "root");

  const auto bad = PathOf("bad.xml");
  WriteFile(bad, "<a><b></a>");
  // A file that does not parse is an error even when writable. Starting a new document here would
  // overwrite the user's content at the next save.
  EXPECT_EQ(Factory1()->LoadFromFile(Wide(bad).c_str(), false, root.put()), eMediaError);
}

TEST_F(XmlStorageFiles, OpenFailuresOtherThanAMissingFileAreErrors) {
  const auto inMissingFolder = PathOf("no/such/folder.xml");
  iface_ptr_t<IStorage> root;
  // A missing folder is not a missing file: no new document is started, since it could not be
  // saved there.
  EXPECT_EQ(Factory1()->LoadFromFile(Wide(inMissingFolder).c_str(), false, root.put()), ePathNotFound);
  EXPECT_FALSE(root);
}

// Decision of the project: a save goes through a temporary file and a rename.
TEST_F(XmlStorageFiles, FailedSaveLeavesTheOldFileWholeAndNoTemporary) {
  const auto path = PathOf("keep.xml");
  const std::string original = "<keep v=\"1\" />\r\n";
  WriteFile(path, original);
  const std::u16string wide = Wide(path);

  // These are the steps of a save in turn: open the temporary file, write it, flush it and move it
  // over the old one. Failing them one at a time checks the cleanup after each step.
  const char* failures[] = {"CreateFileW", "WriteFile", "FlushFileBuffers", "MoveFileExW"};
  for (const char* function : failures) {
    SCOPED_TRACE(function);
    iface_ptr_t<IStorage> root;
    // The load happens before the failure is armed, because it has to open the file itself.
    ASSERT_EQ(Factory1()->LoadFromFile(wide.c_str(), false, root.put()), sOk);
    variant_t value;
    value.SetUInt32(2);
    ASSERT_EQ(root->SetValue("v", &value, nullptr), sOk);
    {
      // The inner block ends the failure before the file is checked and before root is released,
      // so that the release can save.
      pal::test::ScopedFailure failure(function, ERROR_DISK_FULL);
      EXPECT_EQ(root->Flush(), ResultFromWin32Error(ERROR_DISK_FULL));
    }
    EXPECT_EQ(ReadFile(path), original);
    // The failed save has to delete its own temporary file, or the folder would list a second
    // name.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"keep.xml"});
    root.reset();  // still modified: the release saves for real
    EXPECT_EQ(ReadFile(path), "<keep v=\"2\" />\r\n");
    // Puts the first content back, so the next function starts from the same file.
    WriteFile(path, original);
  }
}

// ---------------------------------------------------------------------------
// Factories and lifetime

TEST(XmlStorageFactories, AnswerTheirOwnInterfaceOnly) {
  void* out = nullptr;
  EXPECT_EQ((CreateObjectInstance<XmlStorageFactory, SimpleObjectFactory>(nullptr, IXmlStorageFactory2::Iid, &out)),
            eNoInterface);
  EXPECT_EQ((CreateObjectInstance<XmlStorageFactory2, SimpleObjectFactory>(nullptr, IXmlStorageFactory::Iid, &out)),
            eNoInterface);
  // Id 0 asks for the base object interface. The reference it returns is owned by the test and
  // released by hand.
  ASSERT_EQ((CreateObjectInstance<XmlStorageFactory2, SimpleObjectFactory>(nullptr, 0, &out)), sOk);
  static_cast<IObject*>(out)->Release();
  EXPECT_EQ(kXmlStorageFactoryClassId, 0x624D978Fu);
  EXPECT_EQ(kXmlStorageFactory2ClassId, 0x6332D8FDu);
}

TEST(XmlStorageFactories, NullArgumentsAreRefused) {
  auto factory = Factory1();
  auto factory2 = Factory2();
  iface_ptr_t<IStorage> root;
  StringIO io;
  EXPECT_EQ(factory->LoadFromString(nullptr, root.put()), eInvalidArgument);
  EXPECT_EQ(factory->LoadFromString("<a/>", nullptr), eInvalidArgument);
  EXPECT_EQ(factory->LoadFromFile(nullptr, true, root.put()), eInvalidArgument);
  EXPECT_EQ(factory->LoadFromIO(nullptr, true, root.put()), eInvalidArgument);
  EXPECT_EQ(factory->LoadFromWideString(nullptr, true, root.put()), eInvalidArgument);
  EXPECT_EQ(factory2->Create(&io, nullptr, root.put()), eInvalidArgument);
  EXPECT_EQ(factory2->Create(&io, "", root.put()), eInvalidArgument);
  // The root name follows the same alphabet as other tag names, and a blank is not in it.
  EXPECT_EQ(factory2->Create(&io, "bad name", root.put()), eInvalidArgument);
  EXPECT_EQ(factory2->LoadWithErrorInfo(&io, true, root.put(), nullptr), eInvalidArgument);
  // The refused calls have not kept a reference to the stream.
  EXPECT_EQ(io.Refs(), 1);
}

TEST(XmlStorageFactories, EveryNodeObjectIsFreedWithItsLastReference) {
  // The module lock count rises with living objects, so a return to the first value shows that
  // none leaked. It is compared with a start value because other objects may be alive already.
  const std::int32_t before = detail::ModuleLockCount();
  StringIO io;
  {
    auto root = Created(io);
    iface_ptr_t<IStorage> child;
    ASSERT_EQ(root->CreateNode("c", child.put()), sOk);
    root.reset();  // the child keeps the root and its document alive
    variant_t value;
    value.SetUInt32(1);
    EXPECT_EQ(child->SetValue("x", &value, nullptr), sOk);
    EXPECT_GT(detail::ModuleLockCount(), before);
  }
  EXPECT_EQ(detail::ModuleLockCount(), before);
  // The root pointer was dropped early, so the release of the child was the last one and had to
  // save the document, including the value set after the root was gone.
  EXPECT_EQ(io.Content(), "<settings>\r\n    <c x=\"1\" />\r\n</settings>\r\n");
  EXPECT_EQ(io.Refs(), 1);
}

}  // namespace
}  // namespace uvo
