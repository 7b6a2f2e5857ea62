/*
 * Checks the banned hosts list, the two exclusion lists and the cloud statistics dialog against
 * doubles of the agent's services. A test registers the doubles it needs with agent_, sets their
 * records or a failing answer, has the list or dialog read them, and compares rows, fields,
 * reference counts and traced lines. A service that isn't registered counts as missing, so the
 * banned hosts service has to be offered before its list is built. Cloud answers arrive on another
 * thread, so a test joins the double before it reads the dialog's fields.
 */
#include <ui_common/agent_lists.h>
#include <ui_common/feature_lists.h>
#include <ui_common/gwo_statistics_dialog.h>

#include <agent/settings_services_stand_ins.h>
#include <tgbgui/node_value.h>

#include "remote_agent_fixture.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using product::ui::BannedHostsList;

std::string Utf8(const cWString& text) {
  std::string narrow;
  text.ToUtf8String(narrow);
  return narrow;
}

// The address is stored with its lowest byte first: 0x0A010203 becomes 03 02 01 0A and is shown as
// 10.1.2.3.
agent::BannedHostRecord IPv4Host(std::uint32_t address, std::uint64_t time) {
  agent::BannedHostRecord record;
  for (int i = 0; i < 4; ++i) record.address[i] = static_cast<std::uint8_t>(address >> (8 * i));
  record.family = 4;
  record.banTime = time;
  return record;
}

agent::BannedHostRecord IPv6Host(const std::vector<std::uint16_t>& groups) {
  agent::BannedHostRecord record;
  record.family = 6;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  for (int i = 0; i < 4; ++i) high = (high << 16) | groups[i];
  for (int i = 4; i < 8; ++i) low = (low << 16) | groups[i];
  for (int i = 0; i < 8; ++i) {
    record.address[i] = static_cast<std::uint8_t>(low >> (8 * i));
    record.address[8 + i] = static_cast<std::uint8_t>(high >> (8 * i));
  }
  return record;
}

// The lines traced through the runtime since a point that begin with the prefix.
std::vector<std::string> TracesSince(std::size_t first, const std::string& prefix) {
  std::vector<std::string> lines;
  for (std::size_t i = first; i < QuindleTestHooks()->TraceCount(); ++i) {
    hOBJECT object = nullptr;
    tDWORD level = 0;
    const std::string line = QuindleTestHooks()->TraceLine(i, &object, &level);
    // rfind with position 0 only tests the start of the line. The level is put in front of the
    // match, so callers compare texts such as "500 gui\t...", while the prefix they pass has no
    // level.
    if (line.rfind(prefix, 0) == 0) lines.push_back(std::to_string(level) + " " + line);
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& candidate : lines)
    if (candidate == line) return true;
  return false;
}

class AgentListsTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    // Taken after the base set-up, so lines traced while the fixture is built don't count for a
    // test.
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
  }
  void TearDown() override {
    // An answer may still be on its way on the other thread; it has to end before the base fixture
    // takes down what it uses.
    cloud_.Join();
    RemoteAgentFixture::TearDown();
  }

  // Not part of SetUp, because one test needs the list to be built without this service first.
  void OfferBannedHosts() { agent_.Add(agent::IBannedHosts::Iid, 0, bannedHosts_); }

  std::size_t tracesAtStart_ = 0;
  agent::BannedHostsStandIn bannedHosts_;
  agent::SslAutoExclusionsStandIn ssl_;
  agent::TrafficDecodingExclusionsStandIn traffic_;
  agent::CloudInfoServiceStandIn cloud_;
};

// ---- banned hosts -------------------------------------------------------------------------------

