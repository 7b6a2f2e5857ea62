// Trusted applications, module information and security rating: defaults, the reputation level,
// the older single address and port taken into the vectors once, the editable entries' trees, the
// typed assignments that copy a part, and the records through the root.
#include <product/common/trusted_apps.h>

#include "root_storage.h"
#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;
constexpr tDWORD k10_0_0_1 = 0x0A000001u;

using TrustedAppsTest = SettingsRowsTest;

// An address that is not IPv4 comes out as 0 instead of being left out, so the count and the
// positions still match the vector.
std::vector<tDWORD> V4Addresses(const cBLTrustedApp& app) {
  std::vector<tDWORD> addresses;
  for (const cIP& address : app.Addresses) addresses.push_back(address.Version == 4 ? address.IPv4 : 0);
  return addresses;
}

std::vector<std::uint16_t> PortsOf(const cBLTrustedApp& app) { return {app.Ports.begin(), app.Ports.end()}; }

// An IPv4 address as the root restores it: its zone text is the zone index in decimal.
cIP Restorable(tDWORD ipv4) {
  cIP address(ipv4);
  address.IPv6.ZoneText = u"0";
  return address;
}

TEST_F(TrustedAppsTest, Defaults) {
  const cBLTrustedApp app;
  EXPECT_EQ((std::array<tDWORD, 4>{app.Trusted1, app.Trusted2, app.Trusted6, app.SingleAddress}),
            (std::array<tDWORD, 4>{1, 0, 1, 0}));
  EXPECT_EQ(app.SinglePort, 0);
  EXPECT_TRUE(app.Addresses.IsEmpty());
  EXPECT_TRUE(app.Ports.IsEmpty());

  const cModuleInfoQNSRL reputation;
  EXPECT_EQ(reputation.Reputation8, 0xFF);
  // With its top bit set the value is negative as a signed 32-bit code. A fresh record therefore
  // counts as failed, and Level() gives 255 for it until Result is set to a success code.
  EXPECT_EQ(reputation.Result, static_cast<tERROR>(0x800000C2u));
  EXPECT_EQ(reputation.Hash, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(cModuleInfoQNSRLEx().Reputation8, 0xFF);

  const cModuleInfoSignature signature;
  EXPECT_EQ(signature.VerifyResult, static_cast<tERROR>(0x800B0100u));
  EXPECT_EQ(signature.Signature2, (std::array<std::uint8_t, 8>{}));

  const cFileExecuteInfo execution;
  std::array<std::uint32_t, 8> words{};
  // The bytes are compared as eight 32-bit words, 32 bytes in all. Bytes 12 to 15 are 0xFF and the
  // others zero; both patterns read the same in either byte order.
  std::memcpy(words.data(), execution.Execution.data(), sizeof words);
  EXPECT_EQ(words, (std::array<std::uint32_t, 8>{0, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0}));

  const cSecurityRating rating;
  EXPECT_EQ((std::array<tDWORD, 4>{rating.Rating1, rating.Rating2, rating.Rating3, rating.Rating4}),
            (std::array<tDWORD, 4>{0, 0x800000C2u, 0, 0}));
  EXPECT_EQ((std::array<tDWORD, 3>{rating.Rating5, rating.Rating6, rating.Rating7}), (std::array<tDWORD, 3>{0, 30, 0}));
  EXPECT_EQ(rating.Reputation.Reputation8, 0xFF);
  EXPECT_EQ(rating.Reputation.Result, static_cast<tERROR>(0x800000C2u));
  EXPECT_EQ(rating.Detection.Object3, 1u);
  EXPECT_EQ(rating.Signature.VerifyResult, static_cast<tERROR>(0x800B0100u));
  EXPECT_EQ(rating.Module.CreationTime, -1);
  EXPECT_TRUE(rating.ExecutedRules.IsEmpty());
}

TEST_F(TrustedAppsTest, ReputationLevel) {
  // Result decides first: a negative code gives 255 whatever the record holds. Otherwise a record
  // shorter than five bytes gives 0, and a longer one gives the low three bits of its fifth byte:
  // 0xFD & 7 is 5 and 0x0A & 7 is 2. The sixth byte, 0xFF in one case, plays no part.
  const struct {
    const char* what;
    tERROR result;
    std::vector<std::uint8_t> record;
    tDWORD level;
  } cases[] = {
      {"default: a failure code", static_cast<tERROR>(0x800000C2u), {}, 255},
      {"failure code with a long record", -1, {0, 0, 0, 0, 3}, 255},
      {"no record", 0, {}, 0},
      {"four bytes", 0, {7, 7, 7, 7}, 0},
      {"fifth byte's low three bits", 0, {0, 0, 0, 0, 0xFD, 0xFF}, 5},
      {"success code above zero", 1, {0, 0, 0, 0, 0x0A}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cModuleInfoQNSRL reputation;
    reputation.Result = c.result;
    for (const std::uint8_t byte : c.record) reputation.Record.AddCopy(byte);
    EXPECT_EQ(reputation.Level(), c.level);
  }
}

// The older single address and port join the vectors on stage 7 only, and only once.
TEST_F(TrustedAppsTest, SingleAddressAndPortTakenOnceAtStageSeven) {
  struct Step {
    const char* what;
    int slot;  // 8: LoadStage, 9: LoadStageDone
    tDWORD stage;
    std::vector<tDWORD> addresses;
    std::vector<std::uint16_t> ports;
  };
  // One object goes through all the steps, so their order matters. The first three must leave the
  // vectors empty for the fourth to show the transfer, and the last two repeat stage 7 on vectors
  // that already hold the values.
  const Step steps[] = {
      {"stage 3", 8, quindle::kLoadStageFilled, {}, {}},
      {"stage 3, second slot", 9, quindle::kLoadStageFilled, {}, {}},
      {"stage 0", 9, 0, {}, {}},
      {"stage 7", 9, quindle::kLoadStageDone, {k10_0_0_1}, {443}},
      {"stage 7 again", 9, quindle::kLoadStageDone, {k10_0_0_1}, {443}},
      {"stage 7 through the first slot", 8, quindle::kLoadStageDone, {k10_0_0_1}, {443}},
  };
  cBLTrustedApp app;
  app.SingleAddress = k10_0_0_1;
  app.SinglePort = 443;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The calls go through a reference to the base, so the test sees what a caller knowing just
    // cSerializable gets.
    cSerializable& object = app;
    if (step.slot == 8) {
      object.LoadStage(0, step.stage);
    } else {
      object.LoadStageDone(0, step.stage);
    }
    EXPECT_EQ(V4Addresses(app), step.addresses);
    EXPECT_EQ(PortsOf(app), step.ports);
    // The single fields keep their values after the transfer, so nothing in them marks it as done.
    // A repeated stage 7 adds no duplicate because the values are already present in the vectors.
    EXPECT_EQ(app.SingleAddress, k10_0_0_1);
    EXPECT_EQ(app.SinglePort, 443);
  }
  ASSERT_EQ(app.Addresses.Count(), 1u);
  EXPECT_EQ(app.Addresses[0].Version, 4);

  // Zero fields add nothing.
  cBLTrustedApp empty;
  empty.LoadStageDone(0, quindle::kLoadStageDone);
  EXPECT_TRUE(empty.Addresses.IsEmpty());
  EXPECT_TRUE(empty.Ports.IsEmpty());

  // Held already, among others: nothing added; an IPv6 address or another address is no match.
  cBLTrustedApp held;
  held.SingleAddress = k10_0_0_1;
  held.SinglePort = 80;
  cIP v6;
  ASSERT_TRUE(v6.FromString("::a00:1"));
  held.Addresses.AddCopy(v6);
  held.Addresses.AddCopy(cIP(0x0A000002u));
  held.Addresses.AddCopy(cIP(k10_0_0_1));
  held.Ports.AddCopy(std::uint16_t{8080});
  held.Ports.AddCopy(std::uint16_t{80});
  // The matching address and port each stand last in their vectors, so a check of the first
  // element alone would miss them and add a second copy.
  held.LoadStageDone(0, quindle::kLoadStageDone);
  EXPECT_EQ(held.Addresses.Count(), 3u);
  EXPECT_EQ(PortsOf(held), (std::vector<std::uint16_t>{8080, 80}));

  // Only the port is new.
  cBLTrustedAppForUI entry;
  // Address and port are checked independently: the address is held already and stays single,
  // while port 21 is still added. The entry class takes over its single values in the same way as
  // the application class.
  entry.SingleAddress = k10_0_0_1;
  entry.SinglePort = 21;
  entry.Addresses.AddCopy(cIP(k10_0_0_1));
  entry.LoadStageDone(0, quindle::kLoadStageDone);
  EXPECT_EQ(V4Addresses(entry), (std::vector<tDWORD>{k10_0_0_1}));
  EXPECT_EQ(PortsOf(entry), (std::vector<std::uint16_t>{21}));
}

class TrustedAppsThroughStorage : public TrustedAppsTest {
 protected:
  // The loaded objects are released before the base fixture is torn down, while what they were
  // made with still stands.
  void TearDown() override {
    made_.Release();
    TrustedAppsTest::TearDown();
  }
  RootObjects made_;
};

// Stored and loaded back twice: the single address and port are in the vectors once.
TEST_F(TrustedAppsThroughStorage, LoadedTwiceCarriesOneCopy) {
  cBLTrustedApp app;
  app.Trusted3 = u"C:\\Program Files\\app.exe";
  app.SingleAddress = k10_0_0_1;
  app.SinglePort = 443;
  const hOBJECT storage = made_.Storage();
  ASSERT_NE(storage, nullptr);

  const cSerializable* stored = &app;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(g_QuindleRoot->StoreSerializable(stored, quindle::kAnyClass, storage, "trusted"), kOk);
    // The loaded object is put into a cell of made_, which TearDown releases, so the test itself
    // frees nothing.
    cSerializable*& loaded = made_.Cell();
    ASSERT_EQ(g_QuindleRoot->LoadSerializable(&loaded, storage, "trusted", cBLTrustedApp::kSerId), kOk);
    ASSERT_NE(loaded, nullptr);
    const auto& back = *static_cast<const cBLTrustedApp*>(loaded);
    EXPECT_EQ(V4Addresses(back), (std::vector<tDWORD>{k10_0_0_1}));
    EXPECT_EQ(PortsOf(back), (std::vector<std::uint16_t>{443}));
    EXPECT_EQ(back.SingleAddress, k10_0_0_1);
    EXPECT_EQ(back.SinglePort, 443);
    EXPECT_EQ(back.Trusted3.ToStdString(), u"C:\\Program Files\\app.exe");
    stored = loaded;
  }

  // An entry's children are loaded with their own single addresses taken.
  cBLTrustedAppForUI entry;
  cBLTrustedAppForUI child;
  child.SingleAddress = 0x7F000001u;
  entry.Children.AddCopy(child);
  ASSERT_EQ(g_QuindleRoot->StoreSerializable(&entry, quindle::kAnyClass, storage, "entry"), kOk);
  cSerializable*& loaded = made_.Cell();
  ASSERT_EQ(g_QuindleRoot->LoadSerializable(&loaded, storage, "entry", cBLTrustedAppForUI::kSerId), kOk);
  const auto& back = *static_cast<const cBLTrustedAppForUI*>(loaded);
  EXPECT_TRUE(back.Addresses.IsEmpty());
  ASSERT_EQ(back.Children.Count(), 1u);
  EXPECT_EQ(V4Addresses(back.Children[0]), (std::vector<tDWORD>{0x7F000001u}));
}

