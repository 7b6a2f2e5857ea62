// The INI object over a memory stream: the text read at completion, values read and set, and the
// text committed back.
#include <quindle/core.h>
#include <quindle/ini.h>
#include <quindle/io.h>
#include <quindle/test_hooks.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quindle;

// Runs the INI object over a memory stream that SetUp creates and completes. A test passes its
// text to Open, which puts it in the stream before the INI object completes, then reads through
// Value or GetValue; after a Commit, StreamText fetches the whole stream for comparison. TearDown
// closes the INI object before the stream it was given, then unloads the root and expects no
// reports.
class QuindleIni : public ::testing::Test {
 protected:
  void SetUp() override {
    QuindleTestHooks()->Reset();
    ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
    IQuindleSystem& root = *root_->System();
    ASSERT_EQ(root.CreateObject(&io_, kIidIO, kPidMemoryIO, 0), kOk);
    ASSERT_EQ(io_->system->CreateObjectDone(), kOk);
  }
  void TearDown() override {
    // Stays null when a test stops before creating the INI object.
    if (ini_ != nullptr) {
      EXPECT_EQ(ini_->system->CloseObject(), kOk);
    }
    EXPECT_EQ(io_->system->CloseObject(), kOk);
    EXPECT_EQ(QuindleUnload(root_), kOk);
    // Counted after the unload, so a report made while unloading fails the test too.
    EXPECT_EQ(QuindleTestHooks()->ReportCount(), 0u);
    QuindleTestHooks()->Reset();
  }

  // The INI object over the stream holding `text`.
  tERROR Open(const std::string& text) {
    tDWORD written = 0;
    EXPECT_GE(Io().WriteAt(&written, 0, text.data(), static_cast<tDWORD>(text.size())), 0);
    EXPECT_EQ(io_->system->CreateObject(&ini_, kIidIni, kPidIni, 0), kOk);
    EXPECT_EQ(ini_->system->SetPropPtr(kPropIniIo, io_), kOk);
    // The status goes back unchecked, so each test asserts the completion it expects.
    return ini_->system->CreateObjectDone();
  }
  IQuindleIO& Io() { return *reinterpret_cast<IQuindleIO*>(io_); }
  IQuindleIni& Ini() { return *reinterpret_cast<IQuindleIni*>(ini_); }

  // The value's text, or "<missing>".
  std::string Value(const char* section, const char* key) {
    tDWORD length = 0;
    // A null buffer asks only for the length, which includes the terminator: an empty value
    // answers 1 and becomes "", so it stays distinct from a missing one.
    if (Ini().GetValue(section, key, nullptr, 0, &length) != kErrBufferTooSmall) return "<missing>";
    std::string text(length, '\0');
    EXPECT_EQ(Ini().GetValue(section, key, text.data(), length, &length), kOk);
    text.resize(length - 1);
    return text;
  }
  std::string StreamText() {
    tQWORD size = 0;
    EXPECT_EQ(Io().GetSize(&size, 0), kOk);
    std::string text(static_cast<std::size_t>(size), '\0');
    tDWORD read = 0;
    EXPECT_GE(Io().ReadAt(&read, 0, text.data(), static_cast<tDWORD>(size)), 0);
    return text;
  }

  IQuindleRoot* root_ = nullptr;
  hOBJECT io_ = nullptr;
  hOBJECT ini_ = nullptr;
};

TEST_F(QuindleIni, ReadsSectionsAndKeysOfTheText) {
  ASSERT_EQ(Open("; comment\r\nstray=1\r\n[Settings]\r\n  Key = some value \r\nEmpty=\r\nnoequals\r\n"
                 "[other]\nkey=2\n[settings]\nkey=3\nA=b=c\n[broken\nx=y\n"),
            kOk);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // "A=b=c" splits at its first equals sign. A line before the first section, a line without an
  // equals sign and a key after the unclosed "[broken" give nothing under Settings.
  const Case cases[] = {
      {"Settings", "Key", "3"},  // sections and keys caseless; the last value wins
      {"Settings", "Empty", ""},
      {"Settings", "A", "b=c"},
      {"Other", "KEY", "2"},
      {"Settings", "stray", "<missing>"},
      {"Settings", "noequals", "<missing>"},
      {"Settings", "x", "<missing>"},
      {"None", "Key", "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(Value(c.section, c.key), c.value);
  }
  char small[2];
  tDWORD length = 0;
  // "b=c" needs 4 bytes with its terminator; the length is reported even though the 2-byte buffer
  // is refused.
  EXPECT_EQ(Ini().GetValue("Settings", "A", small, sizeof small, &length), kErrBufferTooSmall);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(Ini().GetValue("Settings", "A", small, sizeof small, nullptr), kErrInvalidArgument);
}

TEST_F(QuindleIni, CommitWritesTheWholeTextInOrder) {
  ASSERT_EQ(Open("[Settings]\r\nB=old\r\nLonger text that the commit cuts away\r\n"), kOk);
  EXPECT_EQ(Ini().SetValue("Settings", "A", "1"), kOk);
  EXPECT_EQ(Ini().SetValue("settings", "b", "new"), kOk);
  EXPECT_EQ(Ini().SetValue("More", "C", ""), kOk);
  // A value cannot add lines, sections or keys.
  EXPECT_EQ(Ini().SetValue("Settings", "D", "x\r\nE=1"), kErrInvalidArgument);
  EXPECT_EQ(Ini().SetValue("Settings", "D=E", "x"), kErrInvalidArgument);
  EXPECT_EQ(Ini().SetValue("S]x", "D", "x"), kErrInvalidArgument);
  EXPECT_EQ(Ini().SetValue("Settings", "D", nullptr), kErrInvalidArgument);
  EXPECT_EQ(Ini().Commit(), kOk);
  // The commit shrinks the stream from 58 bytes to 36, so an uncut tail would show here. B keeps
  // its place and spelling although it was set as "b", and the line without an equals sign is
  // gone.
  EXPECT_EQ(StreamText(), "[Settings]\r\nB=new\r\nA=1\r\n[More]\r\nC=\r\n");
}

TEST_F(QuindleIni, NeedsItsStream) {
  // Created directly, because Open would set the stream property.
  ASSERT_EQ(io_->system->CreateObject(&ini_, kIidIni, kPidIni, 0), kOk);
  EXPECT_EQ(ini_->system->CreateObjectDone(), kErrInvalidArgument);
  QuindleTestHooks()->FailOperation("IniCommit", kErrUnexpected);
  EXPECT_EQ(Ini().Commit(), kErrUnexpected);
}

}  // namespace
