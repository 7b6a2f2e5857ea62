/*
 * Checks manifests as XML in both directions: which records a text gives, which texts are refused
 * and with what message, and how records are printed. Reading tests work on text in memory through
 * Parse and ParseError. Writing tests compare the printed form with fixed text, with TinyXML's own
 * printer or with a second parse. The full manifest text and its expected records are two forms of
 * one document and have to be changed together. Tests on real files use a fixture with a temporary
 * directory and also look at what a failed store leaves behind.
 */
#include "manifest/manifest.h"
#include "utils/utils.h"
#include "xml/file.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/serialization/xml_parser_input.h>
#include <component/uvo/text/conversion.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "support/temp_directory.h"
#include "support/test_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostinel::xml {
namespace {

namespace m = manifest;
using m::Text;

// A failed conversion is recorded as a test failure but does not stop the caller, which then goes
// on with whatever text was produced.
std::string Narrow(const Text& text) {
  std::string out;
  EXPECT_EQ(uvo::text::Utf16ToMultiByte(text.view(), out), uvo::sOk);
  return out;
}

using ostinel::test::Get;
using ostinel::test::MakeBytes;
using ostinel::test::Names;
using ostinel::test::Put;

// Starts from an empty manifest and a new File on each call, so nothing carries over between
// texts. Exceptions pass on to the caller.
m::Manifest Parse(const std::string& text) {
  m::Manifest manifest;
  File().ParseManifest(MakeBytes(text), manifest);
  return manifest;
}

// The description of the tool exception that `action` throws; "" when it throws none.
std::string ErrorOf(const std::function<void()>& action) {
  // The qualified name matters: inside this namespace plain Exception means the narrower XML type.
  // Exceptions that do not derive from ostinel::Exception pass through, so a wrong type fails the
  // test instead of giving a text.
  try {
    action();
  } catch (const ostinel::Exception& e) {
    return Narrow(e.Description());
  }
  return {};
}

// A text that parses without error gives "", so comparing with a message also proves that the text
// was refused.
std::string ParseError(const std::string& text) {
  return ErrorOf([&] { Parse(text); });
}

// The same record, field by field (the records have no comparison of their own).
void ExpectFilter(const m::FilterInfo& a, const m::FilterInfo& b) {
  EXPECT_EQ(a.arch, b.arch);
  EXPECT_EQ(a.os, b.os);
  EXPECT_EQ(a.osEdition, b.osEdition);
  EXPECT_EQ(a.bitness, b.bitness);
  // The versions are optional values, so an absent one and a zero are different here.
  EXPECT_EQ(a.minVersionNt, b.minVersionNt);
  EXPECT_EQ(a.maxVersionNt, b.maxVersionNt);
  EXPECT_EQ(a.linuxKernelVersion, b.linuxKernelVersion);
}

void ExpectChecks(const std::vector<m::CheckInfo>& a, const std::vector<m::CheckInfo>& b) {
  // A fatal assertion, because the loop indexes both lists by the size of the first. It leaves
  // just this function; the caller continues.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].type, b[i].type);
    // Both values are copied into plain byte vectors, which gtest can compare and print.
    EXPECT_EQ(std::vector<unsigned char>(a[i].value.begin(), a[i].value.end()),
              std::vector<unsigned char>(b[i].value.begin(), b[i].value.end()));
  }
}

void ExpectFiles(const std::vector<m::FileInfo>& a, const std::vector<m::FileInfo>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A file record is passed as its own filter part; its path and checks are compared separately
    // below.
    ExpectFilter(a[i], b[i]);
    EXPECT_EQ(a[i].path, b[i].path);
    ExpectChecks(a[i].checks, b[i].checks);
  }
}

// Compares the lists position by position, so the order within each kind of element counts. How
// the kinds were mixed in the text is not kept in the records and is not compared.
void ExpectManifest(const m::Manifest& a, const m::Manifest& b) {
  EXPECT_EQ(a.productName, b.productName);
  EXPECT_EQ(a.productVersion, b.productVersion);
  EXPECT_EQ(a.generationDateTime, b.generationDateTime);
  ASSERT_EQ(a.environment.size(), b.environment.size());
  for (std::size_t i = 0; i < a.environment.size(); ++i) {
    ExpectFilter(a.environment[i], b.environment[i]);
    EXPECT_EQ(a.environment[i].key, b.environment[i].key);
    EXPECT_EQ(a.environment[i].value, b.environment[i].value);
  }
  ExpectFiles(a.files, b.files);
  ASSERT_EQ(a.fileDirs.size(), b.fileDirs.size());
  for (std::size_t i = 0; i < a.fileDirs.size(); ++i) {
    ExpectFilter(a.fileDirs[i], b.fileDirs[i]);
    EXPECT_EQ(a.fileDirs[i].path, b.fileDirs[i].path);
    EXPECT_EQ(a.fileDirs[i].isRecursive, b.fileDirs[i].isRecursive);
    ExpectFiles(a.fileDirs[i].files, b.fileDirs[i].files);
  }
  ASSERT_EQ(a.registries.size(), b.registries.size());
  for (std::size_t i = 0; i < a.registries.size(); ++i) {
    ExpectFilter(a.registries[i], b.registries[i]);
    EXPECT_EQ(a.registries[i].path, b.registries[i].path);
    // Checked for each key before the inner loop, which reads both value lists with the same
    // index.
    ASSERT_EQ(a.registries[i].values.size(), b.registries[i].values.size());
    for (std::size_t j = 0; j < a.registries[i].values.size(); ++j) {
      const m::RegistryValueInfo& x = a.registries[i].values[j];
      const m::RegistryValueInfo& y = b.registries[i].values[j];
      ExpectFilter(x, y);
      EXPECT_EQ(x.name, y.name);
      EXPECT_EQ(x.type, y.type);
      ExpectChecks(x.checks, y.checks);
    }
  }
}

