/*
 * Drives Storage through its public calls and checks three things: the data that comes back, the
 * trace record that a successful call leaves, and the exception that a failing one lets out. The
 * fixture gives one CapturingTracer to one Storage and keeps the XML files in a temporary
 * directory, so a test acts on the storage and then compares files, records or thrown types. For
 * loads that follow a store, the expected manifest comes from a separate xml::File, which shares
 * no state with the storage under test. The fixture ends by releasing the storage and checking
 * that the tracer is left with no foreign reference and no open buffer.
 */
#include "storage.h"

#include "xml/file.h"

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <gtest/gtest.h>

#include "support/temp_directory.h"
#include "support/test_files.h"
#include "support/test_services.h"

#include <functional>
#include <memory>
#include <string>

namespace ostinel {
namespace {

namespace m = manifest;
using uvo::test::CapturingTracer;

using ostinel::test::MakeBytes;
using ostinel::test::Put;

// What a manifest with nothing set prints as: empty lists appear as "" and not as [], and the text
// ends in a line feed, which the exact comparisons below include.
const char kEmptyJson[] =
    "{\n"
    "    \"productName\": \"\",\n"
    "    \"productVersion\": \"\",\n"
    "    \"generationDateTime\": \"\",\n"
    "    \"files\": \"\",\n"
    "    \"fileDirs\": \"\",\n"
    "    \"registries\": \"\"\n"
    "}\n";

class StorageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The storage must go first, since it holds a reference to the tracer: with it alive the count
    // would be 2. The remaining 1 is the tracer's own.
    storage_.reset();
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(tracer_.OpenBuffers(), 0);
  }

  std::vector<CapturingTracer::Line> Lines() const { return tracer_.Lines(); }

  uvo::test::TempDirectory dir_;
  CapturingTracer tracer_;
  // Declared after tracer_ because its initializer passes the tracer's address; members are built
  // in the order of declaration.
  std::unique_ptr<Storage> storage_ = std::make_unique<Storage>(&tracer_);
};

TEST_F(StorageTest, EachOperationTracesItsRecordAsIndentedJsonAtLevel800) {
  EXPECT_EQ(tracer_.RefCount(), 2);
  const std::string path = dir_.File("m.xml");
  m::Manifest manifest;
  // The manifest stays empty through parsing, storing and loading, so kEmptyJson is the expected
  // text for all three. Parsing works on bytes without a path, which is why its record names none.
  storage_->ParseManifest(MakeBytes("<Manifest/>"), manifest);
  storage_->StoreManifest(path, manifest);
  storage_->LoadManifest(path, manifest);

  Put(dir_.File("c.xml"),
      "<Config><Manifest productName=\"P\"><File path=\"a\\b\"><Check type=\"Sha256\" "
      "value=\"AAEC\"/></File></Manifest></Config>");
  m::Configuration configuration;
  storage_->LoadConfig(dir_.File("c.xml"), configuration);

  const std::vector<CapturingTracer::Line> lines = Lines();
  // A fatal check, because the indexing below would run past the end if a record were absent.
  ASSERT_EQ(lines.size(), 4u);
  for (const CapturingTracer::Line& line : lines) EXPECT_EQ(line.level, 800u);
  EXPECT_EQ(lines[0].text, std::string("Manifest loaded: ") + kEmptyJson);
  EXPECT_EQ(lines[1].text, "Manifest " + path + " stored: " + kEmptyJson);
  EXPECT_EQ(lines[2].text, "Manifest " + path + " loaded: " + kEmptyJson);
  // The file holds a path with one backslash, a\b. JSON escapes it to two, and the C++ literal
  // doubles each again, hence four here.
  EXPECT_EQ(lines[3].text, "Config " + dir_.File("c.xml") +
                               " loaded: {\n"
                               "    \"manifest\": {\n"
                               "        \"productName\": \"P\",\n"
                               "        \"productVersion\": \"\",\n"
                               "        \"generationDateTime\": \"\",\n"
                               "        \"files\": [\n"
                               "            {\n"
                               "                \"path\": \"a\\\\b\",\n"
                               "                \"checks\": [\n"
                               "                    {\n"
                               "                        \"type\": \"Sha256\",\n"
                               "                        \"value\": \"AAEC\"\n"
                               "                    }\n"
                               "                ]\n"
                               "            }\n"
                               "        ],\n"
                               "        \"fileDirs\": \"\",\n"
                               "        \"registries\": \"\"\n"
                               "    }\n"
                               "}\n");
}

