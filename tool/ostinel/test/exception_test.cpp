/*
 * Runs throwers and checks what two functions make of the exception in flight.
 * GetCurrentExceptionText gives the single text a user sees, and uvo::ManageCurrentException gives
 * a result code and, with a tracer, a trace line. Neither takes the exception as an argument, so
 * the helpers call them from inside a catch (...) handler. The text comes from the innermost
 * exception of a chain, while the trace line shows the whole chain.
 */
#include "exception.h"

#include "support/test_services.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/windows.h>

#include <boost/exception/enable_error_info.hpp>
#include <boost/program_options/errors.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace ostinel {
namespace {

// The closing sentinel makes a thrower that returns normally fail its comparison with a readable
// text.
std::string TextOf(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return GetCurrentExceptionText();
  }
  return "nothing thrown";
}

TEST(CurrentExceptionText, ChoosesTheTextByTheKindOfException) {
  EXPECT_EQ(TextOf([] { throw Exception(UVO_SOURCE_FILE, __LINE__, "Config path not specified"); }),
            "Config path not specified");
  // Only the innermost of a chain reaches the user, whatever the kinds on the way.
  EXPECT_EQ(TextOf([] {
              Exception outer(UVO_SOURCE_FILE, __LINE__, "outer");
              uvo::CheckFailedException middle(UVO_SOURCE_FILE, __LINE__);
              middle.Description().append(u"middle");
              // The two escaped bytes are one non-ASCII character in UTF-8, which has to come back
              // unchanged.
              middle.SetNested(Exception(UVO_SOURCE_FILE, __LINE__, "innermost \xC3\xA9"));
              outer.SetNested(middle);
              throw outer;
            }),
            "innermost \xC3\xA9");
  EXPECT_EQ(TextOf([] {
              uvo::CheckFailedException failed(UVO_SOURCE_FILE, __LINE__);
              failed.Description().append(u"framework check");
              throw failed;
            }),
            "framework check");
  // A result-code exception shows the code's own text, not its description.
  EXPECT_EQ(TextOf([] { UVO_CHECK_RESULT(uvo::eOutOfMemory); }), "Out of memory");
  // A code without a text gets a fixed sentence, so the user never sees an empty reason.
  EXPECT_EQ(TextOf([] { UVO_THROW_RESULT(uvo::MakeResult(0x8007FFFF)); }), "Unknown result code");
  // A Windows error without a code of its own reads as the system's message.
  EXPECT_EQ(TextOf([] { UVO_THROW_RESULT(uvo::ResultFromWin32Error(ERROR_CANT_RESOLVE_FILENAME)); }),
            "The name of the file cannot be resolved by the system.");
  EXPECT_EQ(TextOf([] { UVO_THROW_RESULT(uvo::ResultFromWin32Error(ERROR_FILE_TOO_LARGE)); }),
            "The file size exceeds the limit allowed and cannot be saved.");
  // The id is written as hexadecimal in lower case.
  EXPECT_EQ(TextOf([] { throw uvo::BadQueryInterfaceException(0x6EF3329B, UVO_SOURCE_FILE, __LINE__); }),
            "iid:6ef3329b");
  EXPECT_EQ(TextOf([] { throw boost::program_options::error("Wrong trace level"); }), "Wrong trace level");
  // The wrapper adds a boost::exception base to the runtime_error, so the test asks for the
  // message somewhere in the text and not for an exact match.
  EXPECT_NE(TextOf([] { throw boost::enable_error_info(std::runtime_error("tagged")); }).find("tagged"),
            std::string::npos);
  EXPECT_EQ(TextOf([] { throw std::bad_alloc(); }), "std::bad_alloc");
  // The byte 0xFF occurs nowhere in valid UTF-8, so the conversion has to throw.
  EXPECT_EQ(TextOf([] { (void)utils::ToWide("\xFF"); }), "Text that is not valid UTF-8");
  EXPECT_EQ(TextOf([] { throw 42; }), "Unknown exception");
}

// A bare rethrow with nothing in flight ends the process through std::terminate, so this case
// needs an answer without one.
TEST(CurrentExceptionText, OutsideAHandlerIsNoCrash) {
  EXPECT_EQ(GetCurrentExceptionText(), "Unknown exception");
}

TEST(FrameworkExceptions, ResultCodesAndInterfaceIdsAsTheToolReliesOnThem) {
  // No expectation below is sOk, so a thrower that fails to throw is noticed.
  const auto code = [](const std::function<void()>& thrower) {
    try {
      thrower();
    } catch (...) {
      return uvo::ManageCurrentException(nullptr, "prefix: ");
    }
    return uvo::sOk;
  };
  // An exception never reads as success.
  EXPECT_EQ(code([] { UVO_THROW_RESULT(uvo::sOk); }), uvo::eUnexpected);
  EXPECT_EQ(code([] { UVO_THROW_RESULT(uvo::eAccessDenied); }), uvo::eAccessDenied);
  EXPECT_EQ(code([] { throw Exception(UVO_SOURCE_FILE, __LINE__, "tool"); }), uvo::eUnknownException);
  // A length_error counts as memory exhaustion, unlike the tool's own exception above and the int
  // below.
  EXPECT_EQ(code([] { throw std::length_error("long"); }), uvo::eOutOfMemory);
  EXPECT_EQ(code([] { throw 1; }), uvo::eUnknownException);

  // The small id shows the padding: 0xA becomes eight digits, 0000000a.
  uvo::BadQueryInterfaceException plain(0x0000000A, UVO_SOURCE_FILE, __LINE__);
  uvo::types::u16string_t description;
  EXPECT_EQ(plain.GetDescription(description).view(), u"iid:0000000a");
  EXPECT_STREQ(plain.what(), "BadQueryInterfaceException");
  // A description goes in front of the id, joined by a colon, and the second call replaces what
  // the string held.
  plain.Description().append(u"no tracer");
  EXPECT_EQ(plain.GetDescription(description).view(), u"no tracer: iid:0000000a");
}

TEST(FrameworkExceptions, ATraceLineOfToolExceptionsShowsTheirMessagesOnly) {
  uvo::test::CapturingTracer tracer;
  try {
    // Literal file names and line numbers keep the expected trace line independent of edits to
    // this test.
    Exception outer("outer.cpp", 10, "outer");
    outer.SetNested(Exception("inner.cpp", 20, "inner"));
    throw outer;
  } catch (...) {
    EXPECT_EQ(uvo::ManageCurrentException(&tracer, "P: "), uvo::eUnknownException);
  }
  ASSERT_EQ(tracer.Lines().size(), 1u);
  // The chain makes one line, outermost first, each part with its own place.
  EXPECT_EQ(tracer.Lines()[0].text, "P:  - outer. At outer.cpp(10) ; - inner. At inner.cpp(20) ");
  // Derived tool exceptions carry no message of their own in the standard part either.
  EXPECT_STREQ(Exception("a.cpp", 1, "message").what(), "");
}

}  // namespace
}  // namespace ostinel
