// Fails every test, and every test suite's set-up and tear-down, that leaves a framework object
// alive: the module's live-object counter must read the same after as before. Each test program
// that links the test support gets it; objects a program keeps for its whole life must exist
// before the first test starts.

#include <component/uvo/rtl/module_lock.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace uvo::test {
namespace {

class LiveObjectGate final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const ::testing::TestSuite&) override { suiteStart_ = detail::ModuleLockCount(); }
  void OnTestStart(const ::testing::TestInfo&) override { testStart_ = detail::ModuleLockCount(); }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    const std::int32_t now = detail::ModuleLockCount();
    if (now != testStart_) {
      ADD_FAILURE() << "live framework objects (module lock count): " << testStart_ << " when "
                    << test.test_suite_name() << "." << test.name() << " started, " << now << " when it ended";
      suiteStart_ += now - testStart_;  // reported once, not again for its suite
    }
  }

  // Objects a suite's SetUpTestSuite made must be gone after its TearDownTestSuite.
  void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
    const std::int32_t now = detail::ModuleLockCount();
    if (now != suiteStart_) {
      ADD_FAILURE() << "live framework objects (module lock count): " << suiteStart_ << " when test suite "
                    << suite.name() << " started, " << now << " when it ended";
    }
  }

 private:
  std::int32_t suiteStart_ = 0;
  std::int32_t testStart_ = 0;
};

// Appended after the default printer, so that it runs before the printer reports the test's end.
[[maybe_unused]] const bool kGateInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new LiveObjectGate);
  return true;
}();

}  // namespace
}  // namespace uvo::test
