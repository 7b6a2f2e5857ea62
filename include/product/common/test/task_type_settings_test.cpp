// The scan scope, firewall network, remote services provider and GUI settings: their bases, their
// lists through copies and the root, and the firewall's network list as a field of the policy
// masks.
#include <product/common/task_type_settings.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

namespace product::test {
namespace {

using TaskTypeSettingsTest = SettingsRowsTest;

TEST_F(TaskTypeSettingsTest, BasesAndIds) {
  const struct {
    tDWORD serId;
    std::vector<tDWORD> basedOn;
  } kCases[] = {
      {0xBF7E5000u, {0xF5100u, 0xF5200u, 0x200u, 0x600u}},
      {0xBF7F5000u, {0xF5100u, 0xF5200u, 0x200u, 0x600u}},
      {0xEE5D5000u, {0x200u, 0x600u}},
      {0x51C29A42u, {0x200u, 0x600u}},
      {0x5D10100u, {}},
      {0x131E00u, {0x200u, 0x600u}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.serId);
    cSerializable* made = Created(c.serId);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetSerId(), c.serId);
    for (tDWORD base : c.basedOn) EXPECT_TRUE(made->IsBasedOn(base)) << std::hex << base;
    g_QuindleRoot->DestroySerializable(made);
  }
}

TEST_F(TaskTypeSettingsTest, FilledListsSurviveCopiesAndTheRoot) {
  cScanObjectsSettings scan;
  scan.ScanObjects.AddCopy(cScanObject(3, u"C:\\data"));
  scan.ScanObjects.AddCopy(cScanObject(1));

  cFirewallSettings firewall;
  cNetZone zone;
  zone.Id = 7;
  zone.Flags = 0x11;
  zone.Options = 2;
  firewall.NetworkList.AddCopy(zone);

  QuindleRemoteServicesProviderSettings remote;
  remote.connectionMode = QuindleRemoteServicesProviderSettings::kServerList;
  remote.quorAddress = u"quor.example";
  remote.quorPort = 443;
  remote.quorPassword.AddCopy(std::uint8_t{0x5A});
  remote.protectionServers.AddCopy(cWString(u"ps1"));
  remote.taggingEnabled = 1;
  remote.tag = u"office";

  cGuiSettings gui;
  gui.Localization = u"fr-FR";

  const QuindleRemoteServicesProviderSettings copy(remote);
  EXPECT_TRUE(Equal(copy, remote));
  EXPECT_EQ(copy.protectionServers[0].ToStdString(), u"ps1");
  for (const cSerializable* source : std::initializer_list<const cSerializable*>{&scan, &firewall, &remote, &zone, &gui}) {
    ExpectRoundTrip(*source);
  }
}

// The pages ask whether the network list is mandatory and not locked: it has a field index.
TEST_F(TaskTypeSettingsTest, NetworkListIsAPolicyField) {
  cFirewallSettings firewall;
  EXPECT_FALSE(firewall.IsMandatory("NetworkList"));
  EXPECT_TRUE(firewall.Mark("NetworkList"));
  EXPECT_TRUE(firewall.IsMandatory("NetworkList"));
  EXPECT_FALSE(firewall.IsLocked("NetworkList"));
}

}  // namespace
}  // namespace product::test