// The port number also shifts the address, so each entry can be told from the others by either
// value: port 4 goes with 0x0A000005, which is 10.0.0.5. UIText is set separately because building
// an entry from an application leaves it empty.
cBLTrustedAppForUI Entry(const char16_t* path, tDWORD port) {
  cBLTrustedApp app;
  app.Trusted3 = path;
  app.Ports.AddCopy(static_cast<std::uint16_t>(port));
  app.Addresses.AddCopy(Restorable(k10_0_0_1 + port));
  cBLTrustedAppForUI entry(app);
  entry.UIText = path;
  return entry;
}

// A group entry, two children, the second with one child of its own.
cBLTrustedAppForUI TwoLevels() {
  cBLTrustedAppForUI top = Entry(u"top", 1);
  top.UIValue = 1;
  top.Children.AddCopy(Entry(u"first", 2));
  // AddCopy returns the stored element, or null if it failed. The child has to be added through
  // that pointer, as the vector holds a copy of its own, and the pointer is used at once, before a
  // further add could move the elements.
  cBLTrustedAppForUI* const second = top.Children.AddCopy(Entry(u"second", 3));
  if (second != nullptr) second->Children.AddCopy(Entry(u"below second", 4));
  return top;
}

void ExpectTwoLevels(const cBLTrustedAppForUI& top) {
  EXPECT_EQ(top.UIValue, 1u);
  EXPECT_EQ(top.UIText.ToStdString(), u"top");
  // The count is asserted before the children are indexed. A failed ASSERT leaves just this
  // helper, and the calling test goes on.
  ASSERT_EQ(top.Children.Count(), 2u);
  EXPECT_EQ(top.Children[0].Trusted3.ToStdString(), u"first");
  EXPECT_TRUE(top.Children[0].Children.IsEmpty());
  const cBLTrustedAppForUI& second = top.Children[1];
  EXPECT_EQ(second.UIText.ToStdString(), u"second");
  EXPECT_EQ(PortsOf(second), (std::vector<std::uint16_t>{3}));
  ASSERT_EQ(second.Children.Count(), 1u);
  EXPECT_EQ(second.Children[0].Trusted3.ToStdString(), u"below second");
  EXPECT_EQ(V4Addresses(second.Children[0]), (std::vector<tDWORD>{k10_0_0_1 + 4}));
}

