// The profile store's binding, copies, section reads and writes, debug copy and shared holder, and
// the tree fixes of its sections that need no conversion.
#include <tgbgui/base_gui_calls.h>

#include <plugin/default_policy.h>
#include <plugin/network_lists_helper.h>
#include <plugin/profile_adm.h>

#include <product/common/scan_settings.h>

#include <pal/test_hooks.h>

#include "profile_adm_fixture.h"

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/plugin.h>
#include "support/temp_directory.h"

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

using quindle::kOk;

// The reference count an object has besides the probe's own.
unsigned long References(QNSTD::QNBase* object) {
  // Release answers the count that remains once the probe's AddRef is undone, so the object ends
  // with the count it had. Taking a reference first keeps an otherwise unheld object alive while
  // it is probed.
  object->AddRef();
  return object->Release();
}

TEST_F(ProfileAdmTest, LoadTakesTheStoragesOfItsKind) {
  // One row binds a fresh store to a kind with at most one storage missing. The last four flags
  // say which storages the store holds afterwards, also when the load fails.
  struct Case {
    tDWORD kind;
    const char16_t* absent;
    bool loads;
    bool group, defaults, local, task;
  };
  // Kind 13 takes POLICY_SETTINGS as the policy defaults where 0, 1, 2 and 7 take it as the group
  // policy. A failed load keeps what it took before the failure: kind 1 without LOCAL_SETTINGS
  // answers false but still holds the group policy. Kind 7 is unknown and fails with every storage
  // present, again after the group policy was taken.
  const Case cases[] = {
      {0, nullptr, true, true, false, false, false},
      {0, u"POLICY_SETTINGS", false, false, false, false, false},
      {1, nullptr, true, true, false, true, false},
      {1, u"LOCAL_SETTINGS", false, true, false, false, false},
      {2, nullptr, true, true, false, false, true},
      {2, u"TASK_PARAMS", false, true, false, false, false},
      {13, nullptr, true, false, true, false, false},
      {13, u"POLICY_SETTINGS", false, false, false, false, false},
      // The template storage is optional.
      {0, u"TEMPL_POLICY_SETTINGS", true, true, false, false, false},
      {7, nullptr, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    // The fixture's storage set serves all rows, so a name left from the row before would make the
    // next load fail.
    set_.absent.clear();
    if (c.absent != nullptr) set_.absent.insert(c.absent);
    CProfileAdm* const store = NewStore(u"Product");
    EXPECT_EQ(store->Load(c.kind, &set_), c.loads);
    // The kind is recorded even when the load fails, so Kind alone does not tell that a store is
    // bound.
    EXPECT_EQ(store->Kind(), c.kind);
    EXPECT_EQ(store->GroupPolicyStorage() != nullptr, c.group);
    EXPECT_EQ(store->PolicyDefaultsStorage() != nullptr, c.defaults);
    EXPECT_EQ(store->LocalSettingsStorage() != nullptr, c.local);
    EXPECT_EQ(store->TaskParams() != nullptr, c.task);
    const bool templateAbsent = c.absent != nullptr && std::u16string(c.absent) == u"TEMPL_POLICY_SETTINGS";
    EXPECT_EQ(store->TemplatePolicyStorage() != nullptr, !templateAbsent);
    // Only a bound store asks for its role-based access.
    EXPECT_EQ(store->Rbac() != nullptr, c.loads);
    Free(store);
  }
}

// Kind 0 and kind 13 bind the same storage object in different roles, so its reference count shows
// whether a second Load lets go of the first binding.
TEST_F(ProfileAdmTest, ASecondLoadReleasesTheFirstStorages) {
  mostrel::MemorySettingsStorage* const policy = set_.Storage(u"POLICY_SETTINGS");
  // The baseline holds the references that exist before any store is bound; the later counts are
  // compared with it, not with a fixed number.
  const unsigned long before = References(policy);
  CProfileAdm* const store = NewStore(u"Product");
  ASSERT_TRUE(store->Load(0, &set_));
  EXPECT_EQ(References(policy), before + 1);
  // The second binding takes the defaults storage instead, and lets the first go.
  ASSERT_TRUE(store->Load(13, &set_));
  EXPECT_EQ(store->GroupPolicyStorage(), nullptr);
  EXPECT_EQ(store->PolicyDefaultsStorage(), policy);
  // Still one above the baseline: had the second load kept the group policy pointer as well, the
  // count would be before + 2.
  EXPECT_EQ(References(policy), before + 1);
  Free(store);
  EXPECT_EQ(References(policy), before);
}

// A missing settings storage makes Load answer false, but a missing RBAC_CTRL raises an exception,
// so a caller that only tests the result does not cover this case. The store remains the caller's
// to free after the throw.
TEST_F(ProfileAdmTest, LoadWithoutTheRoleBasedAccessThrows) {
  set_.absent.insert(u"RBAC_CTRL");
  CProfileAdm* const store = NewStore(u"Product");
  EXPECT_THROW(store->Load(0, &set_), uvo::CheckResultFailedException);
  Free(store);
}

// A copy of the product's tree, bound to no console, asks no role-based access.
TEST_F(ProfileAdmTest, CopyOfAnUnboundTreeHasNoHelper) {
  CProfileAdm* const product = NewStore(u"Product");
  AddStore(*product, u"Protection");
  CProfileAdm copy;
  ASSERT_NO_THROW(copy.Initialize(*product));
  EXPECT_EQ(copy.Rbac(), nullptr);
  ASSERT_NE(copy.FindProfileAdm(u"Protection"), nullptr);
  EXPECT_EQ(copy.FindProfileAdm(u"Protection")->Rbac(), nullptr);
  Free(product);
}

// Load is called on the root alone and must reach the child and the grandchild. The storages are
// shared by pointer, while the role-based access helper of a child is a different object from the
// root's.
TEST_F(ProfileAdmTest, EveryNodeOfATreeCarriesTheBindingAndItsOwnHelper) {
  CProfileAdm* const product = NewStore(u"Product");
  CProfileAdm* const protection = AddStore(*product, u"Protection");
  CProfileAdm* const scan = AddStore(*protection, u"File_Monitoring", u"oas");
  ASSERT_TRUE(product->Load(1, &set_));
  for (CProfileAdm* node : {protection, scan}) {
    EXPECT_EQ(node->Kind(), 1u);
    EXPECT_EQ(node->LocalSettingsStorage(), set_.Storage(u"LOCAL_SETTINGS"));
    EXPECT_NE(node->Rbac(), nullptr);
    EXPECT_NE(node->Rbac(), product->Rbac());
  }
  // A copy shares the console's objects and rebuilds the tree with stores.
  cSerializable* copied = nullptr;
  ASSERT_EQ(g_QuindleRoot->CopySerializable(&copied, product), kOk);
  auto* const copy = static_cast<CProfileAdm*>(copied);
  ASSERT_EQ(copy->ChildCount(), 1u);
  // The name differs in case from File_Monitoring, and the profile is a grandchild of the copy,
  // below Protection. The lookup therefore has to ignore case and go deeper than the direct
  // children.
  CProfileAdm* const copiedScan = copy->FindChildProfile(u"file_monitoring", false, true);
  ASSERT_NE(copiedScan, nullptr);
  EXPECT_EQ(copiedScan->LocalSettingsStorage(), set_.Storage(u"LOCAL_SETTINGS"));
  EXPECT_EQ(copiedScan->Kind(), 1u);
  // The copied node has a helper of its own, unlike the local settings storage, which is the same
  // object in both trees.
  EXPECT_NE(copiedScan->Rbac(), scan->Rbac());
  Free(copy);
  Free(product);
}

// The two successful calls differ only in the last argument. With true the target stays unbound,
// with false it also takes the source's task parameters.
TEST_F(ProfileAdmTest, AssignmentTakesStoresAndRefusesOthersWhenStrict) {
  CProfileAdm* const source = NewStore(u"Source");
  ASSERT_TRUE(source->Load(2, &set_));
  CProfileAdm* const target = NewStore(u"Target");
  EXPECT_EQ(target->Assign(source, true, true), kOk);
  EXPECT_EQ(target->TaskParams(), nullptr);
  EXPECT_EQ(target->Assign(source, true, false), kOk);
  EXPECT_EQ(target->TaskParams(), set_.taskParams.get());
  EXPECT_TRUE(target->NameIs(u"Source"));
  cProfileEx plain;
  // A profile that is no store is refused with an error code, even though the same arguments
  // succeeded with a store as the source.
  EXPECT_EQ(target->Assign(&plain, true, false), static_cast<tERROR>(0x800000C0u));
  Free(target);
  Free(source);
}

TEST_F(ProfileAdmTest, TaskTypesMapExactly) {
  struct Case {
    const char16_t* type;
    const char16_t* name;
  };
  // The type is matched with its case: "updater" gives a name, "Updater" gives null. Empty and
  // null input also give null and must not crash.
  const Case cases[] = {{u"ods", u"Group_Scan"},
                        {u"updater", u"Updater"},
                        {u"Updater", nullptr},
                        {u"rollback", u"Rollback"},
                        {u"retran", u"Retranslation"},
                        {u"inventory", u"Inventory_Scan"},
                        {u"modifyinst", u"ModifyInstallation"},
                        {u"", nullptr},
                        {nullptr, nullptr}};
  for (const Case& c : cases) {
    const char16_t* const name = CProfileAdm::GetTaskTypeName(c.type);
    // A std::u16string must not be built from a null pointer, so both sides turn null into
    // "(none)" before they are compared.
    EXPECT_EQ(name == nullptr ? std::u16string(u"(none)") : std::u16string(name),
              c.name == nullptr ? std::u16string(u"(none)") : std::u16string(c.name));
  }
  CProfileAdm* const product = NewStore(u"Product");
  AddStore(*product, u"Updater", u"updater");
  cWString display;
  // Profile names, unlike task types, are matched without regard to case: "UPDATER" finds
  // "Updater" here, and "updater" erases it below.
  product->FindChildProfile(u"UPDATER", false, false)->GetTaskDisplayName(display);
  EXPECT_TRUE(display.Equals(u"Updater"));
  EXPECT_EQ(product->FindProfileByTaskType(u"updater"), product->FindChildProfile(u"Updater", false, false));
  product->EraseChildByName(u"updater");
  EXPECT_EQ(product->ChildCount(), 0u);
  Free(product);
}

TEST_F(ProfileAdmTest, QueryInterfaceWithoutEnumeratorAnswersZero) {
  CProfileAdm store;
  // The out pointer starts with a value other than null, so the check below proves that the
  // failing call resets it.
  void* out = &store;
  EXPECT_EQ(store.QueryInterface(u"POLICY_SETTINGS", &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(store.QueryInterface(u"POLICY_SETTINGS", nullptr), 0);
  EXPECT_TRUE(Traced("ADM\tCProfileAdm::QueryInterface. Interfaces enumerator wasn't set up."));
}

// A page's item reaches the store bound to its dialog, and through it the console's interfaces.
TEST_F(ProfileAdmTest, AnItemAsksTheStoreItsFieldsBinderHolds) {
  // FromItem goes from the item to the fields binder of its dialog, from there to the bound store,
  // and then asks that store for the interface. Each stage below supplies one more link, and the
  // trace tells at which link the call stopped.
  hOBJECT module = nullptr;
  ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module), quindle::kOk);
  CRootItem* const gui = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(ornwick::test::AddSection(gui, "s", "dialog d\n  list rows"));
  CItemBase* const dialog = ornwick::test::Build(gui, "s");
  CItemBase* const rows = ornwick::test::FindItem(dialog, "rows");
  ASSERT_NE(rows, nullptr);

  // Any pointer other than null will do; it shows that a failed lookup clears the result.
  void* out = &module;
  EXPECT_EQ(CProfileAdm::FromItem(rows, u"TASK_PARAMS", &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(Traced("ADM\tQueryInterface. Failed to get fields binder from the item."));

  // Now there is a binder, but it holds only a plain profile under the plain profile's class id,
  // so the search for a store fails one link later than before.
  CProfile plain;
  ornwick::test::BindFieldObject(dialog, CProfile::kSerId, &plain);
  EXPECT_EQ(CProfileAdm::FromItem(rows, u"TASK_PARAMS", &out), 0);
  EXPECT_TRUE(Traced("ADM\tQueryInterface. Failed to get CProfileAdm from the fields binder."));

  CProfileAdm* const store = NewStore(u"Product");
  ASSERT_TRUE(store->Load(2, &set_));
  ornwick::test::BindFieldObject(dialog, CProfileAdm::kSerId, store);
  EXPECT_NE(CProfileAdm::FromItem(rows, u"TASK_PARAMS", &out), 0);
  ASSERT_NE(out, nullptr);
  // The interface comes back with a reference that belongs to the caller, so it is released here.
  static_cast<QNPAR::Params*>(out)->Release();

  // Both bindings are taken off before the store is freed and before the plain profile leaves the
  // stack, because the dialog outlives neither check otherwise and would keep pointers to objects
  // that are gone.
  ornwick::test::BindFieldObject(dialog, CProfileAdm::kSerId, nullptr);
  ornwick::test::BindFieldObject(dialog, CProfile::kSerId, nullptr);
  Free(store);
  gui->Destroy();
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module)->Release(0), quindle::kOk);
}

TEST_F(ProfileAdmTest, ReadingASectionThatIsMissing) {
  mostrel::MemorySettingsStorage* const storage = set_.Storage(u"POLICY_SETTINGS");
  Ref<QNPAR::Params> read;
  // A missing section is an ordinary result for the caller, eNotFound with a null container, but
  // it still leaves a trace and one recorded failure.
  EXPECT_EQ(CProfileAdm::ReadSS(storage, u"DRUMO", u"5.2.0.0", u"Nothing", read.put()), uvo::eNotFound);
  EXPECT_EQ(read, nullptr);
  EXPECT_TRUE(Traced("ADM\tCProfileAdm::ReadPolicySection. Section: Nothing, error "));
  ASSERT_EQ(QNERR::GetRecordedFailures().size(), 1u);
  // Another library error is no missing section.
  storage->FailNextCall("ReadSection", 1184);
  // The section is as absent as before, yet the injected error id changes the answer to
  // eUnexpected. Callers can thus take eNotFound to mean that there is nothing stored.
  EXPECT_EQ(CProfileAdm::ReadSS(storage, u"DRUMO", u"5.2.0.0", u"Nothing", read.put()), uvo::eUnexpected);
}

TEST_F(ProfileAdmTest, WritingASectionMakesItsKeysOnce) {
  mostrel::MemorySettingsStorage* const storage = set_.Storage(u"POLICY_SETTINGS");
  const Ref<QNPAR::Params> section = mostrel::test::NewParams();
  section->AddValue(u"Count", mostrel::test::IntOf(3).get());
  // The first round creates the section, the second meets it already there; both must succeed.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(CProfileAdm::SaveSS(storage, u"Product", section.get()), kOk);
  }
  // The keys that exist the second time are no failure and leave no trace.
  EXPECT_TRUE(QNERR::GetRecordedFailures().empty());
  EXPECT_FALSE(Traced("ADM\t"));
  Ref<QNPAR::Params> read;
  // SaveSS takes only the section's name, so this read shows the product and version keys under
  // which it files the section.
  ASSERT_EQ(CProfileAdm::ReadSS(storage, u"DRUMO", u"5.2.0.0", u"Product", read.put()), kOk);
  EXPECT_EQ(mostrel::test::IntAt(read.get(), u"Count"), 3);

  storage->SetReadOnly(true);
  EXPECT_EQ(CProfileAdm::SaveSS(storage, u"Product", section.get()), uvo::eAccessDenied);
  EXPECT_TRUE(Traced("ADM\tCProfileAdm::SavePolicySection. "));
  // The storage must be writable again, or the next save would end in eAccessDenied before showing
  // how an injected write error is mapped.
  storage->SetReadOnly(false);
  storage->FailNextCall("WriteSection", 1125);
  EXPECT_EQ(CProfileAdm::SaveSS(storage, u"Product", section.get()), uvo::eUnexpected);
  // A key that cannot be made reaches the caller as the library's error.
  storage->FailNextCall("CreateSection", 1125);
  const Ref<QNERR::Error> thrown =
      mostrel::test::CaughtError([&] { (void)CProfileAdm::SaveSS(storage, u"Product", section.get()); });
  // The section exists by now, so the save starts with its keys. A failing CreateSection leaves
  // SaveSS as an exception, whereas a failing WriteSection came back as a result code.
  ASSERT_NE(thrown, nullptr);
  EXPECT_EQ(thrown->GetId(), 1125);
}

