// Field paths bound to settings structures (sections and the default section, the callback for
// sections on demand, the first structure that resolves, fields inside base and nameless parts,
// the mask bits of the innermost policy structure, the traces of failures, the references held),
// lock buttons over them (path lists, the group's state, writing a state, profiles' sections), and
// the role-based read-only nodes applied to policy containers, local settings and task profiles.
#include <ui_common/field_path_binder.h>
#include <ui_common/lock_button_holder.h>
#include <ui_common/profile.h>
#include <ui_common/rbac_helper.h>

#include <product/common/converter.h>

#include "library_test_support.h"
#include "rbac_control.h"
#include "support/test_services.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/module_lock.h>

#include <product/common/settings_catalogue.h>
#include <product/common/task_profile.h>
#include <product/common/task_settings.h>
#include <quindle/type_ids.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using quindle::kOk;

#define BinderInner_FIELDS(F) \
  F(Value, Level, tDWORD, 1)  \
  F(Value, Limit, tDWORD, 2)
PRODUCT_SETTINGS_CLASS(BinderInner, 0x7E5D0100, cPolicySettings)
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(BinderInner, product_catalogue_NoPart)

// Task settings with a field of the configuration's name ("Enabled") and a nested policy part.
#define BinderSettings_FIELDS(F) \
  F(Value, Port, tDWORD, 80)     \
  F(Value, Enabled, tDWORD, 7)   \
  F(Class, Inner, BinderInner, )
PRODUCT_SETTINGS_CLASS(BinderSettings, 0x7E5D0200, cTaskSettings)
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(BinderSettings, product_catalogue_NoPart)

// A number, then a BinderInner embedded without a name.
struct NamelessHolder : cSerializable {
  static constexpr tDWORD kSerId = 0x7E5D0300;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  tDWORD GetSize() const override { return sizeof(*this); }

  tDWORD head = 3;
  BinderInner part;
};

const cSerDescriptor& NamelessDescriptor() {
  static const NamelessHolder probe;
  const auto offset = [](const void* member) {
    return static_cast<tDWORD>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&probe));
  };
  static const cSerDescField fields[] = {
      {quindle::kTypeUInt32, "head", 0, offset(&probe.head), sizeof(tDWORD), nullptr, nullptr, nullptr, 0},
      {BinderInner::kSerId, nullptr, 0, offset(&probe.part), sizeof(BinderInner), nullptr, nullptr, nullptr, 0},
      {0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0},
  };
  static const cSerDescriptor descriptor = {NamelessHolder::kSerId, "NamelessHolder", sizeof(NamelessHolder), fields,
                                            QuindleSerObjDescriptorImpl<NamelessHolder>::Instance()};
  return descriptor;
}

// Binds the sections it was told of, and remembers every name asked.
class SectionsOnDemand : public CLockBtnCallBack {
 public:
  explicit SectionsOnDemand(CFieldPathBinder*& binder) : binder_(binder) {}
  bool BindSection(const char* name) override {
    asked.push_back(name);
    for (const auto& [section, structure] : known)
      if (section == name) {
        binder_->AddStruct(structure, name);
        return true;
      }
    return false;
  }

  std::vector<std::pair<std::string, cSerializable*>> known;
  std::vector<std::string> asked;

 private:
  CFieldPathBinder*& binder_;
};

class FieldPathBinderTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, g_ProfileClasses), kOk);
    for (const cSerDescriptor* descriptor :
         {&BinderInner::Descriptor(), &BinderSettings::Descriptor(), &NamelessDescriptor()})
      ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(descriptor), kOk);
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    delete binder_;
    binder_ = nullptr;
    for (cSerializable* object : made_) g_QuindleRoot->DestroySerializable(object);
    SettingsCatalogueFixture::TearDown();
  }

  template <class T>
  T* Make() {
    cSerializable* object = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(T::kSerId, &object), kOk);
    made_.push_back(object);
    return static_cast<T*>(object);
  }

  // The failure lines traced on behalf of the owner.
  std::vector<std::string> OwnerTraces() const {
    std::vector<std::string> lines;
    for (std::size_t i = tracesAtStart_; i < QuindleTestHooks()->TraceCount(); ++i) {
      hOBJECT object = nullptr;
      tDWORD level = 0;
      const char* line = QuindleTestHooks()->TraceLine(i, &object, &level);
      if (object == reinterpret_cast<hOBJECT>(owner()) && level == 300) lines.emplace_back(line);
    }
    return lines;
  }

  CRootItem* owner() const { return reinterpret_cast<CRootItem*>(const_cast<int*>(&ownerTag_)); }

  int ownerTag_ = 0;
  std::size_t tracesAtStart_ = 0;
  SectionsOnDemand callback_{binder_};
  CFieldPathBinder* binder_ = new CFieldPathBinder(&callback_);
  std::vector<cSerializable*> made_;
};

