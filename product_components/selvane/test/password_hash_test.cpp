/*
 * Tests the MD5 routine by itself, then the password hash provider, whose expected result is
 * SHA-256 over the uppercase MD5 text of the password followed by the salt. The MD5 tests compare
 * digests however the message is cut. The provider tests share a fixture whose locator hands out a
 * counting allocator and a capturing tracer, so each can look at the result code, the output text
 * and the trace together. Failures are provoked by removing a service, failing an allocation or
 * swapping a library function, and the fixture's destructor then checks that no block is left.
 */
#include "crypto_library.h"
#include "md5.h"
#include "module.h"
#include "module_classes.h"
#include "password_hash_provider.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>
#include <support/test_services.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using product::encryption::IPasswordHashProvider;
using product::encryption::Md5;
using product::encryption::PasswordHashProvider;
using uvo::types::u16string_t;

// Hashes the message in pieces of `chunk` bytes. A chunk of 0 would never advance through a
// non-empty message; an empty message skips the loop, so its digest comes from Final alone.
std::string Md5Hex(std::string_view message, std::size_t chunk) {
  Md5 md5;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  for (std::size_t offset = 0; offset < message.size(); offset += chunk) {
    // The last piece is cut to what remains: 80 bytes in chunks of 55 go in as 55 and then 25.
    md5.Update(bytes + offset, std::min(chunk, message.size() - offset));
    // Empty and null updates change nothing.
    md5.Update(bytes, 0);
    // The length is non-zero on purpose: only the null pointer tells Update that there is nothing
    // to read.
    md5.Update(nullptr, 5);
  }
  std::uint8_t digest[Md5::kDigestSize];
  md5.Final(digest);
  std::string text;
  // Lower case, because the digests in the table below are written that way and are compared as
  // text.
  uvo::text::AppendHexBytes(text, digest, digest + sizeof digest, uvo::text::HexCase::Lower);
  return text;
}

struct Md5Case {
  std::string_view message;
  std::string_view digest;
};

// RFC 1321, appendix A.5.
constexpr Md5Case kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheRfc1321TestSuite) {
  // A chunk one longer than the message passes it whole in one update: for "abc" the chunk is 4
  // and the piece is min(4, 3) = 3 bytes.
  for (const Md5Case& test : kRfc1321Suite)
    EXPECT_EQ(Md5Hex(test.message, test.message.size() + 1), test.digest) << '"' << test.message << '"';
}

// Pieces that end inside, at and across the 64-byte block and the 56-byte padding boundary.
TEST(Md5, GivesTheSameDigestWhateverThePiecesOfTheMessage) {
  // The 80-digit row, the only one longer than a 64-byte block. The index is positional, so a row
  // inserted before it would change which message is cut.
  const Md5Case& longest = kRfc1321Suite[6];
  for (const std::size_t chunk : {1, 7, 55, 56, 63, 64, 65})
    EXPECT_EQ(Md5Hex(longest.message, chunk), longest.digest) << "pieces of " << chunk;
}

// Services for one provider test. The locator is given the addresses of the two members beside it,
// so all three live exactly as long as the test.
class PasswordHashTest : public ::testing::Test {
 protected:
  PasswordHashTest() {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }

  // Runs after the test body, when the providers held in its local pointers are already released,
  // and before the members are destroyed; a block still live here is a leak.
  ~PasswordHashTest() override { EXPECT_EQ(allocator_.LiveBlocks(), 0); }