// Every element and attribute of the current form, lists interleaved, with things to ignore.
const char kFullManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Manifest -->\n"
    "<Manifest productName=\"Prod &amp; Co\" productVersion=\"1.0\" generationDateTime=\"2024-01-02T03:04:05\" "
    "generationDatetime=\"ignored\" unknown=\"x\">\n"
    "  <File path=\"%ROOT%\\bin\\a.exe\" arch=\"X86\" os=\"Windows\" edition=\"Server\" bitness=\"64\" "
    "minVersionNt=\"601\" maxVersionNt=\" 0x3E8\" linuxKernelVersion=\"0\">\n"
    "    <Check type=\"Gost2012\" value=\"AAEC\"/>\n"
    "    <Check/>\n"
    "    <Other type=\"Sha256\"/>\n"
    "  </File>\n"
    "  <Environment key=\"%ROOT%\" value=\"C:\\Программы\" os=\"Linux\"/>\n"
    "  <Files path=\"lib\" isRecursive=\"true\" bitness=\"32\">\n"
    "    <File path=\"x.dll\"><Check type=\"NotExists\"/></File>\n"
    "    text to ignore\n"
    "    <Check type=\"Sha256\"/>\n"
    "  </Files>\n"
    "  <Unknown><File path=\"not mine\"/></Unknown>\n"
    "  <Registry path=\"HKLM\\Software\\P\" arch=\"E2K64\">\n"
    "    <Value name=\"Version\" type=\"REG_SZ\" edition=\"Desktop\"><Check type=\"Value\" value=\"MS4w\"/></Value>\n"
    "    <Value/>\n"
    "  </Registry>\n"
    "  <Files path=\"empty\" isRecursive=\"false\"/>\n"
    "  <Files/>\n"
    "  <Environment/>\n"
    "</Manifest>\n";

// The records that kFullManifest must give. Elements of one kind keep their order in the text,
// while unknown elements, unknown attributes and stray text leave no trace here.
m::Manifest ExpectedFullManifest() {
  m::Manifest expected;
  expected.productName = Text(u"Prod & Co");
  expected.productVersion = Text(u"1.0");
  expected.generationDateTime = Text(u"2024-01-02T03:04:05");
  // A reference into the vector: the next emplace_back on the same list may move the elements, so
  // the record has to be filled in before that.
  m::EnvironmentInfo& root = expected.environment.emplace_back();
  root.key = Text(u"%ROOT%");
  root.value = Text(u"C:\\Программы");
  root.os = m::Os::Linux;
  // The bare Environment element near the end of the text still counts and gives a record with
  // nothing set.
  expected.environment.emplace_back();
  m::FileInfo& file = expected.files.emplace_back();
  file.path = Text(u"%ROOT%\\bin\\a.exe");
  file.arch = m::Arch::X86;
  file.os = m::Os::Windows;
  file.osEdition = m::OsEdition::Server;
  file.bitness = m::Bitness::Bits64;
  file.minVersionNt = 601;
  // Written as " 0x3E8" in the text: the leading blank is skipped and the hexadecimal value is
  // 3*256 + 14*16 + 8 = 1000.
  file.maxVersionNt = 1000;
  // The text says "0", so the field is present with the value zero, which is not the same as a
  // missing attribute.
  file.linuxKernelVersion = 0;
  // "AAEC" is Base64 for the bytes 0, 1, 2. The length is given explicitly because the first byte
  // is zero and would otherwise end the string at once.
  file.checks.push_back({m::CheckType::Gost2012, MakeBytes(std::string("\0\1\2", 3))});
  // Comes from the bare Check element: without attributes the type is Exists and the value is
  // empty. The element Other beside it gives no check.
  file.checks.push_back({m::CheckType::Exists, {}});
  // The text and the Check placed directly under this Files element are dropped; just its File
  // children become records.
  m::FileDirInfo& lib = expected.fileDirs.emplace_back();
  lib.path = Text(u"lib");
  lib.isRecursive = true;
  lib.bitness = m::Bitness::Bits32;
  m::FileInfo& dll = lib.files.emplace_back();
  dll.path = Text(u"x.dll");
  dll.checks.push_back({m::CheckType::NotExists, {}});
  expected.fileDirs.emplace_back().path = Text(u"empty");
  // A Files element without attributes is kept too, with an empty path and isRecursive left at its
  // default.
  expected.fileDirs.emplace_back();
  m::RegistryInfo& registry = expected.registries.emplace_back();
  registry.path = Text(u"HKLM\\Software\\P");
  registry.arch = m::Arch::E2K64;
  m::RegistryValueInfo& version = registry.values.emplace_back();
  version.name = Text(u"Version");
  version.type = m::RegistryType::Sz;
  version.osEdition = m::OsEdition::Desktop;
  // "MS4w" in the text is Base64 for the three characters "1.0".
  version.checks.push_back({m::CheckType::Value, MakeBytes("1.0")});
  // The bare Value element: no name, no checks, and the default registry type.
  registry.values.emplace_back();
  return expected;
}

// ---------------------------------------------------------------------------
// Reading

