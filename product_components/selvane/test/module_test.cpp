// The module entry: selvane.so loaded as the host loads it, and every class of its table created
// through its factory.

#include "module.h"
#include "module_classes.h"

#include <pilvan/certificate_verification_policy.h>
#include <selvane/certificates.h>
#include <selvane/crypto.h>
#include <selvane/password_hash.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>

#include "fake_crypto_library.h"
#include "support/module_library.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <vector>

namespace {

// A class of the table and the one interface its objects answer besides 0.
struct ClassCase {
  uvo::clsid_t classId;
  uvo::iid_t iid;
};

const std::vector<ClassCase>& ModuleClassCases() {
  static const std::vector<ClassCase> cases = {
      {selvane::kCertificateInfoProviderClassId, product::ICertificateInfoProvider::Iid},
      {selvane::kPasswordHashProviderClassId, product::encryption::IPasswordHashProvider::Iid},
      {selvane::kCertificateVerificationPolicyClassId,
       pilvan::http_client::kostyl::ICertificateVerificationPolicy::Iid},
      {selvane::kCertificateVerifierClassId, product::ICertificateVerifier::Iid},
      {selvane::kCryptoFactoryClassId, encryption::ICryptoFactory::Iid},
  };
  return cases;
}

class ModuleTest : public uvo::test::LinkedModuleTest<selvane::ModuleClasses> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LinkedModuleTest::SetUp());
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }

  void TearDown() override {
    LinkedModuleTest::TearDown();
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(tracer_.OpenBuffers(), 0);
    EXPECT_EQ(locator_.RefCount(), 1);
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

// The module as the host loads it: only the entry pair is exported, unknown class ids (the test
// hook's 0xBAD1BAD1 among them) are not implemented, and uvoCanUnloadModule follows every
// factory, service object and cipher object.
TEST_F(ModuleTest, LoadedModuleAnswersThroughItsExports) {
  uvo::test::ModuleLibrary module;
  ASSERT_NO_FATAL_FAILURE(module.Open(SELVANE_MODULE_FILE, "_ZN7selvane13ModuleClassesEv"));
  const auto getFactory = module.getFactory;
  const auto canUnload = module.canUnload;

  module.ExpectNoClass(&locator_,
                       {0, 0xBAD1BAD1, 0x9F7775CE, uvo::IObjectFactory::Iid, encryption::ICryptoFactory::Iid});
  EXPECT_EQ(canUnload(), 0);

  for (const ClassCase& c : ModuleClassCases()) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.classId);
    uvo::IObject* first = nullptr;
    uvo::IObject* second = nullptr;
    ASSERT_EQ(getFactory(&locator_, c.classId, &first), uvo::sOk);
    ASSERT_EQ(getFactory(&locator_, c.classId, &second), uvo::sOk);
    EXPECT_NE(first, second) << "a new factory for every call";
    void* facet = nullptr;
    EXPECT_EQ(first->QueryInterface(uvo::IObjectFactory::Iid, &facet), uvo::sOk);
    EXPECT_EQ(facet, first);
    first->Release();
    EXPECT_EQ(first->QueryInterface(c.iid, &facet), uvo::eNoInterface) << "a factory is not its class";
    first->Release();
    EXPECT_EQ(canUnload(), 1) << "a held factory keeps the module";
    uvo::iface_ptr_t<uvo::IObject> object;
    EXPECT_EQ(static_cast<uvo::IObjectFactory*>(second)->CreateInstance(&locator_, c.iid, object.put_void()), uvo::sOk);
    second->Release();
    EXPECT_EQ(canUnload(), 1) << "a live object keeps the module";
    object.reset();
    EXPECT_EQ(canUnload(), 0);
  }

  // A cipher object alone keeps the module; the crypto library stays bound all the while.
  {
    uvo::iface_ptr_t<uvo::IObject> created;
    ASSERT_EQ(getFactory(&locator_, selvane::kCryptoFactoryClassId, created.put()), uvo::sOk);
    uvo::iface_ptr_t<encryption::ICryptoFactory> factory;
    ASSERT_EQ(static_cast<uvo::IObjectFactory*>(created.get())
                  ->CreateInstance(&locator_, encryption::ICryptoFactory::Iid, factory.put_void()),
              uvo::sOk);
    created.reset();
    const uvo::types::byte_vector_t key(32);
    const uvo::types::byte_vector_t iv(16);
    uvo::iface_ptr_t<encryption::ICrypto> crypto;
    ASSERT_EQ(factory->CreateCrypto(uvo::types::string_t("EVP_aes_256_cbc"), iv, key, crypto.put()), uvo::sOk);
    factory.reset();
    EXPECT_EQ(canUnload(), 1) << "the cipher object alone keeps the module";
    uvo::types::byte_vector_t encrypted;
    EXPECT_EQ(crypto->Encrypt(uvo::types::byte_vector_t(5), encrypted), uvo::sOk);
    EXPECT_EQ(encrypted.size(), 16u);
    crypto.reset();
    EXPECT_EQ(canUnload(), 0);
  }
  EXPECT_EQ(module.Close(), 0);
  EXPECT_FALSE(uvo::test::ModuleLibrary::IsLoaded(SELVANE_MODULE_FILE)) << "nothing of the module lives, so it unloads";
}