TEST_F(TrustedAppsTest, EntryFromAnApplicationStartsWithoutChildren) {
  cBLTrustedApp app;
  app.Trusted1 = 0;
  app.Trusted3 = u"app.exe";
  app.SinglePort = 25;
  app.Ports.AddCopy(std::uint16_t{25});
  app.Trusted12 = u"comment";
  const cBLTrustedAppForUI entry(app);
  EXPECT_EQ(entry.Trusted1, 0u);
  EXPECT_EQ(entry.Trusted3.ToStdString(), u"app.exe");
  EXPECT_EQ(entry.SinglePort, 25);
  EXPECT_EQ(PortsOf(entry), (std::vector<std::uint16_t>{25}));
  EXPECT_EQ(entry.Trusted12.ToStdString(), u"comment");
  EXPECT_EQ(entry.UIValue, 0u);
  EXPECT_TRUE(entry.UIText.IsEmpty());
  EXPECT_TRUE(entry.Children.IsEmpty());
}

TEST_F(TrustedAppsTest, ApplicationAssignedToAnEntryKeepsItsChildren) {
  cBLTrustedApp app;
  app.Trusted3 = u"assigned.exe";
  app.Addresses.AddCopy(cIP(0x0A0A0A0Au));
  cBLTrustedAppForUI target = TwoLevels();
  // With the second argument false, a source of the base class is accepted and its part alone is
  // replaced. Replaced means not merged: the application has no ports, so the target's port 1 is
  // gone afterwards, while UIText, UIValue and Children are untouched.
  EXPECT_EQ(target.Assign(&app, false, false), kOk);
  EXPECT_EQ(target.Trusted3.ToStdString(), u"assigned.exe");
  EXPECT_EQ(V4Addresses(target), (std::vector<tDWORD>{0x0A0A0A0Au}));
  EXPECT_TRUE(target.Ports.IsEmpty());
  EXPECT_EQ(target.UIText.ToStdString(), u"top");
  EXPECT_EQ(target.UIValue, 1u);
  ASSERT_EQ(target.Children.Count(), 2u);
  EXPECT_EQ(target.Children[1].Children.Count(), 1u);

  // With the second argument true the classes must be the same, so the source accepted above is
  // now refused.
  EXPECT_EQ(target.Assign(&app, true, false), quindle::kErrTypeMismatch);
  const cModuleInfoSignature unrelated;
  // A class that shares no such part is refused even without the strict flag, with a different
  // error code.
  EXPECT_EQ(target.Assign(&unrelated, false, false), kErrBadType);
  EXPECT_EQ(target.Trusted3.ToStdString(), u"assigned.exe");
}

