// Field paths bound to settings structures: sections and the default section, the callback for
// sections on demand, the first structure that resolves, fields inside base and nameless parts,
// the mask bits of the innermost policy structure, the traces of failures and the references held.
#include <ui_common/field_path_binder.h>

#include <product/common/settings_catalogue.h>
#include <product/common/task_settings.h>
#include <product/common/task_profile.h>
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
#define BinderSettings_FIELDS(F)  \
  F(Value, Port, tDWORD, 80)      \
  F(Value, Enabled, tDWORD, 7)    \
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
      {"Port", &settings->Port},                     // no '.': the default section
      {"Other.Port", &other->Port},                  // bound on demand
      {"Inner.Level", &settings->Inner.Level},       // no section "Inner": the whole path, nested
      {"Other.Inner.Limit", &other->Inner.Limit},
      {"TaskFlags", &settings->TaskFlags},           // in the base part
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
  EXPECT_FALSE(binder_->ResolveFieldPath(nullptr, "Nothing", ref));  // no owner: no trace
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

}  // namespace
}  // namespace product::ui