TEST(XmlRead, EveryElementAndAttributeOfTheCurrentFormFillsItsField) {
  // Also covers what must be skipped: the File inside Unknown does not reach the file list, and
  // the misspelt generationDatetime does not replace the proper attribute.
  ExpectManifest(Parse(kFullManifest), ExpectedFullManifest());
}

// The two forms spell some attributes differently: generationDateTime and minVersionNt in
// Manifest, generationDatetime and minVersionNT in IntegrityManifest. Each form must ignore the
// other's spelling, and Manifest is taken even when it comes second.
TEST(XmlRead, ManifestWinsOverTheOlderFormAndOnlyItsOwnAttributeNamesCount) {
  const m::Manifest current = Parse(
      "<IntegrityManifest generationDatetime=\"old\"><File><Path>o</Path></File></IntegrityManifest>"
      "<Manifest generationDatetime=\"x\" productName=\"n\"><File path=\"f\" minVersionNT=\"5\"/></Manifest>");
  EXPECT_EQ(current.productName, Text(u"n"));
  EXPECT_TRUE(current.generationDateTime.empty());
  ASSERT_EQ(current.files.size(), 1u);
  EXPECT_EQ(current.files[0].path, Text(u"f"));
  EXPECT_FALSE(current.files[0].minVersionNt);

  const m::Manifest older = Parse(
      "<IntegrityManifest generationDateTime=\"no\"><File minVersionNt=\"5\" minVersionNT=\"6\"/></IntegrityManifest>");
  EXPECT_TRUE(older.generationDateTime.empty());
  ASSERT_EQ(older.files.size(), 1u);
  // Both spellings are present in the text; 6 shows that the one ending in capital NT was read.
  EXPECT_EQ(older.files[0].minVersionNt, 6u);
}

// Leaving the attribute out is allowed and gives a default, whereas an empty type="" is refused as
// an invalid name in the error table further down.
TEST(XmlRead, AbsentTypesAreTheFirstNames) {
  const m::Manifest manifest = Parse("<Manifest><File><Check/></File><Registry><Value/></Registry></Manifest>");
  EXPECT_EQ(manifest.files[0].checks[0].type, m::CheckType::Exists);
  EXPECT_TRUE(manifest.files[0].checks[0].value.empty());
  EXPECT_EQ(manifest.registries[0].values[0].type, m::RegistryType::Binary);
}

TEST(XmlRead, NumbersAreDecimalOrHexadecimalAndMustFitThirtyTwoBits) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;  // none: "Invalid number: " + text
  };
  // Leading white space is skipped and reading stops at the first character that is not a digit,
  // so "12abc" is 12 and "0xg" is the single digit 0. Leading zeros do not mean octal: "00012" is
  // 12. A sign is refused, and so is 4294967296, one more than 32 bits can hold.
  const Case cases[] = {
      {" 0x1F", 31u},
      {"\t\n0X1f", 31u},
      {"12abc", 12u},
      {"0", 0u},
      {"4294967295", 0xFFFFFFFFu},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"0xg", 0u},
      {"00012", 12u},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"x1", std::nullopt},
      {"4294967296", std::nullopt},
      {"4294967297", std::nullopt},
      {"0x100000000", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The same texts go through each of the three version attributes, so none of them can have
    // rules of its own.
    for (const char* attribute : {"minVersionNt", "maxVersionNt", "linuxKernelVersion"}) {
      const std::string document = std::string("<Manifest><File ") + attribute + "=\"" + c.text + "\"/></Manifest>";
      if (c.value) {
        const m::Manifest manifest = Parse(document);
        const m::FileInfo& file = manifest.files.at(0);
        // Picks the field that belongs to the attribute under test; a value stored in the wrong
        // field would leave this one empty.
        const auto& field = std::string_view(attribute) == "minVersionNt"   ? file.minVersionNt
                            : std::string_view(attribute) == "maxVersionNt" ? file.maxVersionNt
                                                                            : file.linuxKernelVersion;
        EXPECT_EQ(field, c.value);
      } else {
        // The message ends with the attribute text as it was given, white space included, so the
        // text " " leaves two blanks after the colon.
        EXPECT_EQ(ParseError(document), std::string("Can't process XML content : Invalid number: ") + c.text);
      }
    }
  }
}

