/*
 * Runs the operator that turns a password into a stored salt and hash, using the real hash
 * provider behind a test service locator. The fixture hangs the locator on the root system, where
 * the operator finds the provider; the tests replace or remove it there to provoke failures. Test
 * nodes serve as the password, salt and hash arguments and remember what was assigned to them. One
 * test compares the stored hash with the provider's own answer for the stored salt, the other
 * expects an exception and no assignment for each refused use.
 */
#include <plugin/set_password_hash.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <quindle/exports.h>
#include <support/test_services.h>

#include "password_hash_provider.h"
#include "root_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace {

using product::encryption::IPasswordHashProvider;
using product::ui::cNodeSetPasswdHashQwerol;
using tgbgui::test::TestNode;

// A provider that refuses every hash.
class FailingProvider final : public IPasswordHashProvider {
 public:
  // The object lives on the test's stack, so the counts are constants and a release never deletes
  // it.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    *out = nullptr;
    return static_cast<uvo::result_t>(0x80000001u);
  }
  uvo::result_t GetPasswordHash(const uvo::types::u16string_t&, const uvo::types::u16string_t&,
                                uvo::types::u16string_t&) override {
    return kCode;
  }
  // Differs from the 0x80000001 expected when there is no provider, so the test can tell a
  // refusing provider from a missing one.
  static constexpr uvo::result_t kCode = static_cast<uvo::result_t>(0x8000020Au);
};

class SetPasswordHashTest : public product::test::RootFixture {
 protected:
  // The allocator and the tracer are registered first because the provider is created with this
  // locator. The root system gets a plain pointer to the locator, which is a member of the
  // fixture.
  void SetUp() override {
    RootFixture::SetUp();
    services_.Set(uvo::IAllocator::Iid, &allocator_);
    services_.Set(uvo::ITracer::Iid, &tracer_);
    ASSERT_EQ((uvo::CreateObjectInstance<product::encryption::PasswordHashProvider, uvo::LocatorObjectFactory>(
                  &services_, provider_)),
              uvo::sOk);
    services_.Set(IPasswordHashProvider::Iid, provider_.get());
    ASSERT_EQ(RootSystem().SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&services_)),
              quindle::kOk);
  }
  // Undoes SetUp in reverse: the root system lets go of the locator first, then the locator of the
  // provider, and the provider is released before the base fixture ends.
  void TearDown() override {
    RootSystem().SetPropPtr(quindle::kPropServiceLocator, nullptr);
    services_.Remove(IPasswordHashProvider::Iid);
    provider_.reset();
    RootFixture::TearDown();
  }

  // The node over three test nodes: the password answering `password`, the salt and hash fields.
  struct Operator {
    // The node takes the three arguments, so salt and hash are borrowed pointers that are valid as
    // long as node lives.
    explicit Operator(const cNodeValue& password) {
      auto* passwordNode = new TestNode(password);
      salt = new TestNode;
      hash = new TestNode;
      cNode* args[3] = {passwordNode, salt, hash};
      node = std::make_unique<cNodeSetPasswdHashQwerol>(args);
    }
    std::unique_ptr<cNodeSetPasswdHashQwerol> node;
    TestNode* salt;
    TestNode* hash;
  };

  // at(0) throws if nothing was stored, so callers first make sure that there is one value.
  static std::u16string Stored(const TestNode& node) {
    cWString text;
    node.Stored().at(0).ToWString(text);
    return text.ToStdString();
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator services_;
  uvo::iface_ptr_t<IPasswordHashProvider> provider_;
};

bool IsUpperHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

