/*
 * Runs the GOST and SHA-256 hashers over in-memory streams and compares their digests with fixed
 * Base64 strings, then checks how they fail, how they are shared and how the TRUV library is set
 * up. The library's allocate and free hooks are global pointers, so the tests that touch the
 * library share a fixture which saves both and puts them back. Within a test the order matters:
 * the hooks must be in place before an instance is created. The last test only throws and copies
 * exceptions, so it does without the fixture.
 */
#include "exception.h"
#include "openssl/sha256.h"
#include "truv/exception.h"
#include "truv/gost2012.h"
#include "truv/gost2012_instance.h"
#include "truv/library_init.h"

#include "support/string_io.h"
#include "support/test_services.h"
#include "support/trickle_io.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/text/base64.h>

#include <signature_library/truv.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostinel {
namespace {

// 10000 bytes, so that the hashers read more than one 4096-byte piece and a short last one.
std::string LongMessage() {
  std::string bytes;
  // The bytes run 3, 10, 17 and so on, and as 7 is odd, all 256 values occur before the pattern
  // repeats. 10000 bytes make two pieces of 4096 and a last one of 1808.
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>((i * 7 + 3) % 256));
  return bytes;
}

struct Known {
  const char* name;
  std::string message;
  // Base64 of the digest bytes in the order each hasher returns them. GOST: the library's order,
  // least significant byte first, which is the order `rhash --gost12-256` prints.
  const char* gost;
  const char* sha256;
};

// The lengths are chosen for their edges: 0 bytes, 63 bytes and several reads. Both algorithms
// work on 64-byte blocks, so at 63 bytes there is room for just one byte of padding, and SHA-256,
// which also appends an 8-byte length, needs a second block.
std::vector<Known> KnownMessages() {
  return {
      {"empty", "", "P1OaIT6XyALMIp1HTGqjKoJaNgsqkzqUn9klII2c4bs=", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"first message of RFC 6986", "012345678901234567890123456789012345678901234567890123456789012",
       "nRUe79hZC4naprpst0r5J13QUQJrsUmkUv2E5eV7VQA=", "B09umsMB1dG2328d+4xvicGH6pRdNSzmopJ5qcYwaAs="},
      {"10000 bytes", LongMessage(),
       "fXXm4UWpTPha2pOB/SI7K2EUzJN85zQBr+FWP1E99nk=", "bpfYYByxeQakgZ4PzI0DFQ0+QzE1PsqlFsAITK2tVN0="},
  };
}

std::string Base64(const uvo::types::byte_vector_t& bytes) {
  // The text is copied into a string while the encoder's temporary result still exists.
  return std::string(uvo::text::EncodeBase64(bytes).view());
}

// The library's hooks are process-wide: every test leaves them as it found them.
class HasherTest : public ::testing::Test {
 protected:
  // GoogleTest calls this even after a fatal assertion, so a failed test can't hand its hooks to
  // the next one.
  void TearDown() override {
    TRUV_AllocateHook = savedAllocate_;
    TRUV_FreeHook = savedFree_;
  }

 private:
  // These initializers run when the fixture is constructed, before the test body can change a
  // hook. GoogleTest builds a new fixture for each test.
  TRUV_ALLOCATE_HOOK savedAllocate_ = TRUV_AllocateHook;
  TRUV_FREE_HOOK savedFree_ = TRUV_FreeHook;
};

TEST_F(HasherTest, DigestsOfKnownMessagesWhateverTheReadSizes) {
  const std::shared_ptr<IHash> gost = truv::GetGost2012(nullptr);
  const std::shared_ptr<IHash> sha = openssl::GetSha256();
  for (const Known& known : KnownMessages()) {
    SCOPED_TRACE(known.name);
    // The pairs hold raw pointers; the shared pointers above keep the hashers alive. The same two
    // objects serve all messages and streams, so state left over from one calculation would spoil
    // the next digest.
    for (const auto& [hash, expected] :
         {std::pair{gost.get(), std::string(known.gost)}, std::pair{sha.get(), std::string(known.sha256)}}) {
      uvo::test::StringIO whole(known.message);
      EXPECT_EQ(Base64(hash->Calculate(whole)), expected);
      EXPECT_EQ(whole.Refs(), 1) << "the stream's reference is kept";

      // Streams may hand out less than asked for before their end.
      uvo::test::StringIO cut(known.message);
      cut.shortRead_ = 1000;
      EXPECT_EQ(Base64(hash->Calculate(cut)), expected);
      uvo::test::TrickleIO trickle(std::vector<std::uint8_t>(known.message.begin(), known.message.end()), 3);
      EXPECT_EQ(Base64(hash->Calculate(trickle)), expected);
    }
  }
}

TEST_F(HasherTest, ReadFailures) {
  uvo::test::StringIO failing("some bytes");
  failing.readFails_ = uvo::eAccessDenied;

  // Both pass the stream's own failure on: the library only learns that its callback failed, and
  // the stream's code is raised once it has returned.
  try {
    truv::GetGost2012(nullptr)->Calculate(failing);
    ADD_FAILURE() << "no exception";
  } catch (const uvo::CheckResultFailedException& exception) {
    EXPECT_EQ(exception.ResultCode(), uvo::eAccessDenied);
    EXPECT_STREQ(exception.File(), "tool/ostinel/source/truv/gost2012");
  }
  // One reference is the test's own, so the hasher gave up its own while the exception unwound.
  // The stream is used again below, where a leaked reference would be counted too.
  EXPECT_EQ(failing.Refs(), 1);

  try {
    openssl::GetSha256()->Calculate(failing);
    ADD_FAILURE() << "no exception";
  } catch (const uvo::CheckResultFailedException& exception) {
    EXPECT_EQ(exception.ResultCode(), uvo::eAccessDenied);
    EXPECT_STREQ(exception.File(), "tool/ostinel/source/openssl/sha256");
  }
  EXPECT_EQ(failing.Refs(), 1);
}

