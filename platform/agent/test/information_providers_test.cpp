// The agent's information providers for tests: answers by key, logged calls, and the cloud
// provider's three ways of ending a request.
#include <agent/information_provider_stand_ins.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using agent::ProviderCall;
using app_ctrl::facade::ModuleGwoInfo;
using Callback = app_ctrl::facade::product::ui::IModuleGwoInfoCallback;

// A code the tests hand in themselves. It differs from eNotFound, so an expected kRefused shows
// that the configured result was passed on.
constexpr uvo::result_t kRefused = uvo::MakeResult(0x80000045);

// GetProcessInfo's second argument becomes the upper half of the key: 0x1234 with 1 is looked up
// as 0x100001234, while GetProcessInfo32 looks up the bare 0x1234. One table can therefore hold
// both without a clash.
TEST(ProcessInfoProvider, AnswersBothSlotsFromOneTableAndLogsThem) {
  agent::ProcessInfoProviderStandIn provider;
  app_ctrl::facade::ProcessInfoRecord known;
  known.imagePath = u"/bin/app";
  known.applicationId = 9;
  provider.Set(0x1234, known);
  provider.Set(0x100001234ull, app_ctrl::facade::ProcessInfoRecord{});

  app_ctrl::facade::ProcessInfoRecord out;
  EXPECT_EQ(provider.GetProcessInfo32(0x1234, &out), uvo::sOk);
  EXPECT_EQ(out.imagePath.view(), u"/bin/app");
  EXPECT_EQ(out.applicationId, 9);
  EXPECT_EQ(provider.GetProcessInfo(0x1234, 1, &out), uvo::sOk);
  // The output still held "/bin/app" from the call before, so an empty path shows that the record
  // was overwritten.
  EXPECT_TRUE(out.imagePath.empty());
  EXPECT_EQ(provider.GetProcessInfo(0x1234, 2, &out), uvo::eNotFound);
  // Changes the answer for keys that are not in the table; key 7 was never set.
  provider.SetUnknownResult(kRefused);
  EXPECT_EQ(provider.GetProcessInfo32(7, &out), kRefused);
  // A set failure goes before the table: 0x1234 is known and fails all the same.
  provider.SetFailure(uvo::eUnexpected);
  EXPECT_EQ(provider.GetProcessInfo32(0x1234, &out), uvo::eUnexpected);

  // Each entry starts with the slot, 5 for GetProcessInfo32 and 4 for GetProcessInfo, followed by
  // the combined key. Calls that failed are expected in the log as well.
  const std::vector<ProviderCall> expected = {
      {5, 0x1234, {}, 0}, {4, 0x100001234ull, {}, 0}, {4, 0x200001234ull, {}, 0}, {5, 7, {}, 0}, {5, 0x1234, {}, 0}};
  EXPECT_EQ(provider.Calls(), expected);
}

// Four providers with separate tables and logs, so a key set in one has to be set in another
// before that one knows it.
TEST(InformationProviders, PathIdAndRatingProvidersAnswerTheirKeysAtTheirSlots) {
  agent::ModuleInfoProviderStandIn modules;
  agent::ApplicationInfoByPathProviderStandIn byPath;
  agent::ApplicationInfoByIdProviderStandIn byId;
  agent::SecurityRatingProviderStandIn ratings;
  app_ctrl::facade::ModuleInfoRecord record;
  record.applicationId = 42;
  modules.Set(u"/a", record);
  byPath.Set(u"/a", record);
  byId.Set(42, record);
  app_ctrl::facade::SecurityRatingInfo rating;
  rating.rating = 80;
  rating.text = u"good";
  ratings.Set(42, rating);

  app_ctrl::facade::ModuleInfoRecord out;
  EXPECT_EQ(modules.GetModuleInfo(u"/a", &out), uvo::sOk);
  EXPECT_EQ(out.applicationId, 42);
  EXPECT_EQ(byPath.GetApplicationInfo(u"/b", &out), uvo::eNotFound);
  EXPECT_EQ(byId.GetApplicationInfo(42, &out), uvo::sOk);
  app_ctrl::facade::SecurityRatingInfo ratingOut;
  EXPECT_EQ(ratings.GetSecurityRating(42, 30000, &ratingOut), uvo::sOk);
  EXPECT_EQ(ratingOut.rating, 80u);
  EXPECT_EQ(ratingOut.text.view(), u"good");
  // A key and a path never stand for each other.
  modules.Set(std::uint64_t{7}, app_ctrl::facade::ModuleInfoRecord{});
  EXPECT_EQ(modules.GetModuleInfoByKey(7, &out), uvo::sOk);
  // The byId answer had left 42 in the output, so 0 shows that the empty record was really
  // delivered.
  EXPECT_EQ(out.applicationId, 0);
  EXPECT_EQ(modules.GetModuleInfoByKey(8, &out), uvo::eNotFound);
  EXPECT_EQ(modules.GetModuleInfo(u"7", &out), uvo::eNotFound);

  // Calls by path carry a text and key 0, calls by key a number and no text. That keeps the number
  // 7 and the path "7" apart in the log too.
  EXPECT_EQ(modules.Calls(), (std::vector<ProviderCall>{{4, 0, u"/a", 0}, {3, 7, {}, 0}, {3, 8, {}, 0}, {4, 0, u"7", 0}}));
  EXPECT_EQ(byPath.Calls(), (std::vector<ProviderCall>{{4, 0, u"/b", 0}}));
  EXPECT_EQ(byId.Calls(), (std::vector<ProviderCall>{{4, 42, {}, 0}}));
  // The last field holds the 30000 passed as the second argument of GetSecurityRating; it is 0 in
  // the other providers' entries.
  EXPECT_EQ(ratings.Calls(), (std::vector<ProviderCall>{{3, 42, {}, 30000}}));
}

