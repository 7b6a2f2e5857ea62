// The converter's container helpers (paths of names, policy entries made on the way) and the debug
// dump of a container (its text tree, its file, and what never leaves the process in the clear).
#include <product/common/converter.h>

#include <pal/test_hooks.h>

#include "library_test_support.h"
#include "root_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using mostrel::test::IntOf;
using mostrel::test::NamesOf;
using mostrel::test::NewParams;
using mostrel::test::Ref;
using mostrel::test::Wrap;

// The typed Ref is dropped on return, so the Ref to the base type built from its raw pointer has
// to hold a reference of its own for the value to live on.
Ref<QNPAR::Value> StringOf(const char16_t* text) {
  Ref<QNPAR::StringValue> value;
  QNPAR::CreateValue(text, value.put());
  return Ref<QNPAR::Value>(value.get());
}

Ref<QNPAR::Value> BoolOf(bool flag) {
  Ref<QNPAR::BoolValue> value;
  QNPAR::CreateValue(flag, value.put());
  return Ref<QNPAR::Value>(value.get());
}

// Splits on newlines and keeps blank lines between them: "a\n\nb" gives "a", "" and "b". A newline
// at the very end adds no further entry, so "a\n" and "a" both give one line, and a comparison
// through this helper does not pin the final newline.
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(u'\n', start)) != std::u16string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Wraps the container in a value first, because the dump takes values. The file test compares the
// written bytes with this same text.
std::u16string Dump(QNPAR::Params* params) {
  return QNParams::ValueToText(Wrap(params).get(), u"", u"", true);
}

