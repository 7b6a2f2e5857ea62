// The product nodes' records (digest, acting principal), the maker check and the per-user settings
// class operator.
#include <ui_common/product_records.h>

#include <product/common/per_user_settings.h>
#include <product/common/principal_records.h>
#include <product/common/script_node_records.h>

#include "root_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

using quindle::kErrBadType;
constexpr tERROR kErrStrictType = static_cast<tERROR>(0x800000C0u);

class ProductRecordsTest : public product::test::SettingsCatalogueFixture {};

TEST_F(ProductRecordsTest, RecordsCopyOnlyFromTheirOwnClass) {
  cHash16 source;
  for (std::uint8_t i = 0; i < 16; ++i) source.Digest[i] = static_cast<std::uint8_t>(i + 1);
  cSecurityPrincipalInfo principal;
  principal.Domain = u"DOMAIN";
  principal.Account = u"alice";

  struct Case {
    const char* what;
    cSerializable* target;
    const cSerializable* source;
    bool strict;
    bool checkOnly;
    tERROR result;
  };
  cHash16 hash;
  cSecurityPrincipalInfo other;
  const Case cases[] = {
      {"principal into digest", &hash, &principal, false, false, kErrBadType},
      {"principal into digest, strict", &hash, &principal, true, false, kErrStrictType},
      {"digest into principal", &other, &source, false, false, kErrBadType},
      {"digest into principal, strict", &other, &source, true, false, kErrStrictType},
      {"digest, test only", &hash, &source, false, true, quindle::kOk},
      {"principal, test only", &other, &principal, true, true, quindle::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.target->Assign(c.source, c.strict, c.checkOnly), c.result);
  }
  // Nothing was copied so far.
  EXPECT_EQ(hash.Digest[0], 0);
  EXPECT_TRUE(other.Account.IsEmpty());

  EXPECT_EQ(hash.Assign(&source, true, false), quindle::kOk);
  EXPECT_EQ(hash.Digest, source.Digest);
  EXPECT_EQ(other.Assign(&principal, true, false), quindle::kOk);
  EXPECT_EQ(other.Domain.ToStdString(), u"DOMAIN");
  EXPECT_EQ(other.Account.ToStdString(), u"alice");
  EXPECT_EQ(hash.GetSerId(), 0xA00u);
  EXPECT_EQ(other.GetSerId(), 0x22C400u);
}

TEST(MakerApplication, NeedsBothSignatureBitsAndTheNameInAnyCase) {
  struct Case {
    std::uint32_t flags;
    const char16_t* vendor;
    bool maker;
  };
  const Case cases[] = {
      {0xC, u"pLoVeX", true},
      {0xC, u"PLOVEX", true},
      {0xFF, u"Made by Plovex Lab", true},
      {0xC, u"xxPLOVEX", true},
      {0x4, u"PLOVEX", false},
      {0x8, u"PLOVEX", false},
      {0xC, u"PLO-VEX", false},
      {0xC, u"PLOVE", false},
      {0xC, u"", false},
      {0xC, u"PLOVE\u00D8X", false},
      {0xC, u"PLOVEx1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    EXPECT_EQ(IsMakerApplication(c.flags, c.vendor), c.maker);
  }
}

TEST_F(ProductRecordsTest, SettingsByUserSerIdAnswersOnlyForPerUserSettings) {
  cSerializable* perUser = nullptr;
  ASSERT_EQ(root_->CreateSerializable(cTaskSettingsPerUser::kSerId, &perUser), quindle::kOk);
  cSerializable* hash = nullptr;
  ASSERT_EQ(root_->CreateSerializable(cHash16::kSerId, &hash), quindle::kOk);
  cNodeValue perUserValue;
  perUserValue.SetObject(perUser);
  cNodeValue hashValue;
  hashValue.SetObject(hash);
  const cNodeValue text("0x500");

  struct Case {
    const char* what;
    const cNodeValue* argument;
    bool execute;
    tDWORD kind;
  };
  const Case cases[] = {
      {"per-user settings", &perUserValue, true, cNodeValue::kInteger},
      {"another class", &hashValue, true, cNodeValue::kEmpty},
      {"text", &text, true, cNodeValue::kEmpty},
      {"no argument", nullptr, true, cNodeValue::kEmpty},
      {"execute flag clear", &perUserValue, false, cNodeValue::kText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cNode* args[1] = {c.argument != nullptr ? new TestNode(*c.argument) : nullptr};
    const std::unique_ptr<cNode> node(new cNodeSettingsByUserSerId(args));
    cNodeValue result("before");
    node->Exec(result, nullptr, c.execute);
    EXPECT_EQ(result.GetKind(), c.kind);
    if (c.kind == cNodeValue::kInteger) {
      EXPECT_EQ(result.ToInt64(), static_cast<cTaskSettingsPerUser*>(perUser)->UserSettingsSerId());
    }
  }
  perUserValue.Clear();
  hashValue.Clear();
  EXPECT_EQ(root_->DestroySerializable(perUser), quindle::kOk);
  EXPECT_EQ(root_->DestroySerializable(hash), quindle::kOk);
}

}  // namespace
}  // namespace product::ui
