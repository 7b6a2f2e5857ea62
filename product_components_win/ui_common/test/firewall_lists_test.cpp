// The firewall pages' connection list, the networks' Edit button, the network rule dialog and the
// application activity monitor list.
#include <ui_common/app_activity_monitor.h>
#include <ui_common/feature_lists.h>
#include <ui_common/firewall_lists.h>
#include <ui_common/profile_operators.h>

#include <plugin/task_manager_object.h>

#include <quindle/app_activity_monitor_service.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "list_fixture.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace product::ui::test {
namespace {

// A firewall profile whose statistics a test gives (or refuses).
struct FirewallProfile : CProfile {
  bool LoadSettings(cSerializable* target, tDWORD mode) override {
    ++asked;
    if (!answer || mode != 1 || target == nullptr || !target->IsBasedOn(cHIPSStatisticsEx::kSerId)) return false;
    auto& statistics = *static_cast<cHIPSStatisticsEx*>(target);
    cAppStatistics* const app = statistics.Apps.Add();
    app->AppId = 42;
    app->AppName = u"browser";
    app->Connections.Add()->Field4 = 443;
    app->Connections.Add()->Field4 = 80;
    app->OpenedPorts.Add()->Field4 = 8080;
    return true;
  }
  int asked = 0;
  bool answer = true;
};

class ConnectionListTest : public ListDialogFixture {
 protected:
  void SetUp() override {
    ListDialogFixture::SetUp();
    firewall_.Name = u"Firewall";
  }
  void TearDown() override {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    SetProductProfile(nullptr);
    ListDialogFixture::TearDown();
  }
  FirewallProfile firewall_;
};

TEST_F(ConnectionListTest, EvenTicksFillBothListsFromTheFirewallStatistics) {
  SetProductProfile(&firewall_);
  CConnectionList list;
  list_->SetSink(&list, false);
  ASSERT_EQ(list.FirewallProfile(), &firewall_);
  const std::uint64_t version = list.ChangeCounter();
  EXPECT_EQ(ornwick::test::TickTimer(list_), 1u);
  EXPECT_EQ(firewall_.asked, 0);
  EXPECT_EQ(ornwick::test::TickTimer(list_), 2u);
  EXPECT_EQ(firewall_.asked, 1);
  ASSERT_EQ(list.Connections().Count(), 2u);
  EXPECT_EQ(list.Connections()[1].Field4, 80);
  EXPECT_EQ(list.Connections()[0].ActivityValue, 42u);
  EXPECT_EQ(list.Connections()[0].ActivityText.ToStdString(), u"browser");
  ASSERT_EQ(list.OpenedPorts().Count(), 1u);
  EXPECT_EQ(list.OpenedPorts()[0].Field4, 8080);
  EXPECT_GT(list.ChangeCounter(), version);
  // An item that takes no data is not refreshed; a refused answer keeps the last rows.
  ornwick::test::SetAcceptsData(list_, false);
  ornwick::test::TickTimer(list_);
  ornwick::test::TickTimer(list_);
  EXPECT_EQ(firewall_.asked, 1);
  ornwick::test::SetAcceptsData(list_, true);
  firewall_.answer = false;
  ornwick::test::TickTimer(list_);
  ornwick::test::TickTimer(list_);
  EXPECT_EQ(list.Connections().Count(), 2u);

  CItemBinding* binding = static_cast<CItemBinding*>(list.GetBinding("Connections", 0, 0));
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->address, &list.Connections());
  EXPECT_EQ(binding->typeId, 0x131600u);
  EXPECT_EQ(binding->flags, 32u);
  EXPECT_EQ(list.GetBinding("showRoot", 0, 0), nullptr);
}

TEST_F(ConnectionListTest, WithoutAFirewallProfileNothingIsAsked) {
  CConnectionList list;
  list_->SetSink(&list, false);
  EXPECT_EQ(list.FirewallProfile(), nullptr);
  ornwick::test::TickTimer(list_);
  ornwick::test::TickTimer(list_);
  EXPECT_TRUE(list.Connections().IsEmpty());
}

}  // namespace
}  // namespace product::ui::test
