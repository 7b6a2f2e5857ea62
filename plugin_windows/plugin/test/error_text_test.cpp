// The trace text of a management-server error.
#include <plugin/error_text.h>

#include "library_test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using mostrel::test::Ref;

Ref<QNERR::Error> MadeError(std::int32_t code, const char* file, std::int32_t line) {
  Ref<QNERR::Error> error;
  QNERR_CreateError(error.put(), "QNPAR", code, file, line, u"name");
  return error;
}

TEST(ErrorTextTest, FieldsInOrderWithTheStreamsBase) {
  struct Case {
    std::int32_t code;
    const char* file;
    std::ios_base& (*base)(std::ios_base&);
    std::string expected;  // from " id = " to " msg = "
  };
  // The number 26 reads 1a in hexadecimal and 32 in octal, and -1 reads ffffffff as 32 bits. A
  // null file name is written as "(null)". The expected part stops at "msg = ", leaving the
  // message's wording open.
  const Case cases[] = {
      {-1, nullptr, std::dec, " id = -1 errorSubCode 0 fileName (null) line = 26 msg = "},
      {-1, "params.cpp", std::hex, " id = ffffffff errorSubCode 0 fileName params.cpp line = 1a msg = "},
      {8, "params.cpp", std::oct, " id = 10 errorSubCode 0 fileName params.cpp line = 32 msg = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Ref<QNERR::Error> error = MadeError(c.code, c.file, 26);
    std::ostringstream out;
    // The manipulator changes the stream before the call, so the formatter must leave the caller's
    // base in force.
    out << c.base;
    EXPECT_EQ(&plugin::FormatErrorText(out, error.get()), &out);
    const std::string text = out.str();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(" QNERR::Error { moduleName = QNPAR id = ", 0), 0u) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " }");
  }
}

}  // namespace