TEST_F(FieldPathBinderTest, SectionsDefaultSectionAndCallback) {
  auto* const settings = Make<BinderSettings>();
  auto* const other = Make<BinderSettings>();
  binder_->AddStruct(settings, nullptr);
  callback_.known.push_back({"Other", other});

  struct Case {
    const char* path;
    void* address;
  };
  const Case cases[] = {
      {"Port", &settings->Port},                // no '.': the default section
      {"Other.Port", &other->Port},             // bound on demand
      {"Inner.Level", &settings->Inner.Level},  // no section "Inner": the whole path, nested
      {"Other.Inner.Limit", &other->Inner.Limit},
      {"TaskFlags", &settings->TaskFlags},  // in the base part
  };
  for (const Case& c : cases) {
    FieldRef ref;
    ASSERT_TRUE(binder_->ResolveFieldPath(owner(), c.path, ref)) << c.path;
    EXPECT_EQ(ref.address, c.address) << c.path;
  }
  EXPECT_EQ(callback_.asked, (std::vector<std::string>{"Other", "Inner"}));
  EXPECT_TRUE(OwnerTraces().empty());
}

TEST_F(FieldPathBinderTest, WhatTheResultHolds) {
  auto* const settings = Make<BinderSettings>();
  settings->Inner.LockedFields.Set(FieldIndex(BinderInner::kSerId, "Limit"), true);
  settings->MandatoriedFields.Set(FieldIndex(BinderSettings::kSerId, "Inner"), true);
  settings->LockedFields.Set(FieldIndex(BinderSettings::kSerId, "Port"), true);
  binder_->AddStruct(settings, "");

  FieldRef ref;
  ASSERT_TRUE(binder_->ResolveFieldPath(owner(), "Inner.Limit", ref));
  EXPECT_EQ(ref.topStructure, settings);
  EXPECT_EQ(ref.holdingStructure, &settings->Inner);
  ASSERT_NE(ref.field, nullptr);
  EXPECT_STREQ(ref.field->name, "Limit");
  EXPECT_EQ(ref.typeId, quindle::kTypeUInt32);
  EXPECT_EQ(ref.maskIndex, FieldIndex(BinderInner::kSerId, "Limit"));
  EXPECT_EQ(ref.flags, FieldRef::kLockedBit);  // the innermost masks, not the outer mandatory bit

  ASSERT_TRUE(binder_->ResolveFieldPath(owner(), "Inner.Level", ref));
  EXPECT_EQ(ref.flags, 0u);
  ASSERT_TRUE(binder_->ResolveFieldPath(owner(), "Port", ref));
  EXPECT_EQ(ref.holdingStructure, settings);
  EXPECT_EQ(ref.flags, FieldRef::kLockedBit);
}

TEST_F(FieldPathBinderTest, FirstStructureWinsAndPartsAreSearched) {
  auto* const first = Make<BinderSettings>();
  auto* const second = Make<BinderSettings>();
  auto* const nameless = Make<NamelessHolder>();
  auto* const config = Make<cCfg>();
  binder_->AddStruct(config, "s");
  binder_->AddStruct(first, "s");
  binder_->AddStruct(second, "s");
  binder_->AddStruct(nameless, "n");

  FieldRef ref;
  ASSERT_TRUE(binder_->ResolveFieldPath(owner(), "s.Port", ref));
  EXPECT_EQ(ref.address, &first->Port);
  ASSERT_TRUE(binder_->ResolveFieldPath(owner(), "s.Enabled", ref));
  EXPECT_EQ(ref.address, &config->Enabled);  // the configuration came first here
  ASSERT_TRUE(binder_->ResolveFieldPath(owner(), "n.Limit", ref));
  EXPECT_EQ(ref.address, &nameless->part.Limit);  // the nameless part's own offset counts
  EXPECT_EQ(ref.holdingStructure, &nameless->part);
  ASSERT_TRUE(binder_->ResolveFieldPath(owner(), "s.SleepingMode", ref));
  EXPECT_EQ(ref.address, &config->SleepingMode);
}

