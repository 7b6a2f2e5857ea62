/*
 * Checks the vectored exception handler list: the order of calls, the contents of the record,
 * removal, and how the process ends when no handler settles an exception. Handlers log through
 * Record into three shared vectors, which the fixture clears before each test, and a test then
 * compares the logs. Where the process is expected to end, a death test runs the code in a child
 * and judges it by exit code and stderr.
 */
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the handlers saw, in order.
std::vector<std::string> g_calls;
// Copies, one per call; entry i here, in g_calls and in g_contexts belongs to the same call.
std::vector<EXCEPTION_RECORD> g_records;
std::vector<bool> g_contexts;

// Returns the "keep looking" answer, which Searching passes on; Executing and Continuing drop it
// and give their own.
LONG Record(const char* name, EXCEPTION_POINTERS* pointers) {
  g_calls.emplace_back(name);
  g_records.push_back(*pointers->ExceptionRecord);
  g_contexts.push_back(pointers->ContextRecord != nullptr);
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI Searching(EXCEPTION_POINTERS* pointers) {
  return Record("search", pointers);
}
// This answer does not stop the walk: the first test expects the handler after it to run as well.
LONG WINAPI Executing(EXCEPTION_POINTERS* pointers) {
  Record("execute", pointers);
  return EXCEPTION_EXECUTE_HANDLER;
}
LONG WINAPI Continuing(EXCEPTION_POINTERS* pointers) {
  Record("continue", pointers);
  return EXCEPTION_CONTINUE_EXECUTION;
}
// Prints instead of logging because it runs in a death test's child, whose vectors the parent
// cannot see.
LONG WINAPI ContinuingNoisily(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  std::fprintf(stderr, "handler saw 0x%08X flags %u cause 0x%08X\n", static_cast<unsigned>(record->ExceptionCode),
               static_cast<unsigned>(record->ExceptionFlags),
               record->ExceptionRecord != nullptr ? static_cast<unsigned>(record->ExceptionRecord->ExceptionCode) : 0u);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Owns one registration, so no handler outlives its test. A copy would remove the same handle
// twice, hence no copying.
class ScopedHandler {
 public:
  ScopedHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler)
      : handle_(AddVectoredExceptionHandler(first, handler)) {}
  ~ScopedHandler() { RemoveVectoredExceptionHandler(handle_); }
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;
  PVOID Handle() const noexcept { return handle_; }

 private:
  PVOID handle_;
};

class VectoredHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_records.clear();
    g_contexts.clear();
  }
};

// A nonzero first argument puts a handler at the front and 0 at the back, so the list is first,
// middle, last, never. Continuing ends the walk before the fourth.
TEST_F(VectoredHandlers, RunInOrderUntilOneContinues) {
  ScopedHandler middle(0, Executing);
  ScopedHandler last(0, Continuing);
  ScopedHandler first(1, Searching);
  ScopedHandler never(0, Searching);
  const ULONG_PTR arguments[] = {7, 8};
  RaiseException(0x42849FD0, 0, 2, arguments);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"search", "execute", "continue"}));
  ASSERT_EQ(g_records.size(), 3u);
  for (const EXCEPTION_RECORD& record : g_records) {
    EXPECT_EQ(record.ExceptionCode, 0x42849FD0u);
    EXPECT_EQ(record.ExceptionFlags, 0u);
    EXPECT_EQ(record.ExceptionRecord, nullptr);
    EXPECT_NE(record.ExceptionAddress, nullptr);
    ASSERT_EQ(record.NumberParameters, 2u);
    EXPECT_EQ(record.ExceptionInformation[0], 7u);
    EXPECT_EQ(record.ExceptionInformation[1], 8u);
  }
  // False stands for a null ContextRecord.
  EXPECT_EQ(g_contexts, (std::vector<bool>{false, false, false}));
}

TEST_F(VectoredHandlers, KeepAtMostFifteenArguments) {
  ScopedHandler handler(1, Continuing);
  // Values 1 to 20 are offered and 15 kept, so index 14 holds 15. The second raise claims 3
  // arguments with a null array and yields none.
  std::vector<ULONG_PTR> arguments(20);
  for (std::size_t i = 0; i < arguments.size(); ++i) arguments[i] = i + 1;
  RaiseException(1, 0, 20, arguments.data());
  RaiseException(2, 0, 3, nullptr);
  ASSERT_EQ(g_records.size(), 2u);
  ASSERT_EQ(g_records[0].NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
  EXPECT_EQ(g_records[0].ExceptionInformation[14], 15u);
  EXPECT_EQ(g_records[1].NumberParameters, 0u);
}

TEST_F(VectoredHandlers, RemovalNamesOneRegistration) {
  // Stands at the back and ends each walk; without it the raise below would end the test process.
  ScopedHandler continuing(0, Continuing);
  const PVOID once = AddVectoredExceptionHandler(1, Searching);
  const PVOID twice = AddVectoredExceptionHandler(1, Searching);
  ASSERT_NE(once, nullptr);
  ASSERT_NE(once, twice);
  EXPECT_EQ(RemoveVectoredExceptionHandler(once), 1u);
  // The handle is spent, although the same function is still registered under the other one.
  EXPECT_EQ(RemoveVectoredExceptionHandler(once), 0u);
  RaiseException(3, 0, 0, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"search", "continue"}));
  EXPECT_EQ(RemoveVectoredExceptionHandler(twice), 1u);
  EXPECT_EQ(AddVectoredExceptionHandler(0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

using VectoredHandlersDeathTest = VectoredHandlers;

// The exit code is the low byte of the exception code: 0x42849FD0 gives 0xD0.
TEST_F(VectoredHandlersDeathTest, AnExceptionNoHandlerContinuesEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AddVectoredExceptionHandler(0, Searching);
        RaiseException(0x42849FD0, 0, 0, nullptr);
      },
      ::testing::ExitedWithCode(0xD0), "Unhandled exception 0x42849FD0");
}

// Continuing the first exception raises 0xC0000025, whose record points back to the first.
// Continuing that one too ends the process with its low byte, 0x25.
TEST_F(VectoredHandlersDeathTest, ContinuingANonContinuableExceptionEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AddVectoredExceptionHandler(0, ContinuingNoisily);
        RaiseException(0xE0000001, EXCEPTION_NONCONTINUABLE, 0, nullptr);
      },
      ::testing::ExitedWithCode(0x25),
      "handler saw 0xE0000001 flags 1 cause 0x00000000\n"
      "handler saw 0xC0000025 flags 1 cause 0xE0000001\n"
      "Unhandled exception 0xC0000025");
}

TEST(TerminateProcessDeathTest, EndsTheCurrentProcessWithTheLowByteOfTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(TerminateProcess(GetCurrentProcess(), 0xC0000025), ::testing::ExitedWithCode(0x25), "");
  EXPECT_EXIT(TerminateProcess(GetCurrentProcess(), 3), ::testing::ExitedWithCode(3), "");
}

TEST(TerminateProcess, RefusesOtherProcesses) {
  // Cleared first, so the error seen below comes from the call.
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(GetCurrentThread(), 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(TerminateProcess(nullptr, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