TEST_F(SetPasswordHashTest, EachRunStoresAFreshSaltAndTheProvidersHashOfPasswordAndSalt) {
  std::u16string salts[2];
  std::u16string hashes[2];
  for (int run = 0; run < 2; ++run) {
    // The password has a non-ASCII letter and a space, so a conversion that loses characters on
    // the way to the provider would give another hash.
    Operator op(cNodeValue(u"Pa\u00df word"));
    // Starts as a number to show that Exec resets the result to empty.
    cNodeValue result(7u);
    EXPECT_TRUE(op.node->Exec(result, nullptr, true));
    EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    ASSERT_EQ(op.salt->Stored().size(), 1u);
    ASSERT_EQ(op.hash->Stored().size(), 1u);
    salts[run] = Stored(*op.salt);
    hashes[run] = Stored(*op.hash);

    const std::u16string& salt = salts[run];
    ASSERT_EQ(salt.size(), 36u);
    for (std::size_t i = 0; i < salt.size(); ++i) {
      // The salt is a GUID text without braces, in groups of 8, 4, 4, 4 and 12 upper-case hex
      // digits: 32 digits and 4 hyphens make 36 characters.
      const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      EXPECT_TRUE(hyphen ? salt[i] == u'-' : IsUpperHex(salt[i])) << i;
    }
    uvo::types::u16string_t expected;
    // The salt is random, so the expected hash cannot be a constant; it is computed from the salt
    // that the operator stored.
    ASSERT_EQ(provider_->GetPasswordHash(uvo::types::u16string_t(u"Pa\u00df word"),
                                         uvo::types::u16string_t(salt.c_str()), expected),
              uvo::sOk);
    EXPECT_EQ(hashes[run], std::u16string(expected.c_str()));
    EXPECT_EQ(hashes[run].size(), 64u);
  }
  // The password is the same in both runs, so the hashes differ because of the salt alone.
  EXPECT_NE(salts[0], salts[1]);
  EXPECT_NE(hashes[0], hashes[1]);
}

TEST_F(SetPasswordHashTest, RefusedUsesThrowAndAssignNothing) {
  FailingProvider failing;
  struct Case {
    const char* name;
    cNodeValue password;
    bool execute;
    int missing;  // the argument left out, or -1
    bool failingProvider;
    bool withProvider;
    uvo::result_t code;  // 0: a check failed
  };
  // A code of 0 stands for a failed precondition, thrown as CheckFailedException; another code
  // must arrive unchanged in a CheckResultFailedException. The first row differs from a good call
  // just by execute being false.
  const Case cases[] = {
      {"assignment", cNodeValue(u"pw"), false, -1, false, true, 0},
      {"no password argument", cNodeValue(u"pw"), true, 0, false, true, 0},
      {"no salt argument", cNodeValue(u"pw"), true, 1, false, true, 0},
      {"no hash argument", cNodeValue(u"pw"), true, 2, false, true, 0},
      {"a number for a password", cNodeValue(42u), true, -1, false, true, 0},
      {"an empty value for a password", cNodeValue(), true, -1, false, true, 0},
      {"a failing provider", cNodeValue(u"pw"), true, -1, true, true, FailingProvider::kCode},
      {"no provider", cNodeValue(u"pw"), true, -1, false, false, static_cast<uvo::result_t>(0x80000001u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failingProvider) services_.Set(IPasswordHashProvider::Iid, static_cast<IPasswordHashProvider*>(&failing));
    if (!c.withProvider) services_.Remove(IPasswordHashProvider::Iid);
    auto* password = new TestNode(c.password);
    auto* salt = new TestNode;
    auto* hash = new TestNode;
    TestNode* nodes[3] = {password, salt, hash};
    cNode* args[3] = {password, salt, hash};
    if (c.missing >= 0) {
      // The test still owns the node at this point, so it deletes the one left out and clears both
      // arrays, which keeps the operator and the later loop away from it.
      delete nodes[c.missing];
      args[c.missing] = nullptr;
      nodes[c.missing] = nullptr;
    }
    // Takes the remaining nodes and lives to the end of the round, so the fields can still be read
    // after Exec has thrown.
    cNodeSetPasswdHashQwerol node(args);
    cNodeValue result;
    if (c.code == 0) {
      EXPECT_THROW(node.Exec(result, nullptr, c.execute), uvo::CheckFailedException);
    } else {
      try {
        node.Exec(result, nullptr, c.execute);
        // Reached just when Exec returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
      } catch (const uvo::CheckResultFailedException& e) {
        EXPECT_EQ(e.ResultCode(), c.code);
      }
    }
    // The salt may not be stored before the hash is known, or a failing provider would leave a new
    // salt beside an old hash.
    for (TestNode* field : {nodes[1], nodes[2]}) {
      if (field != nullptr) {
        EXPECT_TRUE(field->Stored().empty());
      }
    }
    // Puts the real provider back for the next row, after a replacement as well as after a
    // removal.
    services_.Set(IPasswordHashProvider::Iid, provider_.get());
  }
}

}  // namespace