TEST_F(FieldPathBinderTest, FailuresAreTraced) {
  FieldRef ref;
  EXPECT_FALSE(binder_->ResolveFieldPath(owner(), "Port", ref));  // no section at all
  auto* const config = Make<cCfg>();
  auto* const task = Make<cTaskSettings>();
  binder_->AddStruct(config, "");
  binder_->AddStruct(task, "");
  EXPECT_FALSE(binder_->ResolveFieldPath(owner(), "Missing.Field", ref));
  EXPECT_FALSE(binder_->ResolveFieldPath(owner(), "Version.Deeper", ref));  // a primitive on the way
  EXPECT_FALSE(binder_->ResolveFieldPath(nullptr, "Nothing", ref));         // no owner: no trace
  EXPECT_EQ(OwnerTraces(),
            (std::vector<std::string>{
                "Can't bind section of field path \"Port\"",
                "Can't bind section \"\" with field path \"Missing.Field\" to structs id(s): 00160a00, 00000200",
                "Can't bind section \"\" with field path \"Version.Deeper\" to structs id(s): 00160a00, 00000200",
            }));
}

TEST_F(FieldPathBinderTest, OneReferencePerStructureAndSection) {
  auto* const settings = Make<BinderSettings>();
  const tDWORD before = settings->references;
  binder_->AddStruct(settings, "a");
  binder_->AddStruct(settings, "a");
  binder_->AddStruct(nullptr, "a");
  EXPECT_EQ(settings->references, before + 1);
  binder_->AddStruct(settings, "b");
  EXPECT_EQ(settings->references, before + 2);
  binder_->Clear();
  EXPECT_EQ(settings->references, before);
  FieldRef ref;
  EXPECT_FALSE(binder_->ResolveFieldPath(nullptr, "a.Port", ref));
}

class LockButtonTest : public FieldPathBinderTest {
 protected:
  tDWORD Index(tDWORD serId, const char* name) { return FieldIndex(serId, name); }

  tDWORD Get(const char16_t* list, cSerializable* object) {
    CLockButtonHolder holder(owner(), false);
    holder.AddFieldPaths(cWString(list), cWString(u","));
    tDWORD state = 0xFF;
    holder.Bind(false, object, &state);
    return state;
  }
  void Set(const char16_t* list, cSerializable* object, tDWORD state) {
    CLockButtonHolder holder(owner(), false);
    holder.AddFieldPaths(cWString(list), cWString(u","));
    holder.Bind(true, object, &state);
  }
};

TEST_F(LockButtonTest, PathListsSplitAtTheSeparator) {
  struct Case {
    const char16_t* list;
    std::vector<std::u16string> paths;
  };
  const Case cases[] = {
      {u"a,,b,", {u"a", u"b"}}, {u"s.a,s.b", {u"s.a", u"s.b"}}, {u"one", {u"one"}}, {u"", {}}, {u",,a,", {u"a"}},
  };
  for (const Case& c : cases) {
    CLockButtonHolder holder(nullptr, false);
    holder.AddFieldPaths(cWString(u"stale"), cWString(u","));
    holder.AddFieldPaths(cWString(c.list), cWString(u","));
    std::vector<std::u16string> paths;
    for (const cWString& path : holder.FieldPaths()) paths.push_back(path.ToStdString());
    EXPECT_EQ(paths, c.paths);
  }
}