// A new section is written before its keys are made: a storage that refuses the write keeps no
// empty section, and one that writes only under existing keys gets them made and the write again.
// A section that exists gets its keys made first, as always.
TEST_F(ProfileAdmTest, ANewSectionIsWrittenBeforeItsKeys) {
  mostrel::MemorySettingsStorage* const storage = set_.Storage(u"POLICY_SETTINGS");
  const Ref<QNPAR::Params> section = mostrel::test::NewParams();
  section->AddValue(u"Count", mostrel::test::IntOf(3).get());
  struct Case {
    const char* name;
    bool exists;             // the section holds an empty container before
    const char* failing;     // the storage operation that fails once; null: none
    std::int32_t failure;    // its error id; 1184 with a null operation: the storage is read-only
    tERROR result;           // -1: the library's error is thrown
    bool stored;             // the section holds the container after
    bool keysMade;           // CreateSection was called
  };
  // In the row with missing keys the first write fails with PRSSE_KEY_NOT_FOUND, CreateSection is
  // called, and the repeated write succeeds because the failure is injected only once. In "new,
  // the write failing" the error 1183 is another one, so no keys are made and no section is left
  // behind.
  const Case cases[] = {
      {"new, written", false, nullptr, 0, kOk, true, false},
      {"new, read-only", false, nullptr, QNPRSS::PRSSE_READ_ONLY, uvo::eAccessDenied, false, false},
      {"new, the write failing", false, "WriteSection", 1183, uvo::eUnexpected, false, false},
      {"new, its keys missing", false, "WriteSection", QNPRSS::PRSSE_KEY_NOT_FOUND, kOk, true, true},
      {"there, read-only", true, nullptr, QNPRSS::PRSSE_READ_ONLY, uvo::eAccessDenied, false, true},
      {"there, a key failing", true, "CreateSection", 1183, -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage->SetReadOnly(false);
    storage->ClearKeys();
    if (c.exists) storage->PutKey(mostrel::SectionKey{u"DRUMO", u"5.2.0.0", u"Product"}, nullptr);
    // The calls are cleared after the section is put in place, so that only what SaveSS does is
    // counted.
    storage->ClearCalls();
    if (c.failing != nullptr) storage->FailNextCall(c.failing, c.failure);
    if (c.failing == nullptr && c.failure == QNPRSS::PRSSE_READ_ONLY) storage->SetReadOnly(true);
    const Ref<QNERR::Error> thrown = mostrel::test::CaughtError([&] {
      // When SaveSS throws, this comparison is never reached. The -1 in the table is therefore no
      // result code but a mark that line up with the check for a caught error below.
      EXPECT_EQ(CProfileAdm::SaveSS(storage, u"Product", section.get()), c.result);
    });
    EXPECT_EQ(thrown != nullptr, c.result == -1);
    storage->SetReadOnly(false);
    std::vector<std::u16string> sections;
    Ref<QNPAR::Params> read;
    storage->ForEachKey([&](const mostrel::SectionKey& key, const QNPAR::Params* params) {
      // Keys without a section name stand for the levels above a section and do not count as one.
      if (key.section.empty()) return;
      sections.push_back(key.section);
      if (params != nullptr) params->Duplicate(read.put());
    });
    EXPECT_EQ(sections, c.exists || c.stored ? std::vector<std::u16string>{u"Product"} : std::vector<std::u16string>{});
    // An existing section was put in with a null container, so read stays null unless the save
    // really wrote. That separates a section that is merely there from one that holds Count.
    EXPECT_EQ(read != nullptr && read->DoesExist(u"Count"), c.stored);
    bool keysMade = false;
    for (const mostrel::StorageCall& call : storage->GetCalls()) keysMade = keysMade || call.operation == "CreateSection";
    EXPECT_EQ(keysMade, c.keysMade);
  }
}

// The store was never loaded and has no storage at all. Each read and write must answer
// eNotInitialized instead of using a null pointer.
TEST_F(ProfileAdmTest, StorageMissingForTheKind) {
  CProfileAdm* const store = NewStore(u"Product");
  EXPECT_EQ(store->SaveNotificationSection(set_.taskParams.get()), uvo::eNotInitialized);
  EXPECT_EQ(store->SaveTaskSett(), uvo::eNotInitialized);
  EXPECT_EQ(store->LoadTaskSett(true), uvo::eNotInitialized);
  EXPECT_EQ(store->SaveLocalPolicySett(true), uvo::eNotInitialized);
  EXPECT_EQ(store->LoadGroupPolicySett(nullptr, u"DRUMO", u"5.2.0.0", false, nullptr), uvo::eNotInitialized);
  // An unknown kind reads and writes nothing.
  EXPECT_FALSE(store->Load(7, &set_));
  EXPECT_FALSE(store->GetSettings(true));
  // The failed load still recorded kind 7, so SetSettings rejects the kind itself with
  // eInvalidArgument, not the lack of a storage.
  EXPECT_EQ(store->SetSettings(true), uvo::eInvalidArgument);
  Free(store);
}

TEST_F(ProfileAdmTest, AProfileWithoutThePolicyBitIsSkippedWithItsChildren) {
  CProfileAdm* const product = NewStore(u"Product", nullptr, 0);
  AddStore(*product, u"Protection");
  ASSERT_TRUE(product->Load(0, &set_));
  mostrel::MemorySettingsStorage* const storage = set_.Storage(u"POLICY_SETTINGS");
  // Drops the calls recorded so far, so that the empty list below speaks only of the save and the
  // load.
  storage->ClearCalls();
  // Skipping counts as success: the caller gets kOk although nothing was written, neither for the
  // product nor for Protection below it.
  EXPECT_EQ(product->SaveGroupPolicySett(storage, nullptr), kOk);
  EXPECT_EQ(product->LoadGroupPolicySett(storage, u"DRUMO", u"5.2.0.0", false, nullptr), kOk);
  EXPECT_TRUE(storage->GetCalls().empty());
  Free(product);
}

TEST_F(ProfileAdmTest, TheDebugCopyFollowsEverySaveAndNeedsItsFolder) {
  uvo::test::TempDirectory drive;
  // The debug copy goes to a fixed path on drive C. The mapping sends that drive to the temporary
  // folder, so the test neither needs nor touches the real one.
  pal::test::ScopedDriveMapping mapping('C', drive.Path());
  const std::filesystem::path file = drive.File(".log/.prof/dfpolicy.dat");
  CProfileAdm* const product = NewStore(u"Product", nullptr, 0);
  AddStore(*product, u"Updater", u"updater");
  AddStore(*product, u"Firewall");
  ASSERT_TRUE(product->Load(0, &set_));
  // Without the folder: the save's result, no file.
  EXPECT_EQ(product->SetSettings(true), kOk);
  EXPECT_FALSE(std::filesystem::exists(file));
  // With it, also after a failed save: the copy without the skipped children.
  std::filesystem::create_directories(file.parent_path());
  set_.Storage(u"POLICY_SETTINGS")->SetReadOnly(true);
  // This sets the policy bit that the product was made without. Without it the save would skip the
  // profile and succeed, and the read-only storage would never be met.
  product->Flags = 8;
  EXPECT_LT(product->SetSettings(true), 0);
  ASSERT_TRUE(std::filesystem::exists(file));
  cSerializable* loaded = nullptr;
  ASSERT_EQ(plugin::LoadSerializableFromFile(cWString(u"c:\\.log\\.prof\\dfpolicy.dat"), &loaded), kOk);
  ASSERT_TRUE(loaded->IsBasedOn(CProfileAdm::kSerId));
  auto* const copy = static_cast<CProfileAdm*>(loaded);
  // Of the two children only Firewall is in the file; Updater, which was added with a task type,
  // is left out.
  EXPECT_EQ(copy->ChildCount(), 1u);
  EXPECT_NE(copy->FindChildProfile(u"Firewall", false, false), nullptr);
  Free(loaded);
  Free(product);
}

// Several pages share one holder, so its state decides what a call does: kNew loads, kRead does
// not load again, and a successful save moves it to kWritten.
TEST_F(ProfileAdmTest, TheHolderLoadsOnceForSeveralPages) {
  CProfileAdmHolder holder;
  holder.Name = cWString(u"Product");
  // Saving a holder that has read nothing succeeds and does nothing, so a page may call it without
  // asking for the state first.
  EXPECT_EQ(holder.SaveIfLoaded(), kOk);
  EXPECT_EQ(holder.GetState(), CProfileAdmHolder::kNew);
  set_.absent.insert(u"POLICY_SETTINGS");
  EXPECT_FALSE(holder.LoadOnce(0, &set_));
  // A failed load must not leave the holder in kRead, or the later pages would be told that they
  // have settings which were never read.
  EXPECT_EQ(holder.GetState(), CProfileAdmHolder::kNew);
  set_.absent.clear();
  // The failed attempt asked for storages too; its names are dropped so that the list below
  // belongs to the three page loads.
  set_.asked.clear();
  for (int page = 0; page < 3; ++page) EXPECT_TRUE(holder.LoadOnce(0, &set_));
  EXPECT_EQ(holder.GetState(), CProfileAdmHolder::kRead);
  // One binding: the template, the policy and the role-based access.
  EXPECT_EQ(set_.asked, (std::vector<std::u16string>{u"TEMPL_POLICY_SETTINGS", u"POLICY_SETTINGS", u"RBAC_CTRL"}));
  EXPECT_EQ(holder.SaveIfLoaded(), kOk);
  EXPECT_EQ(holder.GetState(), CProfileAdmHolder::kWritten);
}

// A read that fails leaves in the tree what it took before the failure, here the name of another
// profile from a "Product" section that names it: read again, that tree would read nothing and
// succeed. The holder is new again, so that its user builds the tree anew before the next load,
// which then reads the storage.
TEST_F(ProfileAdmTest, AHolderWhoseReadFailedIsBuiltAgainAndReadAnew) {
  // The local settings alone, without a policy to merge.
  set_.absent.insert(u"POLICY_SETTINGS");
  mostrel::MemorySettingsStorage* const local = set_.Storage(u"LOCAL_SETTINGS");
  CProfileAdm* const other = NewStore(u"Other");
  other->Options = 1;
  ASSERT_TRUE(other->Load(kStorageLocalSettings, &set_));
  ASSERT_EQ(other->SaveLocalPolicySett(false), kOk);
  Ref<QNPAR::Params> section;
  ASSERT_EQ(CProfileAdm::ReadSS(local, CProfileAdm::kProduct, CProfileAdm::kVersion, u"Other", section.put()), kOk);
  // The content saved for Other is now filed under Product, so a read of the Product section meets
  // a name that is not its own.
  ASSERT_EQ(CProfileAdm::SaveSS(local, u"Product", section.get()), kOk);

  CProfileAdm* const product = NewStore(u"Product");
  CProfileAdmHolder holder;
  // The second round repeats the load on a tree built anew and must fail like the first. Success
  // there would mean that the name taken from the bad section had survived.
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    // As the policy pages use it: a new store is built from the product's tree first.
    if (holder.GetState() == CProfileAdmHolder::kNew) {
      holder.Initialize(*product);
      holder.SetInitialised();
    }
    EXPECT_FALSE(holder.LoadOnce(kStorageLocalSettings, &set_));
    EXPECT_EQ(holder.GetState(), CProfileAdmHolder::kNew);
    // A holder back in kNew writes nothing, so a page that saves after a failed load does not
    // overwrite the stored settings with a half-read tree.
    EXPECT_EQ(holder.SaveIfLoaded(), kOk);
  }

  // The section set right, the next page reads it.
  ASSERT_TRUE(product->Load(kStorageLocalSettings, &set_));
  // The product writes its own section over the misnamed one, which removes the cause of the
  // failures.
  ASSERT_EQ(product->SaveLocalPolicySett(false), kOk);
  holder.Initialize(*product);
  holder.SetInitialised();
  EXPECT_TRUE(holder.LoadOnce(kStorageLocalSettings, &set_));
  EXPECT_EQ(holder.GetState(), CProfileAdmHolder::kRead);
  EXPECT_TRUE(holder.NameIs(u"Product"));
  Free(product);
  Free(other);
}