// Records how the request ended and on which thread.
class RecordingCallback final : public agent::StandInObject<Callback> {
 public:
  // The information may be null, and then the status is logged as 0. The lock is needed because
  // the provider calls from a thread of its own while the test may be looking at the list.
  uvo::result_t OnCompleted(const ModuleGwoInfo* info, uvo::result_t result) override {
    const std::lock_guard lock(mutex);
    ends.push_back({"completed", result, info != nullptr ? info->status : 0u, std::this_thread::get_id()});
    return uvo::sOk;
  }
  uvo::result_t OnFailed(uvo::result_t result) override {
    const std::lock_guard lock(mutex);
    ends.push_back({"failed", result, 0u, std::this_thread::get_id()});
    return uvo::sOk;
  }

  struct End {
    const char* how;
    uvo::result_t result;
    std::uint32_t status;
    std::thread::id thread;
  };
  // Guards ends. It is open to the test, which must hold it for as long as a request may still be
  // running.
  std::mutex mutex;
  std::vector<End> ends;
};

// Each case gets a new callback and provider, so exactly one entry in ends means exactly one end
// of that request.
TEST(ModuleGwoInfoProvider, EndsEachRequestOnceOnAnotherThread) {
  struct Case {
    const char* name;
    agent::ModuleGwoInfoProviderStandIn::Completion completion;
    uvo::result_t result;
    const char* how;
  };
  using Completion = agent::ModuleGwoInfoProviderStandIn::Completion;
  // The second and third rows carry the same code by different routes: a completion can report a
  // negative result through OnCompleted, and that is not the same as OnFailed.
  const Case cases[] = {
      {"at once", Completion::AtOnce, uvo::sOk, "completed"},
      {"at once, negative", Completion::AtOnce, kRefused, "completed"},
      {"failure", Completion::Failure, kRefused, "failed"},
      {"later", Completion::Later, uvo::sOk, "completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCallback callback;
    {
      // The inner block destroys the provider before the checks that follow it. Those read ends
      // without the mutex, so they depend on the provider being done with its thread by then.
      agent::ModuleGwoInfoProviderStandIn provider;
      provider.SetCompletion(c.completion, c.result);
      provider.SetInfo({3, 0, 0});
      ASSERT_EQ(provider.RequestModuleGwoInfo(11, &callback), uvo::sOk);
      if (c.completion == Completion::Later) {
        {
          const std::lock_guard lock(callback.mutex);
          EXPECT_TRUE(callback.ends.empty());
        }
        // One reference is the callback's own, the other is the provider's while the request is
        // pending.
        EXPECT_EQ(callback.References(), 2);
        provider.CompletePending();
      }
      EXPECT_EQ(provider.Calls(), (std::vector<ProviderCall>{{4, 11, {}, 0}}));
    }
    ASSERT_EQ(callback.ends.size(), 1u);
    // Compares the characters, as the two literals need not share an address.
    EXPECT_STREQ(callback.ends[0].how, c.how);
    EXPECT_EQ(callback.ends[0].result, c.result);
    EXPECT_NE(callback.ends[0].thread, std::this_thread::get_id());
    // OnFailed gets no information and logs 0, so the 3 from SetInfo can be expected only after a
    // completion.
    if (std::string_view(c.how) == "completed") {
      EXPECT_EQ(callback.ends[0].status, 3u);
    }
    EXPECT_EQ(callback.References(), 1);
  }
}

TEST(ModuleGwoInfoProvider, ARefusedRequestHoldsNoCallback) {
  // Declared before the provider so that it is destroyed after it, and the provider never outlives
  // the callback it was given.
  RecordingCallback callback;
  agent::ModuleGwoInfoProviderStandIn provider;
  provider.SetStartResult(kRefused);
  EXPECT_EQ(provider.RequestModuleGwoInfo(5, &callback), kRefused);
  provider.WaitForRequests(1);
  // Back at its own single reference: a refused request must not keep the callback, for no end
  // will come to release it.
  EXPECT_EQ(callback.References(), 1);
  EXPECT_TRUE(callback.ends.empty());
}

}  // namespace