TEST_F(LockButtonTest, GroupStateFromTheMasks) {
  auto* const settings = Make<BinderSettings>();
  const tDWORD port = Index(BinderSettings::kSerId, "Port");
  const tDWORD enabled = Index(BinderSettings::kSerId, "Enabled");
  const tDWORD limit = Index(BinderInner::kSerId, "Limit");
  settings->MandatoriedFields.Set(port, true);
  settings->MandatoriedFields.Set(enabled, true);
  settings->LockedFields.Set(port, true);
  settings->Inner.MandatoriedFields.Set(limit, true);
  settings->Inner.LockedFields.Set(limit, true);

  struct Case {
    const char16_t* list;
    tDWORD state;
  };
  const Case cases[] = {
      {u"Port,Enabled", CLockButtonHolder::kMandatory},  // all mandatory, not all locked
      {u"Port,Inner.Limit", CLockButtonHolder::kMandatory | CLockButtonHolder::kLocked},
      {u"Port", CLockButtonHolder::kMandatory | CLockButtonHolder::kLocked},
      {u"Inner.Level", 0},
      {u"Nothing,Else", CLockButtonHolder::kMandatory | CLockButtonHolder::kLocked},  // nothing resolves
      {u"Port,Nothing", CLockButtonHolder::kMandatory | CLockButtonHolder::kLocked},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.list, settings), c.state) << std::string(c.list, c.list + 1);

  tDWORD untouched = 0xAB;
  CLockButtonHolder holder(owner(), false);
  holder.AddFieldPaths(cWString(u"Port"), cWString(u","));
  holder.Bind(false, nullptr, &untouched);
  EXPECT_EQ(untouched, 0xABu);
}

TEST_F(LockButtonTest, SettingAStateWritesOnlyTheAddressedBits) {
  auto* const settings = Make<BinderSettings>();
  const tDWORD port = Index(BinderSettings::kSerId, "Port");
  const tDWORD enabled = Index(BinderSettings::kSerId, "Enabled");
  const tDWORD task_flags = Index(BinderSettings::kSerId, "TaskFlags");
  const tDWORD limit = Index(BinderInner::kSerId, "Limit");
  settings->MandatoriedFields.Set(port, true);
  settings->MandatoriedFields.Set(task_flags, true);

  Set(u"Port,Enabled,Inner.Limit", settings, CLockButtonHolder::kLocked);
  for (const tDWORD bit : {port, enabled}) {
    EXPECT_TRUE(settings->LockedFields.Test(bit)) << bit;
    EXPECT_FALSE(settings->MandatoriedFields.Test(bit)) << bit;
  }
  EXPECT_TRUE(settings->MandatoriedFields.Test(task_flags));  // not addressed: kept
  EXPECT_FALSE(settings->LockedFields.Test(task_flags));
  EXPECT_TRUE(settings->Inner.LockedFields.Test(limit));

  Set(u"Port", settings, CLockButtonHolder::kMandatory);
  EXPECT_FALSE(settings->LockedFields.Test(port));
  EXPECT_TRUE(settings->MandatoriedFields.Test(port));
  EXPECT_TRUE(settings->LockedFields.Test(enabled));
}

TEST_F(LockButtonTest, OneEntryPerHoldingStructure) {
  auto* const settings = Make<BinderSettings>();
  CLockButtonHolder holder(owner(), false);
  holder.AddFieldPaths(cWString(u"Port,Inner.Level,Enabled"), cWString(u","));
  tDWORD state = 0;
  // The entries stay readable until the next Bind; the structures' references do not.
  holder.Bind(false, settings, &state);
  ASSERT_EQ(holder.StructMasks().size(), 2u);
  const CLockButtonHolder::StructMask& outer = holder.StructMasks()[0];
  EXPECT_EQ(outer.structure, settings);
  EXPECT_EQ(outer.path, "Port");
  cFieldMask expected;
  expected.Set(FieldIndex(BinderSettings::kSerId, "Port"), true);
  expected.Set(FieldIndex(BinderSettings::kSerId, "Enabled"), true);
  EXPECT_EQ(outer.mask, expected);
  EXPECT_EQ(holder.StructMasks()[1].structure, &settings->Inner);
  EXPECT_EQ(settings->references, 1u);  // nothing kept after Bind
}