// A second page of the configurator loading the shared store, after the first page loaded it, maybe
// stored it, and edited the tree it shows: the edit and the objects it was made in stay unless the
// tree must be read anew and no page holds it; then the load is refused while one does.
struct SecondLoad {
  const char* name;
  bool storedFirst;    // the first page applied before the second came
  bool otherProfile;   // the second page wants another task's tree
  bool viaLoadOnce;    // the second page loads as a policy page does
  bool held;           // the first page still shows the tree
  bool answer;
  bool editKept;
};

TEST_F(ProfileAdmTest, TheSharedStoreIsNeverReadAnewUnderAPage) {
  // Only a request for another task needs a new read. It is refused while the first page holds the
  // tree, and replaces the tree, edit included, once the page is gone. For the same task the
  // answer is true and the edit stays, whether or not a save came between.
  const SecondLoad cases[] = {
      {"same task", false, false, false, true, true, true},
      {"same task after a store", true, false, false, true, true, true},
      {"a policy page after a store", true, false, true, true, true, true},
      {"same task, the first page gone", true, false, false, false, true, true},
      {"another task while shown", false, true, false, true, false, true},
      {"another task after a store while shown", true, true, false, true, false, true},
      {"another task, the first page gone", false, true, false, false, true, false},
  };
  // The tasks alone, without a policy to merge.
  set_.absent.insert(u"POLICY_SETTINGS");
  CProfileAdm* const updater = NewStore(u"Updater", u"updater");
  ASSERT_EQ(updater->Config.Settings.Create(cTaskSettings::kSerId), kOk);
  CProfileAdm* const rollback = NewStore(u"Rollback", u"rollback");
  ASSERT_EQ(rollback->Config.Settings.Create(cTaskSettings::kSerId), kOk);
  for (const SecondLoad& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with empty task parameters, so that what one case stored is not read by the
    // next.
    QNPAR_CreateParams(set_.taskParams.put());
    CProfileAdmHolder store;
    ASSERT_TRUE(store.LoadOnceFrom(*updater, kStorageTaskSettings, &set_));
    ASSERT_EQ(store.GetState(), CProfileAdmHolder::kRead);
    // The lease stands for the first page showing the tree: the store counts as held until the
    // lease is reset.
    CProfileAdmHolder::Lease page = store.Hold();
    EXPECT_TRUE(store.IsHeld());
    if (c.storedFirst) {
      ASSERT_EQ(store.SaveIfLoaded(), kOk);
    }
    cSerializable* const shown = store.Config.Settings.Get();
    ASSERT_NE(shown, nullptr);
    // The edit exists only in memory and is made after the optional save. A new read from the
    // storage would therefore lose the 77.
    static_cast<cTaskSettings*>(shown)->TaskFlags = 77;
    if (!c.held) page.reset();
    EXPECT_EQ(store.IsHeld(), c.held);

    const bool answer = c.viaLoadOnce ? store.LoadOnce(kStorageTaskSettings, &set_)
                                      : store.LoadOnceFrom(c.otherProfile ? *rollback : *updater,
                                                           kStorageTaskSettings, &set_);
    EXPECT_EQ(answer, c.answer);
    // The pointer is compared first, so the old object is not read when the store holds a
    // different one. The value is checked as well, because an unchanged address alone would not
    // show that the edit survived.
    const bool kept = store.Config.Settings.Get() == shown && static_cast<cTaskSettings*>(shown)->TaskFlags == 77;
    EXPECT_EQ(kept, c.editKept);
    EXPECT_EQ(store.Name == cWString(u"Updater"), c.editKept);
    EXPECT_EQ(Traced("is shown by a page: not read anew"), !c.answer);
    // Moves the mark from which traces are searched. Otherwise the refusal traced by the two cases
    // with another task would still be found in the last case, which expects none.
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
  }
  Free(rollback);
  Free(updater);
}

