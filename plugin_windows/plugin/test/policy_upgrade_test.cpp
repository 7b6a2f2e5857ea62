// The 5.1 policy upgrade driver around its engine, and the role-based read-only check of the
// "IntegrityMonitor" settings.

#include <plugin/admin_ui.h>
#include <plugin/policy_upgrade.h>
#include <plugin/profile_adm.h>

#include "notify_fixture.h"

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

constexpr tERROR kErrNoEngine = static_cast<tERROR>(0x80000043u);

// What the engine double was handed, for one test.
struct EngineRecord {
  int builds = 0;
  int runs = 0;
  // An input, unlike its neighbours: a test sets it before the upgrade to choose what
  // BuildDestination answers.
  tERROR buildResult = quindle::kOk;
  std::vector<std::u16string> sections;
  std::vector<bool> mandatory;
};
// Global because the factory is a plain function without state and hands the engine away as a
// unique_ptr, so a test has no pointer to ask afterwards.
EngineRecord g_record;

class RecordingEngine final : public IPolicyUpgradeEngine {
 public:
  tERROR BuildDestination(CProfileAdm&) override {
    ++g_record.builds;
    return g_record.buildResult;
  }
  void AppendSection(const char16_t* name, QNPAR::Value* value, QNPAR::Value* mandatory, QNPAR::Params* section) override {
    EXPECT_EQ(value->GetType(), QNPAR::Value::PARAMS_T);
    EXPECT_NE(section, nullptr);
    g_record.sections.emplace_back(name);
    // Keeps only whether a mandatory entry was handed over, not its value: an entry holding false
    // is still recorded as true.
    g_record.mandatory.push_back(mandatory != nullptr);
  }
  tERROR Run() override {
    ++g_record.runs;
    return quindle::kOk;
  }
};

std::unique_ptr<IPolicyUpgradeEngine> MakeRecordingEngine() { return std::make_unique<RecordingEngine>(); }
// Stands for a factory that cannot supply an engine; the upgrade is then expected to end with
// kErrNoEngine.
std::unique_ptr<IPolicyUpgradeEngine> MakeNoEngine() { return nullptr; }

class PolicyUpgradeTest : public NotifyTest {
 protected:
  void SetUp() override {
    NotifyTest::SetUp();
    g_record = EngineRecord();
    SetPolicyUpgradeEngineFactoryForTesting(&MakeRecordingEngine);
  }
  void TearDown() override {
    // A null factory selects the library's own engine again, so the double does not outlive its
    // test.
    SetPolicyUpgradeEngineFactoryForTesting(nullptr);
    // The store goes back through g_QuindleRoot, so it is freed before the base fixture takes its
    // set-up down.
    if (store_ != nullptr) Free(store_);
    NotifyTest::TearDown();
  }

  // A 5.1 section in the template storage: {"QNPRSS_Val": value, "QNPRSS_Mnd": false when asked}.
  void PutOldSection(const char16_t* name, QNPAR::Value* value, bool withMandatory = true) {
    Ref<QNPAR::Params> section;
    QNPAR_CreateParams(section.put());
    // A null value leaves the entry out altogether, which gives a section the driver has to skip.
    if (value != nullptr) section->AddValue(u"QNPRSS_Val", value);
    if (withMandatory) {
      Ref<QNPAR::BoolValue> mandatory;
      QNPAR::CreateValue(false, mandatory.put());
      section->AddValue(u"QNPRSS_Mnd", mandatory.get());
    }
    PutOld(name, section.get());
  }
  void PutOld(const char16_t* name, QNPAR::Params* section) {
    set_.Storage(u"TEMPL_POLICY_SETTINGS")->PutKey({u"DRUMO", u"5.1.0.0", name}, section);
  }
  // An empty container is enough: the engine double checks the value's type and never looks
  // inside.
  static Ref<QNPAR::Value> Container() {
    Ref<QNPAR::Params> params;
    QNPAR_CreateParams(params.put());
    Ref<QNPAR::ParamsValue> value;
    QNPAR::CreateValue(params.get(), value.put());
    return Ref<QNPAR::Value>(value.get());
  }
  static Ref<QNPAR::Value> Number() {
    Ref<QNPAR::IntValue> value;
    QNPAR::CreateValue(5, value.put());
    return Ref<QNPAR::Value>(value.get());
  }
  // The 5.1 policy's tasks section and a notification section as the defaults write it.
  void PutStoredPolicy() {
    PutOldSection(u"QNPRSS_TASKS_POLICY", Container().get());
    helper_.NotifySettingsMerge();
    Ref<QNPAR::Params> notifications;
    notifications.attach(helper_.BuildPolicySection());
    PutOld(kNotificationSection, notifications.get());
  }
  // The store is kept in store_ for TearDown to free. A test that loads in a loop must free it and
  // null the pointer each round, or the earlier store is lost.
  CProfileAdm& Loaded(tDWORD kind) {
    store_ = NewStore(u"Product");
    EXPECT_TRUE(store_->Load(kind, &set_));
    return *store_;
  }
  // The result of ReadSS is dropped on purpose of the callers: a section that is not there shows
  // as a null reference.
  Ref<QNPAR::Params> StoredNotifications() {
    Ref<QNPAR::Params> stored;
    CProfileAdm::ReadSS(set_.Storage(u"POLICY_SETTINGS"), CProfileAdm::kProduct, CProfileAdm::kVersion,
                        kNotificationSection, stored.put());
    return stored;
  }