TEST(BannedHostAddress, TextsByFamilyAndIPv6Form) {
  struct Case {
    agent::BannedHostRecord record;
    const char* text;
  };
  agent::BannedHostRecord unknownFamily = IPv4Host(0x0A010203u, 0);
  unknownFamily.family = 5;
  // Only a run of at least two zero groups is shortened, so 1:0:2:0:3:0:4:0 stays whole. In {1, 0,
  // 0, 2, 0, 0, 0, 3} the two zeros after the 1 are taken, though three follow later. The last
  // case ends in 0x00000001, which fits 16 bits, so it is written ::1 and not as an embedded IPv4
  // address.
  const Case cases[] = {
      {IPv4Host(0x0A010203u, 0), "10.1.2.3"},
      {unknownFamily, ""},
      {IPv6Host({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
      // The first zero run, not the longer second one.
      {IPv6Host({1, 0, 0, 2, 0, 0, 0, 3}), "1::2:0:0:0:3"},
      {IPv6Host({0, 1, 0, 0, 0, 0, 0, 2}), "0:1::2"},
      {IPv6Host({1, 2, 3, 4, 5, 6, 0, 0}), "1:2:3:4:5:6::"},
      {IPv6Host({1, 0, 2, 0, 3, 0, 4, 0}), "1:0:2:0:3:0:4:0"},
      {IPv6Host({0xfe80, 0, 0, 0, 0xabc, 0xdef, 0x12, 0x3400}), "fe80::abc:def:12:3400"},
      // Embedded IPv4: mapped, compatible, translated and ISATAP forms.
      {IPv6Host({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203}), "::ffff:10.1.2.3"},
      {IPv6Host({0, 0, 0, 0, 0, 0, 0x0a01, 0x0203}), "::10.1.2.3"},
      {IPv6Host({0, 0, 0, 0, 0xffff, 0, 0x0a01, 0x0203}), "::ffff:0:10.1.2.3"},
      {IPv6Host({0xfe80, 0, 0, 0, 0, 0x5efe, 0x0a01, 0x0203}), "fe80::5efe:10.1.2.3"},
      // A compatible form needs more than 16 bits in its last two groups.
      {IPv6Host({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
  };
  for (const Case& c : cases) EXPECT_EQ(product::ui::FormatBannedHostAddress(c.record), c.text) << c.text;
}

TEST_F(AgentListsTest, BannedHostsBecomeRowsWithTheirTimes) {
  OfferBannedHosts();
  // A record of an unknown family still gets its row, with an empty address, so row numbers keep
  // matching the service's records.
  agent::BannedHostRecord other = IPv4Host(0, 1);
  other.family = 5;
  bannedHosts_.records = {IPv4Host(0x0A010203u, 0), other, IPv6Host({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203})};
  BannedHostsList list;
  CVectorViewInfo info;
  ASSERT_TRUE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&info)));
  ASSERT_EQ(info.count, 3u);
  auto* const first = static_cast<BannedHostData*>(list.GetItem(0));
  auto* const second = static_cast<BannedHostData*>(list.GetItem(1));
  auto* const third = static_cast<BannedHostData*>(list.GetItem(2));
  ASSERT_NE(third, nullptr);
  // One past the last row answers null, not a stale or blank row.
  EXPECT_EQ(list.GetItem(3), nullptr);
  EXPECT_EQ(Utf8(first->Address), "10.1.2.3");
  // A time of 0 stays 0. Any other time is shifted by the constant and then multiplied by ten, as
  // the second row's 1 shows, so a host without a time doesn't get a date.
  EXPECT_EQ(first->BanTime, 0u);
  EXPECT_EQ(Utf8(second->Address), "");
  EXPECT_EQ(second->BanTime, (1 + 504911232000000000ull) * 10);
  EXPECT_EQ(Utf8(third->Address), "::ffff:10.1.2.3");
}

TEST_F(AgentListsTest, NoBannedHostsStillAdvanceTheListVersion) {
  OfferBannedHosts();
  bannedHosts_.records = {IPv4Host(1, 0)};
  BannedHostsList list;
  CVectorViewInfo first;
  ASSERT_TRUE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&first)));
  // The service now succeeds with no records. The count must drop to 0 and the change counter must
  // still rise, or a view that compares counters would go on showing the old row.
  bannedHosts_.records = {};
  CVectorViewInfo second;
  ASSERT_TRUE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&second)));
  EXPECT_EQ(second.count, 0u);
  EXPECT_GT(second.changeCounter, first.changeCounter);
  EXPECT_TRUE(Contains(TracesSince(tracesAtStart_, "gui\t"), "500 gui\tGUI::GetInfo BannedHostsList count = 0 "));
}

TEST_F(AgentListsTest, AFailingBannedHostsServiceKeepsTheRowsShown) {
  OfferBannedHosts();
  bannedHosts_.records = {IPv4Host(0x7F000001u, 0)};
  BannedHostsList list;
  CVectorViewInfo info;
  ASSERT_TRUE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&info)));
  // From here the service fails. GetInfo answers false and the row read before stays, where a
  // successful answer without records empties the list.
  bannedHosts_.answer = static_cast<uvo::result_t>(0x80000043u);
  EXPECT_FALSE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&info)));
  ASSERT_EQ(list.Rows().Count(), 1u);
  EXPECT_EQ(Utf8(list.Rows()[0].Address), "127.0.0.1");
}