// Empty parameters are no error: the load answers kOk, yet the tree loses First, Second and the
// nested Inner, and the enabled value reads as all bits set.
TEST_F(ProfileAdmTest, EmptyTaskParametersReadNothingAndDropEveryChild) {
  CProfileAdm* const task = NewStore(u"Scan", u"ods", 0);
  AddStore(*task, u"First");
  AddStore(*AddStore(*task, u"Second"), u"Inner");
  ASSERT_TRUE(task->Load(2, &set_));
  EXPECT_EQ(task->LoadTaskSett(false), kOk);
  EXPECT_EQ(task->ChildCount(), 0u);
  EXPECT_EQ(task->GetEnabled(), 0xFFFFFFFFu);
  Free(task);
}

TEST_F(ProfileAdmTest, LocalSettingsKeepOnlyThreeProducts) {
  CProfileAdm* const product = NewStore(u"Product");
  for (const char16_t* name : {u"Protection", u"AVService", u"Updater", u"TrafficMonitor", u"Corvane", u"Hips"})
    AddStore(*product, name);
  AddStore(*product->FindChildProfile(u"Protection", false, false), u"File_Monitoring");
  AddStore(*product->FindChildProfile(u"Corvane", false, false), u"Kept");
  // Children outside the kept products go with everything below them, as Protection does with
  // File_Monitoring. Those that stay keep their order and their own children, as Corvane does with
  // Kept.
  product->RestrictLocalProductProfiles();
  std::vector<std::u16string> kept;
  for (tDWORD i = 0; i < product->ChildCount(); ++i) kept.push_back(product->Child(i)->Name.ToStdString());
  EXPECT_EQ(kept, (std::vector<std::u16string>{u"AVService", u"TrafficMonitor", u"Corvane"}));
  EXPECT_NE(product->FindChildProfile(u"Kept", false, true), nullptr);
  Free(product);
}