TEST_F(StorageTest, BelowLevel800NothingIsTracedAndTheWorkIsTheSame) {
  tracer_.SetMaxLevel(700);
  const std::string path = dir_.File("m.xml");
  m::Manifest manifest;
  // A value that differs from the default is needed: with an empty name the comparison below would
  // pass even if the load had filled in nothing.
  manifest.productName = m::Text(u"p");
  storage_->StoreManifest(path, manifest);
  m::Manifest loaded;
  storage_->LoadManifest(path, loaded);
  EXPECT_EQ(loaded.productName, m::Text(u"p"));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(StorageTest, FailuresPassUnchangedAndTraceNothing) {
  m::Manifest manifest;
  // Well-formed XML with the wrong root element fails in the XML layer, while a file that is not
  // there fails with the framework's result exception; the two types must stay distinct for
  // callers.
  EXPECT_THROW(storage_->ParseManifest(MakeBytes("<Other/>"), manifest), xml::Exception);
  EXPECT_THROW(storage_->LoadManifest(dir_.File("none.xml"), manifest), uvo::CheckResultFailedException);
  m::Configuration configuration;
  EXPECT_THROW(storage_->LoadConfig(dir_.File("none.xml"), configuration), uvo::CheckResultFailedException);
  // The cast makes an Os value that the store answers with std::out_of_range, which shows that an
  // error while writing also leaves no record.
  manifest.files.emplace_back().os = static_cast<m::Os>(3);
  EXPECT_THROW(storage_->StoreManifest(dir_.File("m.xml"), manifest), std::out_of_range);
  EXPECT_TRUE(Lines().empty());
}

TEST(StorageWithoutTracer, WorksAndTracesNothing) {
  uvo::test::TempDirectory dir;
  Storage storage(nullptr);
  storage.StoreManifest(dir.File("m.xml"), m::Manifest{});
  m::Manifest manifest;
  storage.LoadManifest(dir.File("m.xml"), manifest);
  EXPECT_TRUE(manifest.files.empty());
}

// A load after a store gives what reading the file gives, whether the storage may answer from what it
// wrote or must parse: the same file, the file changed since, another file, a manifest that does
// not read back unchanged, a manifest that already holds records.
TEST_F(StorageTest, ALoadAfterAStoreGivesWhatReadingTheFileGives) {
  // Builds a fresh manifest for each case, so that the change made for one case cannot reach the
  // next.
  const auto plain = [] {
    m::Manifest manifest;
    manifest.generationDateTime = m::Text(u"2024-01-02T03:04:05");
    m::FileDirInfo& directory = manifest.fileDirs.emplace_back();
    directory.path = m::Text(u"/opt/p");
    directory.isRecursive = true;
    directory.files.emplace_back().path = m::Text(u"b\\c.so");
    directory.files.back().checks.push_back({m::CheckType::Gost2012, MakeBytes("digest")});
    directory.files.back().minVersionNt = 0;
    manifest.files.emplace_back().path = m::Text(u"a.txt");
    return manifest;
  };
  struct Case {
    const char* name;
    std::function<void(m::Manifest&)> change;
    // Runs after the store and before the load, where another program could touch the file.
    std::function<void(const std::string& path)> between;
    bool loadsAnother = false;
    bool holdsRecords = false;
  };
  const Case cases[] = {
      {"same file", [](m::Manifest&) {}, [](const std::string&) {}},
      {"file changed since",
       [](m::Manifest&) {},
       [](const std::string& path) { Put(path, "<Manifest><File path=\"changed\"/></Manifest>"); }},
      {"same length changed",
       [](m::Manifest&) {},
       [](const std::string& path) {
         std::string text = ostinel::test::Get(path);
         // Overwrites only the first letter, so a.txt becomes x.txt and the file keeps its length.
         // A storage that compared sizes alone would wrongly answer with what it had stored.
         text[text.find("a.txt")] = 'x';
         Put(path, text);
       }},
      {"another file", [](m::Manifest&) {}, [](const std::string&) {}, true},
      {"text that does not read back unchanged",
       [](m::Manifest& manifest) { manifest.files[0].path = m::Text(u"a&b"); },
       [](const std::string&) {}},
      {"target holding records", [](m::Manifest&) {}, [](const std::string&) {}, false, true},
  };
  // The cases share one storage and one path, so anything kept from an earlier round is put to the
  // test as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("m.xml");
    const std::string other = dir_.File("other.xml");
    Put(other, "<Manifest productName=\"other\"/>");
    m::Manifest stored = plain();
    c.change(stored);
    storage_->StoreManifest(path, stored);
    c.between(path);
    const std::string loaded = c.loadsAnother ? other : path;
    m::Manifest target;
    m::Manifest expected;
    // Both targets start with the same held record, so the comparison also covers what a load does
    // with records that are already there.
    if (c.holdsRecords) target.files.emplace_back().path = expected.files.emplace_back().path = m::Text(u"held");
    xml::File().LoadManifest(loaded, expected);
    storage_->LoadManifest(loaded, target);
    EXPECT_TRUE(target == expected) << xml::PrintManifest(target);
  }
}

}  // namespace
}  // namespace ostinel