// Each class answers its interface and 0; any other interface leaves nothing alive.
TEST_F(ModuleTest, EveryClassIsCreatedAnewByItsFactory) {
  EXPECT_EQ(selvane::ModuleClasses().size(), ModuleClassCases().size());
  for (const ClassCase& c : ModuleClassCases()) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.classId);
    auto factory = Factory(c.classId);
    ASSERT_TRUE(factory);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 1);

    uvo::iface_ptr_t<uvo::IObject> primary;
    uvo::iface_ptr_t<uvo::IObject> byZero;
    ASSERT_EQ(factory->CreateInstance(&locator_, c.iid, primary.put_void()), uvo::sOk);
    ASSERT_EQ(factory->CreateInstance(&locator_, 0, byZero.put_void()), uvo::sOk);
    EXPECT_NE(primary.get(), byZero.get()) << "a new object for every call";
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 3);

    // An interface of another class of the module, and one of none.
    for (uvo::iid_t other :
         {encryption::ICryptoFactory::Iid, product::encryption::IPasswordHashProvider::Iid, uvo::iid_t{0x12345678}}) {
      if (other == c.iid) continue;
      void* out = &out;
      EXPECT_EQ(factory->CreateInstance(&locator_, other, &out), uvo::eNoInterface) << std::hex << other;
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(uvo::detail::ModuleLockCount(), 3) << "the unanswered object is gone";
      out = &out;
      EXPECT_EQ(primary->QueryInterface(other, &out), uvo::eNoInterface);
      EXPECT_EQ(out, nullptr);
    }
  }
}

// A crypto library that cannot be bound fails every class that holds it with the loader's
// exception, traced as a failed construction. Run in a fresh process: here the cipher table may
// already hold the library.
TEST_F(ModuleTest, AnUnboundLibraryFailsTheClassesThatHoldIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto createAll = [this] {
    uvo_for_zenhal_loader::test::DefaultFakeCryptoLibrary fake;
    int wrong = 0;
    for (const ClassCase& c : ModuleClassCases()) {
      if (c.classId == selvane::kCertificateVerificationPolicyClassId) continue;  // holds no library
      tracer_.Clear();
      void* out = &out;
      const bool failed = Factory(c.classId)->CreateInstance(&locator_, c.iid, &out) == uvo::eUnknownException;
      const auto texts = tracer_.Texts();
      const bool traced = texts.size() == 1 && texts[0].starts_with("Exception during object construction: ") &&
                          texts[0].find("ZenHal-loader: ") != std::string::npos;
      if (!failed || !traced || out != &out || uvo::detail::ModuleLockCount() != 0) ++wrong;
    }
    std::exit(wrong);
  };
  EXPECT_EXIT(createAll(), ::testing::ExitedWithCode(0), "");
}

// Without an allocator or a tracer on the locator nothing is made; the locator's code comes back.
TEST_F(ModuleTest, ALocatorWithoutItsServicesCreatesNothing) {
  for (uvo::iid_t missing : {uvo::IAllocator::Iid, uvo::ITracer::Iid}) {
    uvo::test::TestLocator locator;
    if (missing != uvo::IAllocator::Iid) locator.Set(uvo::IAllocator::Iid, &allocator_);
    if (missing != uvo::ITracer::Iid) locator.Set(uvo::ITracer::Iid, &tracer_);
    for (const ClassCase& c : ModuleClassCases()) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.classId << " without " << missing);
      auto factory = Factory(c.classId);
      ASSERT_TRUE(factory);
      void* out = &out;
      EXPECT_EQ(factory->CreateInstance(&locator, c.iid, &out), uvo::eNoInterface);
      EXPECT_EQ(out, &out) << "a failed creation leaves out untouched";
      EXPECT_EQ(uvo::detail::ModuleLockCount(), 1) << "only the factory";
    }
    EXPECT_EQ(locator.RefCount(), 1);
  }
}

}  // namespace