TEST_F(ProfileAdmTest, AvServiceEntriesWithBbGainTheNewComponents) {
  CProfileAdm* const product = NewStore(u"Product");
  CProfileAdm* const service = AddStore(*AddStore(*product, u"Protection"), u"avservice");
  ASSERT_EQ(service->Config.Settings.Create(cAVServiceSettings::kSerId), kOk);
  // A reference to the live list, not a copy, so the entries read after the migration are the ones
  // it changed.
  auto& entries = static_cast<cAVServiceSettings*>(service->Config.Settings.Get())->Entries;
  const std::vector<std::vector<std::u16string>> before = {{u"bb"}, {u"bb", u"bb2"}, {u"BB"}, {u"x", u"bb"}};
  for (const auto& names : before) {
    cAVServiceEntry* const entry = entries.Add();
    for (const auto& name : names) *entry->Names.Add() = cWString(name.c_str());
  }
  EXPECT_TRUE(product->MigrateAvServiceEntries());
  // An entry gains the three names at its end when it has "bb" and lacks "bb2"; where "bb" stands
  // does not matter, so {x, bb} grows to five names. {bb, bb2} is left alone, and so is {BB},
  // because the names are compared with their case.
  const std::vector<std::vector<std::u16string>> after = {
      {u"bb", u"bb2", u"pdm2", u"regguard2"}, {u"bb", u"bb2"}, {u"BB"}, {u"x", u"bb", u"bb2", u"pdm2", u"regguard2"}};
  for (tDWORD i = 0; i < entries.Count(); ++i) {
    std::vector<std::u16string> names;
    for (tDWORD j = 0; j < entries[i].Names.Count(); ++j) names.push_back(entries[i].Names[j].ToStdString());
    EXPECT_EQ(names, after[i]);
  }
  // Done once: nothing changes the second time.
  EXPECT_FALSE(product->MigrateAvServiceEntries());
  Free(product);
}