TEST(XmlRead, ContentErrorsGiveTheirTexts) {
  struct Case {
    const char* document;
    const char* error;
  };
  // Unknown names in the current form give a bare "Invalid name", other content errors carry the
  // "Can't process XML content" prefix, and some parser errors add a position. In the repeated
  // attribute case, symbol 17 is the second x. That error lies in a second root element, so the
  // whole text is parsed before the first root is used.
  const Case cases[] = {
      {"<Manifest><Files isRecursive=\"True\"/></Manifest>", "Can't process XML content : Invalid boolean value: True"},
      {"<Manifest><Files isRecursive=\"\"/></Manifest>", "Can't process XML content : Invalid boolean value: "},
      {"<Manifest><File edition=\"desktop\"/></Manifest>", "Invalid name: desktop"},
      {"<Manifest><File arch=\"x86\"/></Manifest>", "Invalid name: x86"},
      {"<Manifest><Environment os=\"linux\"/></Manifest>", "Invalid name: linux"},
      {"<Manifest><Registry bitness=\"\"/></Manifest>", "Invalid name: "},
      {"<Manifest><Registry><Value type=\"REG_sz\"/></Registry></Manifest>", "Invalid name: REG_sz"},
      {"<Manifest><File><Check type=\"SHA256\"/></File></Manifest>", "Invalid name: SHA256"},
      {"<Manifest><Files><File><Check type=\"\"/></File></Files></Manifest>", "Invalid name: "},
      {"<Manifest><Files maxVersionNt=\"v\"/></Manifest>", "Can't process XML content : Invalid number: v"},
      {"<Other/>", "Can't process XML content : Node Manifest is absent"},
      {"<!-- Manifest --><manifest/>", "Can't process XML content : Node Manifest is absent"},
      {"", "Can't process XML content : Error document empty."},
      {"   \n", "Can't process XML content : Error document empty."},
      {"<Manifest>", "Can't process XML content : Error reading Element value."},
      {"<Manifest>\n  <File path=\"a></Manifest>",
       "Can't process XML content ( line 2, symbol 9 ): Error parsing Element."},
      {"<Manifest/>\n<Manifest x=\"1\" x=\"2\"/>",
       "Can't process XML content ( line 2, symbol 17 ): Error parsing Element."},
      {"<IntegrityManifest><File edition=\"Desktop\"/></IntegrityManifest>",
       "Can't process XML content : Attribute edition has invalid value: Desktop"},
      {"<IntegrityManifest><File bitness=\"x64\"/></IntegrityManifest>",
       "Can't process XML content : Attribute bitness has invalid value: x64"},
      {"<IntegrityManifest><File os=\"Windows\"/></IntegrityManifest>",
       "Can't process XML content : Attribute os has invalid value: Windows"},
      {"<IntegrityManifest><File><Hash algorithm=\"GOST\">AA==</Hash></File></IntegrityManifest>",
       "Can't process XML content : Attribute algorithm has invalid value: GOST"},
      {"<IntegrityManifest><File><Hash>AA==</Hash></File></IntegrityManifest>",
       "Can't process XML content : Attribute algorithm has invalid value: "},
      {"<IntegrityManifest><File maxVersionNT=\"\"/></IntegrityManifest>",
       "Can't process XML content : Invalid number: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(ParseError(c.document), c.error);
  }
}

// The parser recurses once per level: deep input is refused before it can exhaust the stack.
TEST(XmlRead, ElementsNestedTooDeeplyAreRefusedBeforeParsing) {
  // Builds a text with exactly the given depth. The root is the first level, which is why both
  // loops start at 1: a depth of 3 gives Manifest with two nested elements.
  const auto nested = [](std::size_t depth) {
    std::string text = "<Manifest>";
    for (std::size_t i = 1; i < depth; ++i) text += "<a>";
    for (std::size_t i = 1; i < depth; ++i) text += "</a>";
    return text + "</Manifest>";
  };
  // The limit itself is still accepted; the next line goes one level beyond it and must be
  // refused.
  EXPECT_NO_THROW(Parse(nested(uvo::xml::kMaxNestingDepth)));
  EXPECT_EQ(ParseError(nested(uvo::xml::kMaxNestingDepth + 1)),
            "Can't process XML content : Elements nested too deeply");
  // Deep enough that recursion down to the bottom could overrun the stack, so this also shows that
  // the refusal comes before the descent.
  EXPECT_EQ(ParseError(nested(1000000)), "Can't process XML content : Elements nested too deeply");
}

TEST(XmlRead, ContentErrorsAreXmlExceptionsOfTheReaderAndBadNamesPlainToolOnes) {
  try {
    Parse("<Manifest><Files isRecursive=\"1\"/></Manifest>");
    FAIL();
  } catch (const Exception& e) {
    // File names the source that raised the error: content errors come from the reader, while the
    // unknown name below comes from the manifest's name tables.
    EXPECT_STREQ(e.File(), "tool/ostinel/source/xml/file");
    // The copy has to keep its dynamic type. A Clone that fell back to the base class would make
    // the copy miss handlers written for XML errors.
    const std::unique_ptr<uvo::Exception> copy = e.Clone();
    EXPECT_NE(dynamic_cast<const Exception*>(copy.get()), nullptr);
  }
  try {
    Parse("<Manifest><File os=\"linux\"/></Manifest>");
    // FAIL returns from the test and throws nothing, so the handlers below do not see it.
    FAIL();
  } catch (const Exception&) {
    // This handler has to stand before the wider one: ostinel::Exception also catches the XML
    // type, and the difference between the two would go unnoticed.
    FAIL() << "an unknown name is not an XML content error";
  } catch (const ostinel::Exception& e) {
    EXPECT_STREQ(e.File(), "tool/ostinel/source/manifest/manifest");
  }
}

TEST(XmlRead, BadBase64IsAnError) {
  // "*" is not in the Base64 alphabet. Only the refusal is fixed here, for both forms, and not the
  // type of the exception.
  EXPECT_ANY_THROW(Parse("<Manifest><File><Check type=\"Sha256\" value=\"A*==\"/></File></Manifest>"));
  EXPECT_ANY_THROW(Parse("<IntegrityManifest><File><Hash algorithm=\"SHA256\">A*==</Hash></File></IntegrityManifest>"));
}

TEST(XmlRead, TheOlderFormGivesFileRecordsOnly) {
  const m::Manifest manifest = Parse(
      "<IntegrityManifest generationDatetime=\"2020-01-01\" productName=\"ignored\">\n"
      "  <File bitness=\"64\" os=\"linux\" edition=\"server\" minVersionNT=\"601\" maxVersionNT=\"0x3e8\" "
      "arch=\"X86\">\n"
      "    <Path>C:\\a.txt</Path>\n"
      "    <Hash algorithm=\"GOST_34.12-2012\">AAEC</Hash>\n"
      "    <Hash algorithm=\"SHA256\"></Hash>\n"
      "    <Hash algorithm=\"SHA256\"><b/>AA==</Hash>\n"
      "    <Path>second</Path>\n"
      "  </File>\n"
      "  <File bitness=\"32\" os=\"windows\" edition=\"desktop\"><Path><b/>x</Path></File>\n"
      "  <File bitness=\"\" os=\"\" edition=\"any\"/>\n"
      "  <File edition=\"none\"><Path/></File>\n"
      "  <Environment key=\"K\"/><Files path=\"d\"/><Registry path=\"r\"/>\n"
      "</IntegrityManifest>");
  // What is missing matters as much as what is set: productName, arch and the Environment, Files
  // and Registry elements of the older form leave nothing in the records.
  m::Manifest expected;
  expected.generationDateTime = Text(u"2020-01-01");
  m::FileInfo& first = expected.files.emplace_back();
  first.bitness = m::Bitness::Bits64;
  first.os = m::Os::Linux;
  first.osEdition = m::OsEdition::Server;
  first.minVersionNt = 601;
  first.maxVersionNt = 1000;
  // The first Path wins; the later one with the text "second" is ignored.
  first.path = Text(u"C:\\a.txt");
  first.checks.push_back({m::CheckType::Gost2012, MakeBytes(std::string("\0\1\2", 3))});
  first.checks.push_back({m::CheckType::Sha256, {}});
  // The text "AA==" follows a child element, and a value is taken only when the text comes first,
  // so this check stays empty. The Path with the same shape in the second file gives no path for
  // the same reason.
  first.checks.push_back({m::CheckType::Sha256, {}});
  m::FileInfo& second = expected.files.emplace_back();
  second.bitness = m::Bitness::Bits32;
  second.os = m::Os::Windows;
  second.osEdition = m::OsEdition::Desktop;
  // Empty bitness and os attributes and the edition "any" count as no restriction in the older
  // form. In the current form an empty bitness is an error.
  expected.files.emplace_back();
  // The edition "none" leaves the field unset just as "any" does, and an empty Path element gives
  // an empty path.
  expected.files.emplace_back();
  ExpectManifest(manifest, expected);
}

TEST(XmlRead, TextIsTheLocalesNarrowTextAndBadBytesDoNotConvert) {
  EXPECT_EQ(Parse("<Manifest productName=\"Продукт\"/>").productName, Text(u"Продукт"));
  // The bytes FF and FE cannot occur in UTF-8 text. The conversion reports them by throwing
  // instead of putting in a replacement character.
  EXPECT_THROW(Parse("<Manifest productName=\"\xff\xfe\"/>"), std::bad_cast);
}

TEST(XmlRead, TheSignatureArmourAfterTheRootIsIgnored) {
  // The lines after the root element begin with ":!" and are not XML. They must neither make the
  // parse fail nor change what was read from the root.
  const m::Manifest manifest = Parse("<Manifest productName=\"p\"/>\r\n:!QUJD\r\nREVG=\r\n");
  EXPECT_EQ(manifest.productName, Text(u"p"));
}

// ---------------------------------------------------------------------------
// Files and configurations

class XmlFiles : public ::testing::Test {
 protected:
  // Clears the simulated system failures after each test, so one that ends early cannot make the
  // next test fail.
  void TearDown() override { pal::test::ClearAllFailures(); }
  std::string PathOf(const std::string& name) const { return dir_.File(name); }

  uvo::test::TempDirectory dir_;
};

TEST_F(XmlFiles, AManifestLoadsByPathAndAMissingOneIsTheOpensResult) {
  Put(PathOf("m.xml"), kFullManifest);
  m::Manifest manifest;
  // Must give the same records as parsing the same text from memory.
  File().LoadManifest(PathOf("m.xml"), manifest);
  ExpectManifest(manifest, ExpectedFullManifest());

  try {
    File().LoadManifest(PathOf("none.xml"), manifest);
    FAIL();
  } catch (const uvo::CheckResultFailedException& e) {
    // A missing file is reported through the result code of the open and not as an XML content
    // error, so callers can tell the two apart.
    EXPECT_EQ(e.ResultCode(), uvo::eFileNotFound);
  }
}

TEST_F(XmlFiles, AConfigurationReadsItsManifestAndAMissingFileIsNotCreated) {
  Put(PathOf("c.xml"),
      std::string("<Config><Other/><Manifest productName=\"p\"><File path=\"f\"/></Manifest><Manifest/></Config>"));
  m::Configuration configuration;
  File().LoadConfig(PathOf("c.xml"), configuration);
  // The first Manifest inside Config is the one read: the empty second one neither replaces it nor
  // clears the name.
  EXPECT_EQ(configuration.manifest.productName, Text(u"p"));
  ASSERT_EQ(configuration.manifest.files.size(), 1u);

  m::Configuration missing;
  EXPECT_THROW(File().LoadConfig(PathOf("none.xml"), missing), uvo::CheckResultFailedException);
  // Loading must not open the file in a way that creates it.
  EXPECT_FALSE(std::filesystem::exists(PathOf("none.xml")));

  // A configuration is stricter than a manifest file: the older form is not accepted inside
  // Config, and a Manifest that stands beside Config instead of within it does not count.
  const std::pair<const char*, const char*> errors[] = {
      {"<Manifest/>", "Can't process XML content : Node Config is absent"},
      {"<Config><IntegrityManifest/></Config>", "Can't process XML content : Node Manifest is absent"},
      {"<Config/><Manifest/>", "Can't process XML content : Node Manifest is absent"},
      {"<Config><Manifest><Files isRecursive=\"yes\"/></Manifest></Config>",
       "Can't process XML content : Invalid boolean value: yes"},
      {"", "Can't process XML content : Error document empty."},
  };
  for (const auto& [document, error] : errors) {
    SCOPED_TRACE(document);
    // Each round overwrites the same file, and the configuration is new each time, so no result
    // comes from an earlier row.
    Put(PathOf("bad.xml"), document);
    m::Configuration configuration2;
    EXPECT_EQ(ErrorOf([&] { File().LoadConfig(PathOf("bad.xml"), configuration2); }), error);
  }
}

// ---------------------------------------------------------------------------
// Writing

TEST(XmlWrite, TheLayoutIsFourBlanksAndLineFeedsWithoutADeclaration) {
  m::Manifest manifest = ExpectedFullManifest();
  // A zero version is not written, so the expected text shows no minVersionNt for this record,
  // just as it shows no linuxKernelVersion for the first file.
  manifest.environment[0].minVersionNt = 0;
  // The printed order is by kind: environment, files, directories, registry keys. Empty texts,
  // empty check values and a false isRecursive are left out, while the type of a Check or Value is
  // written even when it is the default.
  EXPECT_EQ(
      PrintManifest(manifest),
      "<Manifest productName=\"Prod &amp; Co\" productVersion=\"1.0\" generationDateTime=\"2024-01-02T03:04:05\">\n"
      "    <Environment key=\"%ROOT%\" value=\"C:\\Программы\" os=\"Linux\" />\n"
      "    <Environment />\n"
      "    <File path=\"%ROOT%\\bin\\a.exe\" arch=\"X86\" os=\"Windows\" edition=\"Server\" bitness=\"64\" "
      "minVersionNt=\"601\" maxVersionNt=\"1000\">\n"
      "        <Check type=\"Gost2012\" value=\"AAEC\" />\n"
      "        <Check type=\"Exists\" />\n"
      "    </File>\n"
      "    <Files path=\"lib\" isRecursive=\"true\" bitness=\"32\">\n"
      "        <File path=\"x.dll\">\n"
      "            <Check type=\"NotExists\" />\n"
      "        </File>\n"
      "    </Files>\n"
      "    <Files path=\"empty\" />\n"
      "    <Files />\n"
      "    <Registry path=\"HKLM\\Software\\P\" arch=\"E2K64\">\n"
      "        <Value name=\"Version\" type=\"REG_SZ\" edition=\"Desktop\">\n"
      "            <Check type=\"Value\" value=\"MS4w\" />\n"
      "        </Value>\n"
      "        <Value type=\"REG_BINARY\" />\n"
      "    </Registry>\n"
      "</Manifest>\n");
  // With nothing set the root has no attributes and no children, and it closes itself on one line.
  EXPECT_EQ(PrintManifest(m::Manifest{}), "<Manifest />\n");
}

TEST(XmlWrite, AttributeTextIsEncodedAsTinyXmlPrintsIt) {
  // Covers the reserved characters, both kinds of quotes, control characters, text beyond ASCII,
  // and character references both complete and cut short. The expected form is not spelled out,
  // because the comparison with TinyXML's printer decides it.
  const std::string values[] = {
      "plain",          "a&b",          "<tag>",       "say \"hi\"", "it's", "both \" and '", "&#x41; stays",
      "&#x41",          "ends with &#", "ends with &", "tab\there",  "line\nfeed\r", "\x01\x1f", "C:\\Программы",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    m::Manifest manifest;
    manifest.productName = uvo::text::MultiByteToWide(value);
    // The same text is used at two levels, so both the root and a nested element are compared.
    manifest.files.emplace_back().path = manifest.productName;
    // What TinyXML's own printer makes of the same elements.
    TiXmlDocument document;
    // The raw pointers are not leaked: LinkEndChild hands each element to its parent, and the
    // document deletes the whole tree.
    auto* root = new TiXmlElement("Manifest");
    document.LinkEndChild(root);
    root->SetAttribute("productName", value);
    auto* file = new TiXmlElement("File");
    root->LinkEndChild(file);
    file->SetAttribute("path", value);
    TiXmlPrinter printer;
    // The indent and the line break are set to those of PrintManifest, so differences in the
    // output can come only from the encoding of the text.
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    EXPECT_EQ(PrintManifest(manifest), printer.Str());
  }
}

TEST(XmlWrite, WhatIsWrittenReadsBackExceptZeroVersionsWhichBecomeAbsent) {
  const m::Manifest written = ExpectedFullManifest();
  m::Manifest expected = written;
  // Reading back cannot restore this zero, because a missing attribute gives an absent value.
  expected.files[0].linuxKernelVersion.reset();  // 0 is not written
  ExpectManifest(Parse(PrintManifest(written)), expected);
}

// The full manifest with texts that read back unchanged: blanks, "%", separators and digits only.
m::Manifest PlainFullManifest() {
  m::Manifest manifest = ExpectedFullManifest();
  // Takes the place of "Prod & Co", whose ampersand has to be encoded. The outer blanks are there
  // to show that attribute text is not trimmed.
  manifest.productName = Text(u"  Prod and Co  ");
  manifest.environment[0].value = Text(u"C:\\Program Files (x86)");
  // Zeros deep in the lists: parsing the printed text gives absent values for them, so ReadBack
  // has to drop them at each level to stay equal.
  manifest.fileDirs[0].files[0].linuxKernelVersion = 0;
  manifest.registries[0].values[1].maxVersionNt = 0;
  manifest.environment[1].minVersionNt = 7;
  return manifest;
}

TEST(XmlWrite, ReadBackIsWhatParsingThePrintedManifestGivesOrNothing) {
  struct Case {
    const char* name;
    std::function<void(m::Manifest&)> change;
    // False means that ReadBack returns no manifest at all, not that it returns a different one.
    bool readsBack;
  };
  // Each row changes a manifest that otherwise reads back, so a refusal comes from that one text.
  // The rows use different fields, which shows that the fields are looked at one by one. Tilde and
  // delete are neighbours at the upper edge of the accepted range: 0x7E passes and 0x7F does not.
  const Case cases[] = {
      {"plain texts", [](m::Manifest&) {}, true},
      {"empty manifest", [](m::Manifest& manifest) { manifest = m::Manifest{}; }, true},
      {"tilde and blanks", [](m::Manifest& manifest) { manifest.files[0].path = Text(u" ~a b~ "); }, true},
      {"ampersand", [](m::Manifest& manifest) { manifest.productName = Text(u"Prod & Co"); }, false},
      {"less than", [](m::Manifest& manifest) { manifest.fileDirs[0].files[0].path = Text(u"a<b"); }, false},
      {"greater than", [](m::Manifest& manifest) { manifest.fileDirs[0].path = Text(u"a>b"); }, false},
      {"double quote", [](m::Manifest& manifest) { manifest.registries[0].values[0].name = Text(u"say \"hi\""); },
       false},
      {"single quote", [](m::Manifest& manifest) { manifest.environment[0].key = Text(u"it's"); }, false},
      {"tab", [](m::Manifest& manifest) { manifest.registries[0].path = Text(u"a\tb"); }, false},
      {"line feed", [](m::Manifest& manifest) { manifest.generationDateTime = Text(u"a\nb"); }, false},
      {"delete", [](m::Manifest& manifest) { manifest.productVersion = Text(u"\x7f"); }, false},
      {"Cyrillic", [](m::Manifest& manifest) { manifest.environment[0].value = Text(u"C:\\Программы"); }, false},
      {"entity text", [](m::Manifest& manifest) { manifest.files[0].path = Text(u"&#x41;"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::Manifest manifest = PlainFullManifest();
    c.change(manifest);
    const std::optional<m::Manifest> back = ReadBack(manifest);
    // Fatal on a mismatch, so the dereference below is reached only with a value that was
    // expected.
    ASSERT_EQ(back.has_value(), c.readsBack);
    if (!back) continue;
    // The reference is a real print and parse of the same manifest: ReadBack has to agree with it
    // whenever it gives a result.
    const m::Manifest parsed = Parse(PrintManifest(manifest));
    EXPECT_TRUE(*back == parsed) << PrintManifest(parsed);
  }
}

TEST(XmlWrite, AnEnumerationOutsideItsTableThrowsOutOfRange) {
  m::Manifest manifest;
  // A value with no entry in the name table. Printing stops with an exception, so no made-up or
  // empty type name gets into the text.
  manifest.registries.emplace_back().values.emplace_back().type = static_cast<m::RegistryType>(11);
  EXPECT_THROW(PrintManifest(manifest), std::out_of_range);
}

TEST(XmlWrite, TheOlderFormIsWrittenInTheCurrentOne) {
  const m::Manifest older = Parse(
      "<IntegrityManifest generationDatetime=\"t\"><File bitness=\"32\"><Path>a</Path>"
      "<Hash algorithm=\"SHA256\">AA==</Hash></File><File bitness=\"64\"/></IntegrityManifest>");
  // Goes through the same records as the current form: Path turns into an attribute, Hash into a
  // Check with the current type name, and the date attribute takes its current spelling.
  EXPECT_EQ(PrintManifest(older),
            "<Manifest generationDateTime=\"t\">\n"
            "    <File path=\"a\" bitness=\"32\">\n"
            "        <Check type=\"Sha256\" value=\"AA==\" />\n"
            "    </File>\n"
            "    <File bitness=\"64\" />\n"
            "</Manifest>\n");
}

TEST_F(XmlFiles, AStoreReplacesTheFileWholeAndDropsAnArmour) {
  const std::string path = PathOf("m.xml");
  // The old content is longer than what is stored below, so a store that merely overwrote the
  // beginning would leave the last lines behind.
  Put(path, "<Manifest productName=\"old\"/>\r\n:!QUJD\r\n");
  m::Manifest manifest;
  File().LoadManifest(path, manifest);
  File().StoreManifest(path, manifest);
  EXPECT_EQ(Get(path), "<Manifest productName=\"old\" />\n");

  File().StoreManifest(PathOf("new.xml"), m::Manifest{});
  EXPECT_EQ(Get(PathOf("new.xml")), "<Manifest />\n");
  // Just the two manifests: a successful store leaves no temporary file in the directory.
  EXPECT_EQ(Names(dir_.Path()).size(), 2u);
}

// Decision of the project: a failed store leaves the old file whole and no temporary behind.
TEST_F(XmlFiles, AFailedStoreLeavesTheOldFileWhole) {
  const std::string path = PathOf("keep.xml");
  const std::string original = "<Manifest productName=\"keep\" />\n";
  Put(path, original);
  m::Manifest manifest;
  manifest.productName = Text(u"new");
  // One failure for each step of a store: creating the temporary file, writing it, flushing it and
  // moving it over the old one.
  for (const char* function : {"PalCreateUniqueFileW", "WriteFile", "FlushFileBuffers", "MoveFileExW"}) {
    SCOPED_TRACE(function);
    // Lasts for one round, so each pass breaks a single function and the steps before it work
    // normally.
    pal::test::ScopedFailure failure(function, ERROR_DISK_FULL);
    // The message is the same whichever step failed, and it names the target, not the temporary
    // file.
    EXPECT_EQ(ErrorOf([&] { File().StoreManifest(path, manifest); }),
              "Can't write file '" + path + "'. Reason: Out of space");
    EXPECT_EQ(Get(path), original);
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"keep.xml"});
  }

  // A check type outside its table makes the printing fail, so this error comes from the
  // manifest's content and not from the disk.
  manifest.files.emplace_back().checks.push_back({static_cast<m::CheckType>(9), {}});
  EXPECT_THROW(File().StoreManifest(path, manifest), std::out_of_range);
  // The target does not exist yet, and the directory listing below shows that the failed store did
  // not create it.
  EXPECT_THROW(File().StoreManifest(PathOf("none.xml"), manifest), std::out_of_range);
  EXPECT_EQ(Get(path), original);
  EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"keep.xml"});

  // Whatever fails, the message names the file.
  EXPECT_EQ(ErrorOf([&] { File().StoreManifest(PathOf("no/such/folder.xml"), m::Manifest{}); }),
            "Can't write file '" + PathOf("no/such/folder.xml") + "'. Reason: Path not found");
  std::filesystem::create_directory(PathOf("folder.xml"));
  EXPECT_EQ(ErrorOf([&] { File().StoreManifest(PathOf("folder.xml"), m::Manifest{}); }),
            "Can't write file '" + PathOf("folder.xml") + "'. Reason: Access denied (it is a directory)");
  // A name of 300 characters is beyond the 255 that Linux file systems usually allow for one path
  // component.
  const std::string tooLong = PathOf(std::string(300, 'n'));
  EXPECT_EQ(ErrorOf([&] { File().StoreManifest(tooLong, m::Manifest{}); }),
            "Can't write file '" + tooLong + "'. Reason: The filename or extension is too long.");
}