TEST_F(AgentListsTest, WithoutTheBannedHostsServiceTheItemGetsNoSink) {
  // The constructor throws when the service is missing. The factory below turns the same case into
  // a null sink and a traced line, so no exception reaches its caller.
  EXPECT_THROW(BannedHostsList(), uvo::ResultCodeException);
  const std::size_t before = tracer_.Texts().size();
  EXPECT_EQ(product::ui::CreateBannedHostsListSink(nullptr, nullptr), nullptr);
  const std::vector<std::string> texts = tracer_.Texts();
  ASSERT_GT(texts.size(), before);
  EXPECT_EQ(texts.back().rfind("gui\t", 0), 0u) << texts.back();
  // The service reference goes with the list.
  OfferBannedHosts();
  CItemSink* const sink = product::ui::CreateBannedHostsListSink(nullptr, nullptr);
  ASSERT_NE(sink, nullptr);
  // One reference was there before the list was built and one is the list's, which deleting the
  // sink gives back.
  EXPECT_EQ(bannedHosts_.References(), 2);
  delete sink;
  EXPECT_EQ(bannedHosts_.References(), 1);
}

// ---- exclusion lists ----------------------------------------------------------------------------

TEST_F(AgentListsTest, SslExclusionsAreShownEnabled) {
  // The service is there but has no records yet, so the first OnInited gives an empty list.
  agent_.Add(agent::ISslAutoExclusions::Iid, 0, ssl_);
  CSslAutoExclusionsList list;
  list.OnInited();
  EXPECT_EQ(list.Exclusions().Count(), 0u);

  ssl_.records = {u"a.example", u"b.example"};
  list.OnInited();
  ASSERT_EQ(list.Exclusions().Count(), 2u);
  // The service's records are texts only; the list itself sets Enabled to 1 for each row.
  for (tDWORD i = 0; i < 2; ++i) EXPECT_EQ(list.Exclusions()[i].Enabled, 1u);
  EXPECT_EQ(Utf8(list.Exclusions()[0].Text), "a.example");
  EXPECT_EQ(Utf8(list.Exclusions()[1].Text), "b.example");
}

TEST_F(AgentListsTest, TrafficExclusionsTakeTheirFourTextsInOrder) {
  agent_.Add(agent::ITrafficDecodingGlobalExclusions::Iid, 0, traffic_);
  agent::TrafficDecodingExclusionRecord record;
  record.first = u"one";
  record.second = u"two";
  // Filled with a visible letter, so a list that took one of its texts from these bytes would fail
  // the comparison below.
  std::memset(record.unread, 'x', sizeof(record.unread));
  record.third = u"three";
  record.fourth = u"four";
  traffic_.records = {record};
  CTrafficDecodingGlobalExclusionsList list;
  list.OnInited();
  ASSERT_EQ(list.Exclusions().Count(), 1u);
  const cTrafficDecodingGlobalExclusion& shown = list.Exclusions()[0];
  EXPECT_EQ(Utf8(shown.Exclusion1) + "," + Utf8(shown.Exclusion2) + "," + Utf8(shown.Exclusion3) + "," +
                Utf8(shown.Exclusion4),
            "one,two,three,four");
}

TEST_F(AgentListsTest, AFailingOrMissingServiceLeavesTheListsEmptyAndTraced) {
  agent_.Add(agent::ISslAutoExclusions::Iid, 0, ssl_);
  ssl_.records = {u"a.example"};
  CSslAutoExclusionsList ssl;
  ssl.OnInited();
  ASSERT_EQ(ssl.Exclusions().Count(), 1u);
  // The rows were read once before the failure. A failed read empties this list, the opposite of
  // the banned hosts list, which keeps its rows.
  ssl_.answer = static_cast<uvo::result_t>(0x80000043u);
  std::size_t before = tracer_.Texts().size();
  ssl.OnInited();
  EXPECT_EQ(ssl.Exclusions().Count(), 0u);
  EXPECT_GT(tracer_.Texts().size(), before);

  // No traffic service at all.
  CTrafficDecodingGlobalExclusionsList traffic;
  before = tracer_.Texts().size();
  traffic.OnInited();
  EXPECT_EQ(traffic.Exclusions().Count(), 0u);
  ASSERT_GT(tracer_.Texts().size(), before);
  EXPECT_EQ(tracer_.Texts().back().rfind("gui\t", 0), 0u);
}

// ---- cloud statistics ---------------------------------------------------------------------------

cNodeValue RunUpdate(CGwoStatisticsDialog& dialog) {
  // Runs the dialog's operator the way a script does. The node is released through its own Destroy
  // and not by delete.
  cNode* const node = dialog.CreateOperator("update_statistic", nullptr, nullptr);
  cNodeValue value;
  if (node == nullptr) return value;
  node->Exec(value, nullptr, true);
  node->Destroy();
  return value;
}

TEST_F(AgentListsTest, WithoutTheCloudServiceTheUpdateAnswersZero) {
  CGwoStatisticsDialog dialog;
  // The operator's name has to match in full: the shorter "update" gets no node.
  EXPECT_EQ(dialog.CreateOperator("update", nullptr, nullptr), nullptr);
  EXPECT_EQ(RunUpdate(dialog).ToInt64(), 0);
  EXPECT_EQ(dialog.Values().whiteApplications, 0);
  EXPECT_EQ(dialog.Values().responseTimestamp, 0u);
}