TEST_F(ProfileAdmTest, ListItemsOfAMandatoryListBecomeMandatory) {
  CProfileAdm* const product = NewStore(u"Product");
  CProfileAdm* const users = AddStore(*product, u"Users");
  ASSERT_EQ(users->Config.Settings.Create(cTaskSettingsPerUser::kSerId), kOk);
  auto* const perUser = static_cast<cTaskSettingsPerUser*>(users->Config.Settings.Get());
  for (int i = 0; i < 2; ++i) {
    cTaskSettingsPerUserItemCell* const cell = perUser->Items.Add();
    ASSERT_EQ(cell->Create(), kOk);
    ASSERT_EQ((*cell)->Settings.Create(cTaskSettings::kSerId), kOk);
  }
  // The mask is fetched through the list on every call, so each check sees the item's present
  // state.
  const auto itemMask = [&](tDWORD i) {
    return static_cast<cPolicySettings*>(perUser->Items[i]->Settings.Get())->MandatoriedFields;
  };
  product->MarkListItemsMandatory();
  // The list itself is not marked yet, so the call must leave the item without mandatory fields.
  EXPECT_EQ(itemMask(0), cFieldMask{});
  perUser->Mark("Items");
  product->MarkListItemsMandatory();
  // Marking the one field Items sets all four mask words of each item's settings, so every field
  // of an item becomes mandatory along with its list.
  for (tDWORD i = 0; i < 2; ++i) EXPECT_EQ(itemMask(i), (cFieldMask{{~0u, ~0u, ~0u, ~0u}}));
  Free(product);
}