// Copies build both levels of children, each its own; a destroyed copy gives all back.
TEST_F(TrustedAppsTest, TwoLevelsOfChildrenCopy) {
  const cBLTrustedAppForUI source = TwoLevels();
  // The count is taken once the source is complete. The copies live in the inner block, so the
  // same count after it shows that their destructors gave back both levels of children.
  const std::size_t holding = LiveBlocks();
  {
    const cBLTrustedAppForUI copy(source);
    ExpectTwoLevels(copy);
    // Different buffers at the deepest level show that the texts were duplicated and not shared
    // between the two trees.
    EXPECT_NE(copy.Children[1].Children[0].Trusted3.buffer, source.Children[1].Children[0].Trusted3.buffer);
    cBLTrustedAppForUI assigned;
    // The target starts with a child of its own, so the check also shows that assignment drops old
    // children instead of adding to them.
    assigned.Children.AddCopy(Entry(u"replaced", 9));
    EXPECT_EQ(assigned.Assign(&source, true, false), kOk);
    ExpectTwoLevels(assigned);
    cBLTrustedAppForUI longer = TwoLevels();
    // Now there are three children, the third with two levels below it, so the assignment has to
    // shrink the vector and free a whole subtree.
    longer.Children.AddCopy(source);
    longer = source;
    ExpectTwoLevels(longer);
  }
  EXPECT_EQ(LiveBlocks(), holding);
}