TEST_F(LockButtonTest, ProfilesBindSectionsByName) {
  auto* const top = Make<CProfile>();
  top->Name = cWString(u"Product");
  CProfile* const child = top->AddChild();
  ASSERT_NE(child, nullptr);
  child->Name = cWString(u"Firewall");
  ASSERT_EQ(top->Config.Settings.Create(BinderSettings::kSerId), kOk);
  ASSERT_EQ(child->Config.Settings.Create(BinderSettings::kSerId), kOk);
  auto* const topSettings = static_cast<BinderSettings*>(top->Config.Settings.Get());
  auto* const childSettings = static_cast<BinderSettings*>(child->Config.Settings.Get());
  const tDWORD enabled = FieldIndex(BinderSettings::kSerId, "Enabled");
  const tDWORD cfgEnabled = FieldIndex(cCfg::kSerId, "enabled");
  const tDWORD port = FieldIndex(BinderSettings::kSerId, "Port");
  const tDWORD version = FieldIndex(cCfg::kSerId, "Version");

  // Bound through the child: its own structures are the default section; "firewall" finds the
  // child by name whatever the case; the task settings' "Enabled" wins over the configuration's.
  Set(u"Enabled,firewall.Port,Product.Version", child, CLockButtonHolder::kLocked);
  EXPECT_TRUE(childSettings->LockedFields.Test(enabled));
  EXPECT_FALSE(child->Config.LockedFields.Test(cfgEnabled));
  EXPECT_TRUE(childSettings->LockedFields.Test(port));
  EXPECT_TRUE(top->Config.LockedFields.Test(version));
  EXPECT_FALSE(topSettings->LockedFields.Test(port));
  EXPECT_EQ(Get(u"Firewall.Port,Enabled", child), CLockButtonHolder::kLocked);
  // No such profile: the whole path fails on the default section, and nothing resolving reads as 3.
  EXPECT_EQ(Get(u"Unknown.Port", top), CLockButtonHolder::kMandatory | CLockButtonHolder::kLocked);
}

// The console's interface set with its access control.
class RbacInterfaceSet : public QNPlugin::IQNInterfaceSet {
 public:
  std::int32_t GetInterface(const char16_t* name, void* out) override {
    if (std::u16string_view(name) != u"RBAC_CTRL" || control == nullptr) return 0;
    control->AddRef();
    *static_cast<QNPlugin::IRbacControl**>(out) = control;
    return 1;
  }
  console::RbacControl* control = nullptr;
};

class RbacHelperTest : public LockButtonTest {
 protected:
  void SetUp() override {
    LockButtonTest::SetUp();
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    pluginLocator_.Set(uvo::ITracer::Iid, &pluginTracer_);
    root_->SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&pluginLocator_));
    control_ = console::RbacControl::Create();
    set_.control = control_;
    helper_ = plugin::ui::CreateRbacHelper(&locator_, &set_);
    QNERR::ClearRecordedFailures();
  }
  void TearDown() override {
    if (helper_ != nullptr) helper_->Release();
    control_->Release();
    root_->SetPropPtr(quindle::kPropServiceLocator, nullptr);
    QNERR::ClearRecordedFailures();
    LockButtonTest::TearDown();
  }

  // A policy section whose entry a/b and entry c (without a mandatory flag) are reachable.
  mostrel::test::Ref<QNPAR::Params> PolicySection() {
    mostrel::test::Ref<QNPAR::Params> section = mostrel::test::NewParams();
    mostrel::test::Ref<QNPAR::Params> made;
    GetParamsByPath(made.put(), {u"QNPRSS_Val", u"a", u"QNPRSS_Val", u"b", u"QNPRSS_Val"}, section.get(), true);
    GetParamsByPath(made.put(), {u"QNPRSS_Val", u"c"}, section.get(), true);
    return section;
  }
  static bool Locked(QNPAR::Params* section, std::vector<std::u16string> path) {
    mostrel::test::Ref<QNPAR::Params> entry;
    GetParamsByPath(entry.put(), path, section, false);
    return entry != nullptr && entry->DoesExist(u"QNPRSS_ValLck") && GetBoolValue(entry.get(), u"QNPRSS_ValLck");
  }
  bool TracedOnPlugin(const std::string& text) const {
    for (const std::string& line : pluginTracer_.Texts())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::CapturingTracer pluginTracer_;
  uvo::test::TestLocator locator_;
  uvo::test::TestLocator pluginLocator_;
  RbacInterfaceSet set_;
  console::RbacControl* control_ = nullptr;
  plugin::ui::RbacHelper* helper_ = nullptr;
};