// The temporary file of a store is made where no one can have laid a link for it, and the
// manifest keeps who may read it.
TEST_F(XmlFiles, AStoreFollowsNoLinkAndKeepsTheFilesPermissions) {
  const std::string path = PathOf("m.xml");
  Put(PathOf("victim"), "victim");
  // Fills the names that could be foreseen for a temporary file, built from the target path, the
  // process id and a counter, with links to another file. A store that opened one of them by name
  // would write into that file.
  for (unsigned counter = 0; counter < 256; ++counter) {
    std::filesystem::create_symlink(PathOf("victim"),
                                    path + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp");
  }
  Put(path, "<Manifest />\n");
  // Read and write for the owner alone. The permissions are set after the file is written, so they
  // do not depend on the umask of the test run.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  m::Manifest manifest;
  manifest.productName = Text(u"secret");
  File().StoreManifest(path, manifest);
  // Unchanged content shows that none of the links was written through.
  EXPECT_EQ(Get(PathOf("victim")), "victim");
  // symlink_status does not follow a link, so this tells a regular file at the target from a link
  // to one.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
  EXPECT_EQ(Get(path), "<Manifest productName=\"secret\" />\n");
  // The stored file takes the place of the old one, so its permissions have to be carried over;
  // defaults could let others read the manifest.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Only regular files of a bounded size are read as documents: a pipe would hold the load for
// ever and a device could be endless.
TEST_F(XmlFiles, LoadsReadOnlyRegularFilesOfABoundedSize) {
  // Opening a pipe for reading normally blocks until a writer appears, so a load that did not
  // check the kind of file would hang here.
  ASSERT_EQ(::mkfifo(PathOf("fifo.xml").c_str(), 0600), 0);
  // The load has to judge the target of the link and not the link itself: /dev/zero delivers bytes
  // without end.
  std::filesystem::create_symlink("/dev/zero", PathOf("zero.xml"));
  {
    // The block closes the stream, so its text is on disk before the size is changed below.
    std::ofstream big(PathOf("big.xml"), std::ios::binary);
    big << "<Manifest/>";
  }
  // One byte over the limit. The file begins with a valid manifest, so the refusal is due to the
  // size and not to the content.
  std::filesystem::resize_file(PathOf("big.xml"), utils::kMaxDocumentSize + 1);

  const std::string notRegular = "Not a regular file (a pipe, socket or device)";
  const std::string tooBig = "File of " + std::to_string(utils::kMaxDocumentSize + 1) + " bytes is larger than " +
                             std::to_string(utils::kMaxDocumentSize);
  for (const auto& [name, error] :
       {std::pair{"fifo.xml", notRegular}, std::pair{"zero.xml", notRegular}, std::pair{"big.xml", tooBig}}) {
    SCOPED_TRACE(name);
    m::Manifest manifest;
    const std::string path = PathOf(name);
    EXPECT_EQ(ErrorOf([&] { File().LoadManifest(path, manifest); }), error);
    m::Configuration configuration;
    // Configurations go through the same limits as manifests and must give the same texts.
    EXPECT_EQ(ErrorOf([&] { File().LoadConfig(path, configuration); }), error);
  }
}

}  // namespace
}  // namespace ostinel::xml