TEST_F(HasherTest, OneLiveHasherOfEachKindIsShared) {
  uvo::test::CapturingTracer tracer;
  const std::vector<std::string> creation{"Creating Gost2012 instance ...", "Gost2012 instance created."};
  {
    const std::shared_ptr<truv::Gost2012> first = truv::GetGost2012(&tracer);
    const std::shared_ptr<truv::Gost2012> second = truv::GetGost2012(&tracer);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->Tracer(), &tracer);
    // Two calls left only one pair of creation lines, so the second call built nothing.
    EXPECT_EQ(tracer.Texts(), creation);
    const std::shared_ptr<openssl::Sha256> sha = openssl::GetSha256();
    EXPECT_EQ(sha, openssl::GetSha256());
  }
  EXPECT_EQ(tracer.RefCount(), 1) << "the hasher went with its last user";

  // Once the last user is gone, the next call builds a new one.
  tracer.Clear();
  const std::shared_ptr<truv::Gost2012> again = truv::GetGost2012(&tracer);
  EXPECT_EQ(tracer.Texts(), creation);
  for (const auto& line : tracer.Lines()) EXPECT_EQ(line.level, 800u);
}

TEST_F(HasherTest, LibraryInitLeavesForeignHooksAlone) {
  TRUV_AllocateHook = nullptr;
  TRUV_FreeHook = nullptr;
  {
    // Two holders live at once, so the second must accept the hooks that the first put in place.
    const truv::LibraryInit first;
    const truv::LibraryInit second;
  }
  EXPECT_TRUE(TRUV_IsInitialized()) << "the hooks outlive the holders";

  const TRUV_ALLOCATE_HOOK foreignAllocate = [](std::size_t size) { return std::malloc(size); };
  const TRUV_FREE_HOOK foreignFree = [](void* block) { std::free(block); };
  // One foreign hook is enough for a refusal, even when the other is null.
  for (const bool allocateIsForeign : {true, false}) {
    SCOPED_TRACE(allocateIsForeign ? "allocate" : "free");
    TRUV_AllocateHook = allocateIsForeign ? foreignAllocate : nullptr;
    TRUV_FreeHook = allocateIsForeign ? nullptr : foreignFree;
    const TRUV_ALLOCATE_HOOK allocate = TRUV_AllocateHook;
    const TRUV_FREE_HOOK release = TRUV_FreeHook;
    try {
      const truv::LibraryInit init;
      ADD_FAILURE() << "no exception";
    } catch (const truv::Exception& exception) {
      EXPECT_EQ(GetCurrentExceptionText(),
                "Can't initialize TRUV2 library: Some parameters of function call are invalid. In most cases - "
                "pointers to buffer and sizes are 0");
    }
    // A refused initialization changes neither hook: the null one stays null, so memory is never
    // allocated by one side and freed by the other.
    EXPECT_EQ(TRUV_AllocateHook, allocate);
    EXPECT_EQ(TRUV_FreeHook, release);
  }
}

TEST_F(HasherTest, InstanceNeedsTheHooks) {
  TRUV_AllocateHook = nullptr;
  TRUV_FreeHook = nullptr;
  try {
    // An instance doesn't install the hooks itself; it reports that they are absent.
    const truv::Gost2012Instance instance;
    ADD_FAILURE() << "no exception";
  } catch (const truv::Exception& exception) {
    EXPECT_EQ(exception.Code(), TRUV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(GetCurrentExceptionText(), "Can't create GOST2012 instance: The library is not initialized");
  }

  // The holder must come before the instance, and being declared first it is also destroyed last.
  const truv::LibraryInit init;
  const truv::Gost2012Instance instance;
  EXPECT_NE(TRUV_GetProvider(instance.Get()), nullptr);
}

TEST(TruvException, MessageJoinsTheTextAndTheCodesText) {
  const struct {
    TRUV_RESULT code;
    const char* message;
  } cases[] = {
      {TRUV_OK, "Step: Success"},
      {TRUV_ERR_UNKNOWN_INTERNAL, "Step: The unknown internal error occurred"},
      // Internal to registry preparation: no text of its own.
      {TRUV_ALREADY_PRESENT, "Step: Unknown TRUV error code"},
      {0x12345678u, "Step: Unknown TRUV error code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      throw truv::Exception(42, c.code, "Step");
    } catch (const ostinel::Exception& exception) {
      // The text is taken from the exception being handled, so this call belongs inside the
      // handler.
      EXPECT_EQ(GetCurrentExceptionText(), c.message);
      EXPECT_STREQ(exception.File(), "gost2012");
      EXPECT_EQ(exception.Line(), 42);
      // Copies keep their type through the framework's rethrow.
      const std::unique_ptr<uvo::Exception> copy = exception.Clone();
      // The copy is made through a base class reference, yet rethrowing it must still give the
      // derived type, or handlers for truv::Exception would miss it.
      EXPECT_THROW(copy->Rethrow(), truv::Exception);
    }
  }
}

}  // namespace
}  // namespace ostinel