TEST_F(RbacHelperTest, GroupPolicyNodesGetTheLockFlag) {
  struct Case {
    std::u16string node;
    bool abLocked;
  };
  const Case cases[] = {
      {u"a/b", true},
      {u"a\\b", true},  // the same node written with '\'
      {u"a", false},
      {u"a/x", false},
  };
  for (const Case& c : cases) {
    mostrel::test::Ref<QNPAR::Params> section = PolicySection();
    control_->SetPolicyNodes(u"S", {c.node, u"c"});
    QNPAR::Params* params = section.get();
    EXPECT_EQ(helper_->AddLockFlagToGroupPolicySettings(u"S", &params), uvo::sOk);
    EXPECT_EQ(Locked(section.get(), {u"QNPRSS_Val", u"a", u"QNPRSS_Val", u"b"}), c.abLocked)
        << std::string(c.node.begin(), c.node.end());
    EXPECT_EQ(Locked(section.get(), {u"QNPRSS_Val", u"a"}), c.node == u"a");
    EXPECT_FALSE(Locked(section.get(), {u"QNPRSS_Val", u"c"}));  // no "QNPRSS_Mnd": left alone
  }
  QNPAR::Params* none = nullptr;
  EXPECT_EQ(helper_->AddLockFlagToGroupPolicySettings(u"S", &none), uvo::MakeResult(0x80000046));
  EXPECT_EQ(helper_->AddLockFlagToGroupPolicySettings(u"S", nullptr), uvo::MakeResult(0x80000046));

  mostrel::test::Ref<QNPAR::Params> section = PolicySection();
  QNPAR::Params* params = section.get();
  EXPECT_EQ(helper_->AddLockFlagToGroupPolicySettings(u"Other", &params), uvo::sOk);
  EXPECT_TRUE(TracedOnPlugin("plugin::ui::AddRbacLockFlagLockRbacParams Nodes are empty for the section name: Other"));
  EXPECT_FALSE(Locked(section.get(), {u"QNPRSS_Val", u"a", u"QNPRSS_Val", u"b"}));
}

TEST_F(RbacHelperTest, LocalSettingsNodesAreLockedAndMandatory) {
  auto* const settings = Make<BinderSettings>();
  control_->SetSettingsNodes(u"S", {u"Inner/Limit", u"Inner\\Level", u"", u"Unknown/Field"});
  mostrel::test::Ref<QNPAR::Params> section = mostrel::test::NewParams();
  QNPAR::Params* params = section.get();
  EXPECT_EQ(helper_->LockLocalPolicySettings(u"S", &params, owner(), settings), uvo::sOk);
  for (const char* name : {"Limit", "Level"}) {
    const tDWORD bit = FieldIndex(BinderInner::kSerId, name);
    EXPECT_TRUE(settings->Inner.LockedFields.Test(bit)) << name;
    EXPECT_TRUE(settings->Inner.MandatoriedFields.Test(bit)) << name;
  }
  EXPECT_EQ(settings->LockedFields, cFieldMask{});

  EXPECT_TRUE(helper_->HasSettingsReadOnlyField(u"S", u"Inner/Limit", &params));
  EXPECT_FALSE(helper_->HasSettingsReadOnlyField(u"S", u"Limit", &params));  // whole texts only
  EXPECT_FALSE(helper_->HasSettingsReadOnlyField(u"Other", u"Inner/Limit", &params));

  QNPAR::Params* none = nullptr;
  EXPECT_EQ(helper_->LockLocalPolicySettings(u"S", &none, owner(), settings), uvo::MakeResult(0x80000046));
}

TEST_F(RbacHelperTest, ReadOnlyTasksMarkTheWholeTreeMandatory) {
  auto* const top = Make<CProfile>();
  CProfile* const child = top->AddChild();
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->Config.Settings.Create(BinderSettings::kSerId), kOk);
  auto* const childSettings = static_cast<BinderSettings*>(child->Config.Settings.Get());
  const cFieldMask all{{~0u, ~0u, ~0u, ~0u}};

  EXPECT_EQ(helper_->LockTaskSettings(top), uvo::sOk);
  EXPECT_EQ(top->Config.MandatoriedFields, cFieldMask{});

  control_->SetTaskReadOnly(true);
  EXPECT_EQ(helper_->LockTaskSettings(top), uvo::sOk);
  for (const cPolicySettings* policy :
       {static_cast<cPolicySettings*>(&top->Config), static_cast<cPolicySettings*>(&child->Config),
        static_cast<cPolicySettings*>(&child->Config.SleepingMode), static_cast<cPolicySettings*>(childSettings)}) {
    EXPECT_EQ(policy->MandatoriedFields, all);
    EXPECT_EQ(policy->LockedFields, cFieldMask{});
  }
  EXPECT_TRUE(TracedOnPlugin("g_ui is not initialized, skip hips settings mandatory flag set"));
  EXPECT_EQ(control_->Calls(), (std::vector<std::string>{"task 0", "task 0"}));
}