  // Expects rather than asserts, since a gtest ASSERT cannot be used in a function that returns a
  // value. On failure the pointer is still returned, so callers assert it before use.
  uvo::iface_ptr_t<IPasswordHashProvider> Create() {
    uvo::iface_ptr_t<IPasswordHashProvider> provider;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((uvo::CreateObjectInstance<PasswordHashProvider, uvo::LocatorObjectFactory>(&locator_, provider)),
              uvo::sOk);
    return provider;
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

struct HashCase {
  std::u16string_view password;
  std::u16string_view salt;
  std::string_view hash;
};

// Computed apart from this code with Python's hashlib, following the algorithm:
//   md5 = hashlib.md5(password.encode("utf-16-le")).hexdigest().upper()
//   hashlib.sha256((md5 + salt).encode("utf-16-le")).hexdigest().upper()
constexpr HashCase kHashes[] = {
    {u"", u"", "5A881DA880CD9AC2AD34C03811313658EA0212B3ED64699E2EE8EF8A19EECB52"},
    {u"password", u"salt", "B66522484BBF1E605F2D7490A29DB1F7E33EA3D5B75496D996EB61263964942C"},
    {u"password", u"", "2DC6E5FED209553B09FDDBE1982C0E6A66EA542AFF3D690B12B0F6922A49F5FE"},
    // Both bytes of every code unit count, and the two surrogates of a character beyond the BMP.
    {u"\u043F\u0430\u0440\u043E\u043B\u044C", u"\u0441\u043E\u043B\u044C",
     "4B645802278AC0F753FA48A36F655460E5F5686F769E2BFCCB039F797CD4C294"},
    {u"p\U0001F600ss", u"salt", "6C83A230DFD2F4CE9E24738867A5397699BA3211EECEA40FAEF809692D7EBB37"},
};

std::string Narrow(const u16string_t& text) {
  std::string narrow;
  EXPECT_EQ(uvo::text::Utf16ToUtf8(std::u16string_view(text.data(), text.size()), narrow), uvo::sOk);
  return narrow;
}

TEST_F(PasswordHashTest, HashesTheMd5TextAndTheSaltWithSha256) {
  const auto provider = Create();
  ASSERT_TRUE(provider);
  for (const HashCase& test : kHashes) {
    // Declared anew for each case, because the provider appends to the text it is given.
    u16string_t hash;
    ASSERT_EQ(provider->GetPasswordHash(u16string_t(test.password), u16string_t(test.salt), hash), uvo::sOk);
    EXPECT_EQ(Narrow(hash), test.hash) << Narrow(u16string_t(test.password));
  }
  EXPECT_TRUE(tracer_.Lines().empty());
}

TEST_F(PasswordHashTest, AppendsTheHashAfterTheCallersText) {
  const auto provider = Create();
  ASSERT_TRUE(provider);
  u16string_t hash(u"hash=");
  ASSERT_EQ(provider->GetPasswordHash(u16string_t(u"password"), u16string_t(u"salt"), hash), uvo::sOk);
  EXPECT_EQ(Narrow(hash), "hash=" + std::string(kHashes[1].hash));
}

TEST_F(PasswordHashTest, AnswersItsOwnInterfaceOnly) {
  const auto provider = Create();
  ASSERT_TRUE(provider);
  for (const uvo::iid_t iid : {uvo::IObject::Iid, IPasswordHashProvider::Iid}) {
    uvo::iface_ptr_t<uvo::IObject> answer;
    EXPECT_EQ(provider->QueryInterface(iid, answer.put_void()), uvo::sOk) << std::hex << iid;
    EXPECT_TRUE(answer);
  }
  // Starts non-null, so the null found afterwards must have been written by QueryInterface.
  void* other = &allocator_;
  EXPECT_EQ(provider->QueryInterface(uvo::IObjectFactory::Iid, &other), uvo::eNoInterface);
  EXPECT_EQ(other, nullptr);
}

TEST_F(PasswordHashTest, WithoutATracerIsNotCreated) {
  // Creates the object directly below instead of through Create(), which expects success.
  locator_.Remove(uvo::ITracer::Iid);
  uvo::iface_ptr_t<IPasswordHashProvider> provider;
  EXPECT_EQ((uvo::CreateObjectInstance<PasswordHashProvider, uvo::LocatorObjectFactory>(&locator_, provider)),
            uvo::eNoInterface);
  EXPECT_FALSE(provider);
}

// The module's row for the class: its factory makes providers that answer their interface alone.
TEST_F(PasswordHashTest, IsCreatedThroughTheModulesClassTable) {
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  {
    uvo::iface_ptr_t<uvo::IObject> object;
    ASSERT_EQ(uvo::DispatchModuleClass(selvane::ModuleClasses(), &locator_, selvane::kPasswordHashProviderClassId,
                                       object.put()),
              uvo::sOk);
    // The factory pointer takes its own reference here, so it outlives `object`, which is released
    // at the end of this block.
    ASSERT_EQ(object->QueryInterface(uvo::IObjectFactory::Iid, factory.put_void()), uvo::sOk);
  }
  void* wrong = &allocator_;
  // The crypto factory's interface.
  EXPECT_EQ(factory->CreateInstance(&locator_, 0xF1BB40CA, &wrong), uvo::eNoInterface);
  EXPECT_EQ(wrong, nullptr);

  uvo::iface_ptr_t<IPasswordHashProvider> provider;
  ASSERT_EQ(factory->CreateInstance(&locator_, IPasswordHashProvider::Iid, provider.put_void()), uvo::sOk);
  u16string_t hash;
  ASSERT_EQ(provider->GetPasswordHash(u16string_t(u"password"), u16string_t(u"salt"), hash), uvo::sOk);
  EXPECT_EQ(Narrow(hash), kHashes[1].hash);
}

// Out of memory for the hashed text: the code of an allocation failure, traced as a failure,
// and the caller's text untouched.
TEST_F(PasswordHashTest, ReportsAnAllocationFailure) {
  const auto provider = Create();
  ASSERT_TRUE(provider);
  u16string_t hash(u"kept");
  // Armed after the provider is made, so the failure falls on the hash call and not on the
  // creation.
  allocator_.FailNext(1);
  EXPECT_EQ(provider->GetPasswordHash(u16string_t(u"password"), u16string_t(u"salt"), hash), uvo::eOutOfMemory);
  EXPECT_EQ(Narrow(hash), "kept");
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, uvo::trace::LevelError);
}

// Stands in for one SHA-256 step of the library while the provider holds it.
template <class Slot>
class ReplacedSlot {
 public:
  // Saves the slot's current function before overwriting it; the slot is held by reference so that
  // the write reaches the variable the provider calls through.
  ReplacedSlot(Slot& slot, Slot replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  // Slots are shared by the whole process, so without this the failing step would stay in place
  // for later calls and tests.
  ~ReplacedSlot() { slot_ = saved_; }
  // A copy would put the saved function back when it died, while the first object was still meant
  // to replace it.
  ReplacedSlot(const ReplacedSlot&) = delete;
  ReplacedSlot& operator=(const ReplacedSlot&) = delete;

 private:
  Slot& slot_;
  Slot saved_;
};

TEST_F(PasswordHashTest, ReportsAFailedSha256StepAsAnUnknownException) {
  const auto provider = Create();
  ASSERT_TRUE(provider);
  const auto failInit = [](SHA256_CTX*) { return 0; };
  const auto failUpdate = [](SHA256_CTX*, const void*, std::size_t) { return 0; };
  const auto failFinal = [](unsigned char*, SHA256_CTX*) { return 0; };
  for (int step = 0; step < 3; ++step) {
    tracer_.Clear();
    u16string_t hash;
    // Kept outside the branches: each replacement ends with its branch, so the checks below run
    // with the library's function restored.
    uvo::result_t result = uvo::sOk;
    if (step == 0) {
      // The unary plus turns the lambda into a plain function pointer; template deduction needs
      // both arguments to give the same Slot type and would not convert the lambda itself.
      ReplacedSlot failing(selvane::crypto::SHA256_Init, +failInit);
      result = provider->GetPasswordHash(u16string_t(u"secret"), u16string_t(u"salt"), hash);
    } else if (step == 1) {
      ReplacedSlot failing(selvane::crypto::SHA256_Update, +failUpdate);
      result = provider->GetPasswordHash(u16string_t(u"secret"), u16string_t(u"salt"), hash);
    } else {
      ReplacedSlot failing(selvane::crypto::SHA256_Final, +failFinal);
      result = provider->GetPasswordHash(u16string_t(u"secret"), u16string_t(u"salt"), hash);
    }
    EXPECT_EQ(result, uvo::eUnknownException) << "step " << step;
    EXPECT_TRUE(hash.empty());
    const auto lines = tracer_.Lines();
    ASSERT_EQ(lines.size(), 1u) << "step " << step;
    EXPECT_EQ(lines[0].level, uvo::trace::LevelError);
    EXPECT_NE(lines[0].text.find("0x80000072"), std::string::npos) << lines[0].text;
    // The password must not appear in the trace; a distinctive word is used for it so that this
    // search can tell.
    EXPECT_EQ(lines[0].text.find("secret"), std::string::npos) << lines[0].text;
  }
  // The library's own steps are back.
  u16string_t hash;
  // Uses the provider that has just failed three times, so a correct hash also shows that no
  // failure left state behind in it.
  ASSERT_EQ(provider->GetPasswordHash(u16string_t(u"password"), u16string_t(u"salt"), hash), uvo::sOk);
  EXPECT_EQ(Narrow(hash), kHashes[1].hash);
}

}  // namespace