  CProfileAdm* store_ = nullptr;
};

TEST_F(PolicyUpgradeTest, WithoutAStoredPolicyNothingChanges) {
  struct Case {
    const char* what;
    const char16_t* absent;
    bool oldSections;
    tERROR expected;
    const char* trace;
  };
  const Case cases[] = {
      {"no template storage", u"TEMPL_POLICY_SETTINGS", true, uvo::eNotInitialized,
       "UPGR\t(Policy) TEMPLATE_POLICY storage is NULL"},
      {"no 5.1 tasks section", nullptr, false, uvo::eNotSupported, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_.absent.clear();
    // Only GetInterface honours this set; Storage still reaches the memory storage. The first case
    // therefore holds a complete 5.1 policy and fails solely because the store cannot obtain the
    // storage.
    if (c.absent != nullptr) set_.absent.insert(c.absent);
    set_.Storage(u"TEMPL_POLICY_SETTINGS")->ClearKeys();
    // Old sections beside the missing tasks section are not looked at.
    PutOldSection(u"Hips", Container().get());
    if (c.oldSections) PutStoredPolicy();
    CProfileAdm& store = Loaded(0);
    EXPECT_EQ(store.UpgradePolicy(), c.expected);
    // Both cases must end before an engine is asked to build its destination.
    EXPECT_EQ(g_record.builds, 0);
    EXPECT_EQ(StoredNotifications(), nullptr);
    if (c.trace != nullptr) {
      EXPECT_TRUE(Traced(c.trace));
    }
    Free(store_);
    // Without the reset TearDown would free the last store a second time.
    store_ = nullptr;
  }
}

TEST_F(PolicyUpgradeTest, StoredPolicyAnswersByTheLibraryError) {
  CProfileAdm& store = Loaded(0);
  EXPECT_EQ(store.HasStoredPolicy51(), uvo::eNotFound);
  // Stored after the load, and still found: the question reads the storage when asked, not what
  // Load saw.
  PutStoredPolicy();
  EXPECT_EQ(store.HasStoredPolicy51(), quindle::kOk);
  // A read that fails must stay distinct from a missing section: library error 1183 comes back as
  // 0x80000040, not as eNotFound.
  set_.Storage(u"TEMPL_POLICY_SETTINGS")->FailNextCall("ReadSection", 1183);
  EXPECT_EQ(store.HasStoredPolicy51(), static_cast<tERROR>(0x80000040u));
}

TEST_F(PolicyUpgradeTest, EngineReceivesTheOldSectionsInOrderAndRunsOnce) {
  PutStoredPolicy();
  PutOldSection(u"Product", Container().get(), false);
  PutOldSection(u"Hips", Container().get());
  PutOldSection(u"Corvane", Number().get());  // no container: skipped
  PutOldSection(u"NetWatch", nullptr);        // no value: skipped
  // Has a proper container, yet is missing from the expected list, as is the notification section:
  // a container alone does not get a section to the engine.
  PutOldSection(u"Unknown", Container().get());
  CProfileAdm& store = Loaded(0);

  EXPECT_EQ(store.UpgradePolicy(), quindle::kOk);
  EXPECT_EQ(g_record.builds, 1);
  EXPECT_EQ(g_record.runs, 1);
  // The order differs from the one stored above, where the tasks section came first and Hips after
  // Product.
  EXPECT_EQ(g_record.sections, (std::vector<std::u16string>{u"Hips", u"Product", u"QNPRSS_TASKS_POLICY"}));
  EXPECT_EQ(g_record.mandatory, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(Traced("UPGR\t(Policy) Upgrade 5.1 to 5.2"));

  // The notification section gained the new events and went into the group policy storage.
  const Ref<QNPAR::Params> stored = StoredNotifications();
  ASSERT_NE(stored, nullptr);
  const std::vector<std::u16string> information = EntryNames(stored.get(), u"INF");
  ASSERT_FALSE(information.empty());
  EXPECT_EQ(information.back(), u"000000fd");
}

TEST_F(PolicyUpgradeTest, FailingStepsEndTheDriverWithTheirCode) {
  struct Case {
    const char* what;
    PolicyUpgradeEngineFactory factory;
    tERROR buildResult;
    bool notifications;
    tDWORD kind;
    tERROR expected;
    int runs;
    const char* trace;
  };
  // The run count tells where the driver stopped: 0 when it ended before the engine ran, 1 when
  // the trouble came with the notifications afterwards.
  const Case cases[] = {
      {"no engine", &MakeNoEngine, quindle::kOk, true, 0, kErrNoEngine, 0,
       "UPGR\t(Policy) Failed to load default settings"},
      {"destination refused", &MakeRecordingEngine, static_cast<tERROR>(0x80000041u), true, 0,
       static_cast<tERROR>(0x80000041u), 0, "UPGR\t(Policy) Failed to load default settings"},
      {"no notification section", &MakeRecordingEngine, quindle::kOk, false, 0, uvo::eNotFound, 1,
       "UPGR\t(Policy). Failed to load QNEVP_NF_SECTION"},
      // Policy defaults have no group policy storage: the notifications fail, the upgrade does not.
      {"notifications not stored", &MakeRecordingEngine, quindle::kOk, true, 13, quindle::kOk, 1,
       "UPGR\t(Notifications) Failed to upgrade"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_record = EngineRecord();
    // Must follow the reset above, which puts the result back to kOk.
    g_record.buildResult = c.buildResult;
    SetPolicyUpgradeEngineFactoryForTesting(c.factory);
    set_.Storage(u"TEMPL_POLICY_SETTINGS")->ClearKeys();
    if (c.notifications) {
      PutStoredPolicy();
    } else {
      // The tasks section alone gets the driver past its check for a 5.1 policy, so only the
      // notification section is missing.
      PutOldSection(u"QNPRSS_TASKS_POLICY", Container().get());
    }
    CProfileAdm& store = Loaded(c.kind);
    EXPECT_EQ(store.UpgradePolicy(), c.expected);
    EXPECT_EQ(g_record.runs, c.runs);
    EXPECT_TRUE(Traced(c.trace));
    Free(store_);
    store_ = nullptr;
  }
}

TEST_F(PolicyUpgradeTest, LibraryEngineRunsTheRuleTable) {
  // Undoes the factory installed by SetUp; the rule traces below can then come only from the
  // library's engine.
  SetPolicyUpgradeEngineFactoryForTesting(nullptr);
  PutStoredPolicy();
  CProfileAdm& store = Loaded(0);
  AddStore(store, u"Hips");
  EXPECT_EQ(store.UpgradePolicy(), quindle::kOk);
  EXPECT_TRUE(Traced("UPGR\tRule 000"));
  EXPECT_TRUE(Traced("UPGR\tRule 112"));
  EXPECT_NE(StoredNotifications(), nullptr);
}

TEST_F(PolicyUpgradeTest, IntegrityMonitorReadOnlyFieldsByRole) {
  // Without the console's enumerator the check cannot be asked.
  store_ = NewStore(u"Product");
  EXPECT_THROW(store_->HasIntegrityMonitorReadOnlyField(u"Settings.Field"), uvo::CheckResultFailedException);

  // A store whose helper was never made answers false without asking the console.
  EXPECT_FALSE(store_->Load(7, &set_));
  // Load asks the console for interfaces too. Clearing the list here leaves only what the check
  // itself asks.
  set_.asked.clear();
  EXPECT_FALSE(store_->HasIntegrityMonitorReadOnlyField(u"Settings.Field"));
  EXPECT_TRUE(set_.asked.empty());
  // This note goes to the framework tracer, which Traced does not search; it reads the root's
  // trace lines.
  const std::vector<std::string> notes = tracer_.Texts();
  EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                         [](const std::string& line) {
                           return line.find("RBAC wasn't initialized, functionality disabled") != std::string::npos;
                         }),
            notes.end());
  Free(store_);

  // With a helper the console's read-only nodes of the section decide.
  store_ = NewStore(u"Product");
  AddStore(*store_, u"IntegrityMonitor");
  ASSERT_TRUE(store_->Load(0, &set_));
  set_.rbac->SetSettingsNodes(u"IntegrityMonitor", {u"Settings.Field"});
  // The check finds the section's profile through this global product tree, so it has to point at
  // the loaded store.
  g_ProductProfile = store_;
  EXPECT_TRUE(store_->HasIntegrityMonitorReadOnlyField(u"Settings.Field"));
  EXPECT_FALSE(store_->HasIntegrityMonitorReadOnlyField(u"Settings.Other"));
  // A product tree without the profile is a failed check.
  store_->EraseChildByName(u"IntegrityMonitor");
  EXPECT_THROW(store_->HasIntegrityMonitorReadOnlyField(u"Settings.Field"), uvo::CheckFailedException);
  // Also keeps the global from pointing at the store once TearDown has freed it.
  g_ProductProfile = nullptr;
  EXPECT_THROW(store_->HasIntegrityMonitorReadOnlyField(u"Settings.Field"), uvo::CheckFailedException);
}

}  // namespace
}  // namespace plugin::test
