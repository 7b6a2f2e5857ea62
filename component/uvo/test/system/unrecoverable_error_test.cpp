#include <component/uvo/system/base/unrecoverable_error.h>

#include <gtest/gtest.h>

#include <pal/windows.h>

#include <cstdio>
#include <cstring>

namespace {

// Continues the unrecoverable-error exception after saying on stderr what it saw.
LONG WINAPI ContinueUnrecoverable(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode != uvo::kUnrecoverableErrorException) return EXCEPTION_CONTINUE_SEARCH;
  const char* text = record.NumberParameters == 1 ? reinterpret_cast<const char*>(record.ExceptionInformation[0]) : "";
  std::fprintf(stderr, "continued %s flags %u\n", text, static_cast<unsigned>(record.ExceptionFlags));
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(UnrecoverableError, RaisesAContinuableExceptionNamingTheEvent) {
  static int seen = 0;
  static const char* text = nullptr;
  seen = 0;
  const auto handler = [](EXCEPTION_POINTERS* pointers) -> LONG {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (record.ExceptionCode != uvo::kUnrecoverableErrorException || record.ExceptionFlags != 0 ||
        record.NumberParameters != 1) {
      return EXCEPTION_CONTINUE_SEARCH;
    }
    ++seen;
    text = reinterpret_cast<const char*>(record.ExceptionInformation[0]);
    return EXCEPTION_CONTINUE_EXECUTION;
  };
  const PVOID registration = AddVectoredExceptionHandler(1, handler);
  ASSERT_NE(registration, nullptr);
  uvo::RaiseUnrecoverableError();
  RemoveVectoredExceptionHandler(registration);
  EXPECT_EQ(seen, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "uvo::unrecoverable_error");
  EXPECT_EQ(text, uvo::kUnrecoverableErrorText);
}

TEST(UnrecoverableErrorDeathTest, AContinuedExceptionStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AddVectoredExceptionHandler(1, ContinueUnrecoverable);
        uvo::TerminateOnUnrecoverableError();
      },
      ::testing::ExitedWithCode(uvo::kUnrecoverableErrorExitCode & 0xFF), "continued uvo::unrecoverable_error flags 0");
}

TEST(UnrecoverableErrorDeathTest, WithoutAHandlerTheExceptionEndsTheProcessUnhandled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(uvo::TerminateOnUnrecoverableError(), ::testing::ExitedWithCode(0xD0), "Unhandled exception 0x42849FD0");
}

}  // namespace