TEST_F(AgentListsTest, CloudAnswersFillTheFieldsThroughOneCallback) {
  agent_.Add(gwo::cloud_info::ICloudInfoService::Iid, 0, cloud_);
  gwo::cloud_info::CloudInfoRecord record;
  record.whiteApplications = 11;
  record.malwareApplications = 12;
  record.totalFiles = 13;
  record.knownFilesPercentage = 0.5f;
  record.protectedUsers = 14;
  record.blockedThreats = 15;
  record.responseTime = 16;
  // The highest bit is set on purpose: the field must come out as 2147483649, so the 32-bit
  // counter has to be widened without its sign.
  record.categorizedFileCounter = 0x80000001u;
  cloud_.SetRecord(record);
  CGwoStatisticsDialog dialog;
  EXPECT_EQ(RunUpdate(dialog).ToInt64(), 1);
  // The callback made by the first update is remembered. The second update must use the same one
  // for its own request, so two requests go through one callback.
  GuiCloudInfoHandlerImpl* const callback = dialog.Callback();
  EXPECT_EQ(RunUpdate(dialog).ToInt64(), 1);
  cloud_.Join();
  EXPECT_EQ(dialog.Callback(), callback);
  EXPECT_EQ(cloud_.Requests(), 2);
  const CGwoStatisticsDialog::Fields& fields = dialog.Values();
  EXPECT_EQ(fields.whiteApplications, 11);
  EXPECT_EQ(fields.malwareApplications, 12);
  EXPECT_EQ(fields.totalFiles, 13);
  // 0.5 has an exact value in both float and double, so a plain comparison holds after the
  // widening.
  EXPECT_EQ(fields.knownFilesPercentage, 0.5);
  EXPECT_EQ(fields.protectedUsers, 14);
  EXPECT_EQ(fields.blockedThreats, 15);
  // Converted as the ban times are: shifted by the constant, then multiplied by ten.
  EXPECT_EQ(fields.responseTimestamp, (16 + 504911232000000000ull) * 10);
  EXPECT_EQ(fields.categorizedFileCounter, 0x80000001ll);

  // An answer without data leaves the fields as they are.
  cloud_.SetRecord(std::nullopt);
  EXPECT_EQ(RunUpdate(dialog).ToInt64(), 1);
  cloud_.Join();
  EXPECT_EQ(dialog.Values().whiteApplications, 11);
}

TEST_F(AgentListsTest, TheClosedCloudDialogKeepsNoReferenceToThePlugInsLocator) {
  agent_.Add(gwo::cloud_info::ICloudInfoService::Iid, 0, cloud_);
  const std::int32_t before = locator_.RefCount();
  {
    CGwoStatisticsDialog dialog;
    EXPECT_EQ(RunUpdate(dialog).ToInt64(), 1);
    cloud_.Join();
  }
  EXPECT_EQ(locator_.RefCount(), before);
}

TEST_F(AgentListsTest, ARefusedCloudRequestIsTraced) {
  agent_.Add(gwo::cloud_info::ICloudInfoService::Iid, 0, cloud_);
  cloud_.SetAnswer(static_cast<uvo::result_t>(0x80000043u));
  CGwoStatisticsDialog dialog;
  // A refused request answers 0, as a missing service does, but also leaves a line at level 300
  // with the result code.
  EXPECT_EQ(RunUpdate(dialog).ToInt64(), 0);
  EXPECT_TRUE(Contains(TracesSince(tracesAtStart_, "GWO_Cloud\t"),
                       "300 GWO_Cloud\tCan't CloudInfoService::AsyncGet failed: 0x80000043(uvo)"));
}

// The answer comes on the agent's thread while the dialog closes: it lands before the close or
// not at all (run under ThreadSanitizer by the threaded stage).
TEST_F(AgentListsTest, AnAnswerRacingTheCloseIsDroppedAfterIt) {
  agent_.Add(gwo::cloud_info::ICloudInfoService::Iid, 0, cloud_);
  gwo::cloud_info::CloudInfoRecord record;
  record.whiteApplications = 1;
  cloud_.SetRecord(record);
  // The deletion comes before the join on purpose, so the answer can land before, during or after
  // the close. One pass meets just one of these timings, hence the many passes. The join ends each
  // pass with no answer left over for the next.
  for (int i = 0; i < 1000; ++i) {
    auto* const dialog = new CGwoStatisticsDialog();
    ASSERT_EQ(RunUpdate(*dialog).ToInt64(), 1);
    delete dialog;
    cloud_.Join();
  }
}

}  // namespace
