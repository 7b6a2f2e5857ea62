// The traffic monitor's settings with their port and include lists.
#include <product/common/traffic_monitor.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

namespace product::test {
namespace {

using TrafficMonitorTest = SettingsRowsTest;

// Checks how an include line becomes a key and a value, and how the monitor's settings copy their
// lists and refuse another class. Blanks and line ends are trimmed around both parts: "\t
// a.exe=b=c \r\n" gives a.exe and b=c, while a line without an equals sign is all key.
TEST_F(TrafficMonitorTest, IncludeLinesSplitAtTheFirstEqualsSign) {
  const struct {
    std::u16string_view line;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {u"proc.exe = v", u"proc.exe", u"v"},
      {u"\t a.exe=b=c \r\n", u"a.exe", u"b=c"},
      {u"text", u"text", u""},
      {u"=only value", u"", u"only value"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    const cTmInclude include(7, c.line);
    EXPECT_EQ(include.KeyText.ToStdString(), c.key);
    EXPECT_EQ(include.ValueText.ToStdString(), c.value);
    EXPECT_EQ(include.Enabled, 7u);
  }
  EXPECT_EQ(cTmInclude().Enabled, 1u);
  EXPECT_EQ(cTmPort(8080, cWString(u"proxy")).Enabled, 1u);
}

TEST_F(TrafficMonitorTest, SettingsCopyTheirListsAndRefuseOtherClasses) {
  cTrafficMonitorSettings settings;
  settings.Ports.AddCopy(cTmPort(443, cWString(u"secure")));
  settings.Includes.AddCopy(cTmInclude(0, u"proc.exe=v"));
  ExpectRoundTrip(settings);
  ExpectRoundTrip(cTmPort(80, cWString(u"web")));
  ExpectRoundTrip(cTmInclude(1, u"a=b"));

  cTmPort port;
  // An include entry is no port, and strict and loose mode answer with different errors.
  EXPECT_EQ(port.Assign(&settings.Includes[0], true, false), static_cast<tERROR>(0x800000C0u));
  EXPECT_EQ(port.Assign(&settings.Includes[0], false, false), static_cast<tERROR>(0x8000005Du));
  // The last argument asks for a check only, so the call succeeds but Port stays 0 instead of
  // becoming 443.
  EXPECT_EQ(port.Assign(&settings.Ports[0], false, true), quindle::kOk);
  EXPECT_EQ(port.Port, 0u);
  EXPECT_EQ(port.GetSize(), sizeof(cTmPort));
}

}  // namespace
}  // namespace product::test