TEST_F(ProfileAdmTest, NetworkListsHelperCarriesValuesAndMandatoryBits) {
  cBLSettings settings;
  settings.NetworkList1 = 11;
  settings.NetworkList4 = 44;
  settings.Mark("NetworkList4");
  const cQWNetworkListsHelper helper(&settings);
  EXPECT_EQ(helper.NetworkList1, 11u);
  EXPECT_EQ(helper.NetworkList4, 44u);
  EXPECT_TRUE(helper.IsMandatory("NetworkList4"));
  EXPECT_FALSE(helper.IsMandatory("NetworkList1"));

  cBLSettings target;
  target.Mark("NetworkList1");
  // With true only mandatory values are copied: list 4 arrives as 44, while list 1 stays 0
  // although the helper holds 11. The mask is replaced, not merged, so the target's own mark on
  // list 1 disappears.
  helper.CopyTo(target, true);
  EXPECT_EQ(target.NetworkList1, 0u);
  EXPECT_EQ(target.NetworkList4, 44u);
  EXPECT_FALSE(target.IsMandatory("NetworkList1"));
  EXPECT_TRUE(target.IsMandatory("NetworkList4"));
  // With false the values go over regardless of the mandatory bits, and list 1 now becomes 11.
  helper.CopyTo(target, false);
  EXPECT_EQ(target.NetworkList1, 11u);

  const cQWNetworkListsHelper empty(nullptr);
  EXPECT_EQ(empty.NetworkList1, 0u);
  EXPECT_EQ(empty.MandatoriedFields, cFieldMask{});
  // Another policy object gives its masks only; anything else is refused.
  cQWNetworkListsHelper masks(nullptr);
  EXPECT_EQ(masks.Assign(&settings, false, false), kOk);
  // The settings hold 44 here, but assigning from an object that is no helper brings over the mask
  // alone and leaves the value at 0.
  EXPECT_EQ(masks.NetworkList4, 0u);
  EXPECT_EQ(masks.MandatoriedFields, settings.MandatoriedFields);
  // The same source is refused once the second argument is true, so masks can be taken from
  // another policy class only with it false.
  EXPECT_EQ(masks.Assign(&settings, true, false), static_cast<tERROR>(0x800000C0u));
}