TEST(ParamsDumpTextTest, TreesLineForLine) {
  // a = 5, b = {c = true}
  const Ref<QNPAR::Params> b = NewParams();
  b->AddValue(u"c", BoolOf(true).get());
  const Ref<QNPAR::Params> example = NewParams();
  example->AddValue(u"a", IntOf(5).get());
  example->AddValue(u"b", Wrap(b.get()).get());

  // first = {x = ""}, list = [7, empty], last = 1
  const Ref<QNPAR::Params> first = NewParams();
  first->AddValue(u"x", StringOf(u"").get());
  Ref<QNPAR::ArrayValue> list;
  CreateArrayValue(list.put());
  // Both slots exist after this, but only slot 0 gets a value. Slot 1 stays empty and is expected
  // in the tree as "1(NULL)", without a type or an equals sign.
  list->SetSize(2);
  list->SetAt(0, IntOf(7).get());
  // The order of adding matters here. Since "first" and "list" have a sibling after them, their
  // children are drawn behind a "|" bar, whereas the children of "b" in the example above, the
  // last entry there, are indented with spaces only.
  const Ref<QNPAR::Params> siblings = NewParams();
  siblings->AddValue(u"first", Wrap(first.get()).get());
  siblings->AddValue(u"list", list.get());
  siblings->AddValue(u"last", IntOf(1).get());

  struct Case {
    const char* what;
    QNPAR::Params* params;
    std::vector<std::u16string> lines;
  };
  const Ref<QNPAR::Params> empty = NewParams();
  const Case cases[] = {
      {"example",
       example.get(),
       {u"", u"+--- (Params)", u"    +---a = (long)5", u"    +---b (Params)", u"        +---c = true"}},
      {"empty", empty.get(), {u"", u"+--- (Params)"}},
      {"siblings",
       siblings.get(),
       {u"", u"+--- (Params)", u"    +---first (Params)", u"    |   +---x = <empty string>", u"    +---list (Array)",
        u"    |   +---0 = (long)7", u"    |   +---1(NULL)", u"    +---last = (long)1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(Dump(c.params)), c.lines) << c.what;
}

// Checks one line per kind of value. Hiding goes by a word inside the name, in either case of
// letters, as "AdminPwd" and "SharedSECRET" show, and replaces the text while the name and type
// stay visible.
TEST(ParamsDumpTextTest, ScalarsAndHiddenSecrets) {
  struct Case {
    const char16_t* name;
    Ref<QNPAR::Value> value;
    std::u16string line;
  };
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  // Returns the value under its base type. The static_cast that follows each call is not checked,
  // so it must name the class that belongs to the type passed in.
  auto make = [&](QNPAR::Value::Types type) {
    Ref<QNPAR::Value> value;
    factory->CreateValue(type, value.put());
    return value;
  };
  Ref<QNPAR::Value> big = make(QNPAR::Value::LONG_T);
  // Below the 32-bit minimum of -2147483648, so this needs the wide type. It is printed as
  // __int64, while the numbers from IntOf are printed as long.
  static_cast<QNPAR::LongValue*>(big.get())->SetValue(-5000000000);
  Ref<QNPAR::Value> blob = make(QNPAR::Value::BINARY_T);
  // The dump is expected to give only the length of the data, 3, and none of its bytes.
  static_cast<QNPAR::BinaryValue*>(blob.get())->SetValue("abc", 3);
  Ref<QNPAR::Value> real = make(QNPAR::Value::DOUBLE_T);
  static_cast<QNPAR::DoubleValue*>(real.get())->SetValue(1.5);
  Ref<QNPAR::Value> date = make(QNPAR::Value::DATE_T);
  static_cast<QNPAR::DateValue*>(date.get())->SetValue("2026-12-16");
  const Case cases[] = {
      {u"Server", StringOf(u"host"), u"+---Server = (string)host"},
      {u"Password", StringOf(u"hunter2"), u"+---Password = (string)<hidden>"},
      {u"AdminPwd", StringOf(u"x"), u"+---AdminPwd = (string)<hidden>"},
      {u"SharedSECRET", StringOf(u"x"), u"+---SharedSECRET = (string)<hidden>"},
      {u"salt", StringOf(u""), u"+---salt = (string)<hidden>"},
      {u"LicenseKey", StringOf(u"x"), u"+---LicenseKey = (string)<hidden>"},
      {u"Keyword", IntOf(3), u"+---Keyword = (long)3"},  // only texts are hidden
      {u"off", BoolOf(false), u"+---off = false"},
      {u"big", big, u"+---big = (__int64)-5000000000"},
      {u"blob", blob, u"+---blob = BLOB (size = 3)"},
      {u"real", real, u"+---real = (double)1.500000"},
      {u"date", date, u"+---date = (date)2026-12-16"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QNParams::ValueToText(c.value.get(), u"  ", c.name, true), u"  " + c.line + u"\n");
}

// The first three numbers are padded to two digits and the fourth to three. The expected names fit
// one underscore for each pair of dots and one for each slash of either kind, so "../x" becomes
// "__x". A null second tag adds nothing between its dots, which leaves "..qnt" at the end.
TEST(ParamsDumpTextTest, FileNamesStayInTheFolder) {
  struct Case {
    const char16_t* tag1;
    const char16_t* tag2;
    std::u16string path;
  };
  const Case cases[] = {
      {u"SaveSS", u"Protection", u"c:\\.log\\.tasks\\01.02.03.004.SaveSS.Protection.qnt"},
      {u"../x", u"a\\b", u"c:\\.log\\.tasks\\01.02.03.004.__x.a_b.qnt"},
      {u"....//", nullptr, u"c:\\.log\\.tasks\\01.02.03.004.____..qnt"},
  };
  for (const Case& c : cases) EXPECT_EQ(QNParams::TraceFilePath(1, 2, 3, 4, c.tag1, c.tag2), c.path);
}

// Maps drive C to a temporary directory, so that the fixed "c:\.log\.tasks" path of a dump lands
// under drive_, where the tests can list it.
class ParamsDumpFileTest : public product::test::RootFixture {
 protected:
  // Lists regular files at any depth and skips directories, so the folders a test creates itself
  // do not count. The error code covers only the opening of the top directory, which then yields
  // an empty list instead of an exception.
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive_.Path(), ignored))
      if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
  }
  // Counts the trace lines that begin with the message, not those that merely contain it. It reads
  // all lines the hooks hold, so an expected count is right only if no dump lines from an earlier
  // test remain there.
  std::size_t DumpTraces() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < QuindleTestHooks()->TraceCount(); ++i) {
      const std::string line = QuindleTestHooks()->TraceLine(i, nullptr, nullptr);
      if (line.find("CNV\tQNParams::Trace. Parameters saved to file ") == 0) ++count;
    }
    return count;
  }

  uvo::test::TempDirectory drive_;
  // Must stay declared after drive_: members are initialised in order of declaration and this one
  // reads the path of drive_. It is also destroyed first, so the mapping ends before the directory
  // object does.
  pal::test::ScopedDriveMapping mapping_{'C', drive_.Path()};
};

TEST_F(ParamsDumpFileTest, NoFolderNoFileAndNoTrace) {
  const Ref<QNPAR::Params> params = NewParams();
  QNParams::Trace(u"SaveSS", u"Protection", params.get());
  // Only the outer folder exists now. The second call must still write nothing, because the dump
  // needs ".tasks" as well.
  std::filesystem::create_directories(drive_.File(".log"));
  QNParams::Trace(u"SaveSS", u"Protection", params.get());
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(DumpTraces(), 0u);
}