TEST_F(RbacHelperTest, ControlErrorsAreReportedAndLockNothing) {
  struct Case {
    std::int32_t code;
    bool null;
  };
  for (const Case& c : {Case{QNSTD::STDE_BADTYPE, false}, Case{0, true}}) {
    tracer_.Clear();
    QNERR::ClearRecordedFailures();
    for (const auto operation :
         {console::RbacControl::Operation::PolicyNodes, console::RbacControl::Operation::SettingsNodes,
          console::RbacControl::Operation::TaskReadOnly})
      control_->SetFailure(operation, c.code, c.null);
    control_->SetPolicyNodes(u"S", {u"a/b"});
    control_->SetTaskReadOnly(true);
    mostrel::test::Ref<QNPAR::Params> section = PolicySection();
    QNPAR::Params* params = section.get();
    auto* const profile = Make<CProfile>();
    EXPECT_EQ(helper_->AddLockFlagToGroupPolicySettings(u"S", &params), uvo::MakeResult(0x80000040));
    EXPECT_EQ(helper_->LockLocalPolicySettings(u"S", &params, owner(), Make<BinderSettings>()),
              uvo::MakeResult(0x80000040));
    EXPECT_EQ(helper_->LockTaskSettings(profile), uvo::MakeResult(0x80000040));
    EXPECT_FALSE(helper_->HasSettingsReadOnlyField(u"S", u"a/b", &params));
    EXPECT_FALSE(Locked(section.get(), {u"QNPRSS_Val", u"a", u"QNPRSS_Val", u"b"}));
    EXPECT_EQ(profile->Config.MandatoriedFields, cFieldMask{});

    const std::vector<QNERR::FailureRecord> failures = QNERR::GetRecordedFailures();
    ASSERT_EQ(failures.size(), 4u);
    for (const QNERR::FailureRecord& failure : failures) {
      EXPECT_EQ(failure.level, 5);
      EXPECT_EQ(failure.code, c.null ? QNSTD::STDE_UNEXPECTED : c.code);
    }
    std::size_t reported = 0;
    for (const auto& line : tracer_.Lines())
      if (line.level == 300 && line.text.find("VNT Exception = ") != std::string::npos) ++reported;
    EXPECT_EQ(reported, 4u);
  }
}

TEST_F(RbacHelperTest, AnswersNoInterfaceAndGoesWithItsLastReference) {
  for (const uvo::iid_t iid : {uvo::iid_t{0}, uvo::IObject::Iid, uvo::ITracer::Iid, uvo::IAllocator::Iid}) {
    int marker = 0;
    void* out = &marker;
    EXPECT_EQ(helper_->QueryInterface(iid, &out), uvo::MakeResult(0x80000001)) << iid;
    EXPECT_EQ(out, nullptr);
  }
  const std::int32_t live = uvo::detail::ModuleLockCount();
  helper_->Release();
  helper_ = nullptr;
  EXPECT_EQ(uvo::detail::ModuleLockCount(), live - 1);
  EXPECT_EQ(tracer_.RefCount(), 1);
  EXPECT_EQ(locator_.RefCount(), 1);
}

TEST_F(RbacHelperTest, CreationNeedsTheControl) {
  RbacInterfaceSet empty;
  EXPECT_THROW(plugin::ui::CreateRbacHelper(&locator_, &empty), uvo::CheckResultFailedException);
  EXPECT_THROW(plugin::ui::CreateRbacHelper(&locator_, nullptr), uvo::CheckResultFailedException);
  uvo::test::TestLocator noTracer;
  noTracer.Set(uvo::IAllocator::Iid, &allocator_);
  EXPECT_THROW(plugin::ui::CreateRbacHelper(&noTracer, &set_), uvo::CheckResultFailedException);
}

}  // namespace
}  // namespace product::ui