// The update files reach the mail monitor's masks only through a store whose settings are of the
// mail monitor's class.
TEST_F(ProfileAdmTest, MailMonitoringSettingsAreThoseOfAStoreOfTheirClass) {
  CProfileAdm* const product = NewStore(u"Product");
  CProfileAdm* const mail = AddStore(*AddStore(*product, u"Protection"), u"Mail_Monitoring", u"mc");
  EXPECT_EQ(GetMailMonitoringSettings(product), nullptr);
  ASSERT_EQ(mail->Config.Settings.Create(cProtectionSettings::kSerId), kOk);
  EXPECT_EQ(GetMailMonitoringSettings(product), nullptr);
  // The settings of the other class are removed before those of the mail monitor's class are
  // created in the same place.
  mail->Config.Settings.Clear();
  ASSERT_EQ(mail->Config.Settings.Create(cMailMonitoringSettings::kSerId), kOk);
  EXPECT_EQ(GetMailMonitoringSettings(product), mail->Config.Settings.Get());
  EXPECT_EQ(GetMailMonitoringSettings(nullptr), nullptr);

  // A plain profile of that name is no store.
  cSerializable* made = nullptr;
  // This tree has the right name and settings of the right class, and differs from the one above
  // only in being made of plain profiles. The null answer thus comes from the profile's class
  // alone.
  ASSERT_EQ(g_QuindleRoot->CreateSerializable(CProfile::kSerId, &made), kOk);
  auto* const plain = static_cast<CProfile*>(made);
  CProfile* const plainMail = plain->AddChild();
  ASSERT_NE(plainMail, nullptr);
  plainMail->Name = cWString(u"Mail_Monitoring");
  ASSERT_EQ(plainMail->Config.Settings.Create(cMailMonitoringSettings::kSerId), kOk);
  EXPECT_EQ(GetMailMonitoringSettings(plain), nullptr);
  Free(plain);
  Free(product);
}

// A working copy of a product profile takes each profile's settings from the one it copies.
TEST_F(ProfileAdmTest, DefaultPolicyOfACopyIsTheSettingsOfItsSource) {
  CProfileAdm* const product = NewStore(u"Product");
  CProfileAdm* const task = AddStore(*product, u"Updater", u"updater");
  ASSERT_EQ(task->Config.Settings.Create(cAVServiceSettings::kSerId), kOk);
  *static_cast<cAVServiceSettings*>(task->Config.Settings.Get())->Entries.Add()->Names.Add() = cWString(u"bb");

  CProfileAdm copy;
  ASSERT_TRUE(copy.CopyFrom(product, true));
  // The copy is bound after it was filled, and MakeDefaultPolicy runs on the bound tree.
  ASSERT_TRUE(copy.Load(kStorageTaskSettings, &set_));
  copy.MakeDefaultPolicy(true);
  CProfileAdm* const copied = copy.FindChildProfile(u"Updater", false, false);
  ASSERT_NE(copied, nullptr);
  const cSerializable* const settings = copied->Config.Settings.Get();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->IsBasedOn(cAVServiceSettings::kSerId));
  const auto& entries = static_cast<const cAVServiceSettings*>(settings)->Entries;
  // Exactly one entry: the source's settings replace what the copy already had from CopyFrom and
  // are not added to it.
  ASSERT_EQ(entries.Count(), 1u);
  EXPECT_TRUE(entries[0].HasName(u"bb"));
  // The settings are equal in content but a separate object, so changing the working copy leaves
  // the product's own settings alone.
  EXPECT_NE(settings, task->Config.Settings.Get());
  Free(product);
}

}  // namespace
}  // namespace plugin::test