TEST_F(ParamsDumpFileTest, WritesTheTreeOwnerOnlyInsideTheFolder) {
  std::filesystem::create_directories(drive_.File(".log/.tasks"));
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"a", IntOf(5).get());
  params->AddValue(u"Password", StringOf(u"hunter2").get());
  // The tag tries to climb out of the folder. The checks below expect the one file directly inside
  // ".tasks", with the tag flattened to "__x".
  QNParams::Trace(u"../x", u"Protection", params.get());

  const std::vector<std::filesystem::path> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path(), std::filesystem::path(drive_.File(".log/.tasks")));
  const std::string name = files[0].filename().string();
  EXPECT_NE(name.find(".__x.Protection.qnt"), std::string::npos) << name;

  std::ifstream in(files[0], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  // Joins byte pairs with the low byte first: 0x61 0x00 gives "a". The casts to unsigned char keep
  // a byte above 0x7F from being sign-extended and filling the upper bits. Nothing is skipped at
  // the start, so a byte order mark would make the comparison fail.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  EXPECT_EQ(text, Dump(params.get()));
  // Needed besides the comparison above, which would also pass if the file and the direct dump
  // both showed the password.
  EXPECT_EQ(text.find(u"hunter2"), std::u16string::npos);

  struct stat status {};
  ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
  // The mask leaves out the file type bits; 0600 means read and write for the owner and nothing
  // for group or others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(DumpTraces(), 1u);
}

TEST(ParamsPathTest, WalksAndCreatesLevels) {
  const Ref<QNPAR::Params> root = NewParams();
  root->AddValue(u"n", IntOf(1).get());

  Ref<QNPAR::Params> found;
  // An empty path has no level to walk, so the result is the root object itself and not a copy.
  GetParamsByPath(found.put(), {}, root.get(), false);
  EXPECT_EQ(found.get(), root.get());

  // The result still holds the root from the call before, so this also shows that a failed walk
  // clears it. Without the create flag, not even the first level "a" is added.
  GetParamsByPath(found.put(), {u"a", u"QNPRSS_Val"}, root.get(), false);
  EXPECT_FALSE(found);
  EXPECT_EQ(NamesOf(root.get()), (std::vector<std::u16string>{u"n"}));

  // With the flag set, both missing levels are made and the innermost one is returned empty.
  // Making "QNPRSS_Val" also puts a false "QNPRSS_Mnd" next to it in "a".
  GetParamsByPath(found.put(), {u"a", u"QNPRSS_Val"}, root.get(), true);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetSize(), 0u);
  Ref<QNPAR::Params> a;
  GetChildParams(a.put(), u"a", root.get(), false);
  ASSERT_TRUE(a);
  EXPECT_EQ(NamesOf(a.get()), (std::vector<std::u16string>{u"QNPRSS_Val", u"QNPRSS_Mnd"}));
  EXPECT_FALSE(GetBoolValue(a.get(), u"QNPRSS_Mnd"));
  EXPECT_FALSE(root->DoesExist(u"QNPRSS_Mnd"));  // only beside a new "QNPRSS_Val"

  // Walking the same path again must return the existing container, so that creating never
  // replaces what is already stored.
  Ref<QNPAR::Params> again;
  GetParamsByPath(again.put(), {u"a", u"QNPRSS_Val"}, root.get(), true);
  EXPECT_EQ(again.get(), found.get());

  // "n" holds a number, so it can't be entered as a level. Even with the create flag it must not
  // be overwritten by a container; the result is just empty.
  for (const bool create : {false, true}) {
    GetParamsByPath(found.put(), {u"n", u"x"}, root.get(), create);
    EXPECT_FALSE(found) << create;
    GetChildParams(found.put(), u"n", root.get(), create);
    EXPECT_FALSE(found) << create;
  }
  EXPECT_EQ(NamesOf(root.get()), (std::vector<std::u16string>{u"n", u"a"}));
}

TEST(ParamsPathTest, ArraysAndBools) {
  Ref<QNPAR::ArrayValue> array;
  CreateArrayValue(array.put());
  ASSERT_TRUE(array);
  EXPECT_EQ(array->GetType(), QNPAR::Value::ARRAY_T);
  EXPECT_EQ(array->GetSize(), 0u);

  const Ref<QNPAR::Params> root = NewParams();
  root->AddValue(u"on", BoolOf(true).get());
  root->AddValue(u"n", IntOf(1).get());
  EXPECT_TRUE(GetBoolValue(root.get(), u"on"));
  // A value of another type and a missing name both raise an error, so a caller can't mistake
  // either for false.
  for (const char16_t* name : {u"n", u"absent"}) {
    const Ref<QNERR::Error> error = mostrel::test::CaughtError([&] { GetBoolValue(root.get(), name); });
    EXPECT_TRUE(error);
  }
}

}  // namespace
