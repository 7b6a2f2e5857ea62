// The module record's conversion into the settings model's module description.
#include <tgbgui/module_info.h>

#include <product/common/alert_records.h>

#include <agent/information_provider_stand_ins.h>
#include <quindle/test_hooks.h>

#include "gui_stub_double.h"
#include "root_fixture.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tgbgui::test::GuiTracesSince;

class ModuleInfoConversion : public product::test::RootFixture {};

// File times count 100 ns steps from 1601, so the result is (time - 116444736000000000) /
// 10000000, cut to 32 bits. For time 0 that is -11644473600, and adding 3 * 2^32 gives 1240428288,
// which is 0x49EF6F00.
TEST_F(ModuleInfoConversion, TimesBecomeSecondsSince1970InTheirLow32Bits) {
  struct Case {
    std::uint64_t fileTime;
    std::uint32_t seconds;
  };
  const Case cases[] = {
      {116444736000000000ull, 0},                       // 1970-01-01
      {0, 0x49EF6F00u},                                 // 1601: -11644473600 wraps
      {116444736000000000ull + 10000000ull * 86400 + 9999999, 86400},  // truncated down
      {116444736000000000ull - 15000000ull, 0xFFFFFFFFu},             // -1.5 s truncates toward zero
  };
  for (const Case& c : cases) {
    tgbgui::ModuleInfoRecord record;
    record.creationTime = c.fileTime;
    // One second later, so that swapped fields would show. In the last case this is -0.5 s, which
    // truncates to 0, and the expected 0xFFFFFFFF + 1 wraps to 0 as well.
    record.modificationTime = c.fileTime + 10000000ull;
    cModuleInfo info;
    ConvertToModuleInfo(record, info);
    EXPECT_EQ(static_cast<std::uint32_t>(info.CreationTime), c.seconds) << c.fileTime;
    EXPECT_EQ(static_cast<std::uint32_t>(info.ModificationTime), c.seconds + 1) << c.fileTime;
  }
}

TEST_F(ModuleInfoConversion, CopiesTextsVersionAndSizeAndLeavesTheRest) {
  tgbgui::ModuleInfoRecord record;
  record.applicationId = 77;
  record.productName = u"Product";
  record.fileVersion = u"1.2.3.4";
  record.organization = u"Maker \u00e9";
  record.productVersion = u"";
  record.fileDescription = u"Tool";
  // Wider than 32 bits, so a size cut to its low word would fail.
  record.fileSize = 0x123456789ull;
  record.version = {1, 2, 3, 4};
  record.imagePath = u"/opt/tool";

  cModuleInfo info;
  // Old values tell overwriting from skipping: the empty product version of the record must
  // replace "old", while name, path, flags and attributes must survive. The record's image path is
  // not carried into FilePath.
  info.ProductVersion = u"old";
  info.FileName = u"kept name";
  info.FilePath = u"kept path";
  info.Flags = 5;
  info.Attributes = 6;
  ConvertToModuleInfo(record, info);

  EXPECT_TRUE(info.ProductName.Equals(u"Product"));
  EXPECT_TRUE(info.FileVersion.Equals(u"1.2.3.4"));
  EXPECT_TRUE(info.Organization.Equals(u"Maker \u00e9"));
  EXPECT_TRUE(info.ProductVersion.IsEmpty());
  EXPECT_TRUE(info.FileDescription.Equals(u"Tool"));
  // The parts 1, 2, 3, 4 pack in pairs: the high word is 1 << 16 | 2, and the low word is 4 << 16
  // | 3, with the fourth part in the upper half.
  EXPECT_EQ(info.VersionHigh, 0x10002u);
  EXPECT_EQ(info.VersionLow, 0x40003u);
  EXPECT_EQ(info.FileSize, 0x123456789ull);
  EXPECT_TRUE(info.FileName.Equals(u"kept name"));
  EXPECT_TRUE(info.FilePath.Equals(u"kept path"));
  EXPECT_EQ(info.Flags, 5u);
  EXPECT_EQ(info.Attributes, 6u);
}

TEST_F(ModuleInfoConversion, RequestThroughTheGuiStubsProvider) {
  tgbgui::test::GuiStubDouble stub;
  const tgbgui::test::ScopedGuiStub installed(stub);
  tgbgui::ModuleInfoRecord record;
  // Remembers how many trace lines exist, so that the comparison sees just those the next request
  // adds.
  std::size_t first = QuindleTestHooks()->TraceCount();
  EXPECT_EQ(GetModuleInfo(u"/bin/tool", record), static_cast<uvo::result_t>(0x8000006Au));
  EXPECT_EQ(GuiTracesSince(first),
            (std::vector<std::string>{"300 gui\tAlertDialog: module info provider is unavialable"}));

  agent::ModuleInfoProviderStandIn modules;
  tgbgui::ModuleInfoRecord known;
  known.productName = u"Tool";
  known.version = {1, 2, 3, 4};
  modules.Set(u"/bin/tool", known);
  stub.SetProvider(plugin::GuiProvider::ModuleInfo, &modules);
  first = QuindleTestHooks()->TraceCount();
  // The provider's own error comes back unchanged and is the number in the trace line, whereas a
  // missing provider has the separate code 0x8000006A.
  EXPECT_EQ(GetModuleInfo(u"/bin/other", record), uvo::eNotFound);
  EXPECT_EQ(GuiTracesSince(first),
            (std::vector<std::string>{"300 gui\tAlertDialog: failed to get module info, error=8000004C"}));

  ASSERT_EQ(GetModuleInfo(u"/bin/tool", record), uvo::sOk);
  cModuleInfo info;
  ConvertToModuleInfo(record, info);
  EXPECT_TRUE(info.ProductName.Equals(u"Tool"));
  EXPECT_EQ(info.VersionHigh, 0x10002u);
  EXPECT_EQ(info.VersionLow, 0x40003u);
  stub.providers = {};
}

}  // namespace