TEST_F(TrustedAppsTest, ModuleRecordsTakeTheirSharedPart) {
  cFileHashMD5 hash;
  // The bytes run from 1 to 16, all different, so a shifted or partly copied hash would not
  // compare equal.
  for (std::size_t i = 0; i < hash.Hash.size(); ++i) hash.Hash[i] = static_cast<std::uint8_t>(i + 1);

  cModuleInfoQNSRL reputation;
  reputation.Reputation1 = u"kept";
  reputation.Record.AddCopy(std::uint8_t{9});
  // The hash record is the shared part here: its bytes are taken, while the text and the record
  // bytes set above stay.
  EXPECT_EQ(reputation.Assign(&hash, false, false), kOk);
  EXPECT_EQ(reputation.Hash, hash.Hash);
  EXPECT_EQ(reputation.Reputation1.ToStdString(), u"kept");
  EXPECT_EQ(reputation.Record.Count(), 1u);
  EXPECT_EQ(reputation.Assign(&hash, true, false), quindle::kErrTypeMismatch);

  cModuleInfoQNSRLEx extended;
  extended.Hips.FileDescription.Text1 = u"hips part";
  extended.Hips.Categories.Categories.AddCopy(std::uint8_t{4});
  EXPECT_EQ(extended.Assign(&hash, false, false), kOk);
  EXPECT_EQ(extended.Hash, hash.Hash);
  // Zero differs from the failure code that a new record starts with, so the check on
  // extended.Result fails unless the assignment really copied the field.
  reputation.Result = 0;
  // The source is now the larger shared part, so Reputation1 and Result come along with the hash.
  // What the extended record adds in Hips must survive both assignments.
  EXPECT_EQ(extended.Assign(&reputation, false, false), kOk);
  EXPECT_EQ(extended.Reputation1.ToStdString(), u"kept");
  EXPECT_EQ(extended.Result, 0);
  EXPECT_EQ(extended.Hips.FileDescription.Text1.ToStdString(), u"hips part");
  EXPECT_EQ(extended.Hips.Categories.Categories.Count(), 1u);

  cModuleInfo module;
  module.FileName = u"module.dll";
  cModuleInfoByAppId byAppId;
  byAppId.AppId1 = 7;
  EXPECT_EQ(byAppId.Assign(&module, false, false), kOk);
  EXPECT_EQ(byAppId.FileName.ToStdString(), u"module.dll");
  EXPECT_EQ(byAppId.AppId1, 7u);
  // This record shares a part with cModuleInfo but none with the hash record, hence a bad type
  // although the strict flag is off.
  EXPECT_EQ(byAppId.Assign(&hash, false, false), kErrBadType);
}

TEST_F(TrustedAppsTest, ThroughTheRoot) {
  cBLTrustedApp app;
  app.Trusted3 = u"app.exe";
  app.Addresses.AddCopy(Restorable(k10_0_0_1));
  app.Ports.AddCopy(std::uint16_t{443});
  const cBLTrustedAppForUI entry = TwoLevels();
  cFileHashMD5 hash;
  hash.Hash[0] = 1;
  cModuleInfoQNSRL reputation;
  reputation.Record.AddCopy(std::uint8_t{5});
  reputation.Reputation2 = u"list";
  cModuleInfoQNSRLEx extended;
  extended.Hips.ExtendedRules.Rules.AddCopy(HipsExRuleItem());
  extended.Hips.FileDescription.Text2 = u"description";
  cModuleInfoSignature signature;
  // The last of the eight bytes is set, so a round trip that stopped short of the whole array
  // would show.
  signature.Signature2[7] = 8;
  signature.Signature4 = u"signer";
  cModuleInfoByAppId byAppId;
  byAppId.AppId2 = 2;
  byAppId.FilePath = u"C:\\path";
  cFileExecuteInfo execution;
  execution.Execution[0] = 1;
  cSecurityRating rating;
  rating.Reputation.Hips.Categories.Categories.AddCopy(std::uint8_t{1});
  rating.Detection.Detect1 = u"detected";
  rating.Signature.Signature3 = u"signature";
  rating.Module.FileName = u"rated.exe";
  rating.Rating6 = 60;
  cSecurityRatingExecutedRuleInfo rule;
  rule.Rule3 = 3;
  rating.ExecutedRules.AddCopy(rule);
  rating.ExecutedRules.AddCopy(rule);

  // The objects are passed as pointers to the base, so each round trip has to find the class from
  // the object itself. Fields that differ from their defaults make a value lost on the way
  // visible.
  for (const cSerializable* source : std::initializer_list<const cSerializable*>{
           &app, &entry, &hash, &reputation, &extended, &signature, &byAppId, &execution, &rating, &rule}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test
