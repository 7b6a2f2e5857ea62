/*
 * Checks the system texts that FormatMessageA gives for error numbers, and the requests it
 * refuses. The calls mostly go through one helper that turns the filled buffer into a string, with
 * an empty string for failure, after which the tests read the last error.
 */
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The returned count leaves out the terminating zero, so the string ends with the text's own line
// end.
std::string Message(DWORD error, DWORD size = 256, DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM) {
  std::string buffer(size, '?');
  const DWORD written = FormatMessageA(flags, nullptr, error, 0, buffer.data(), size, nullptr);
  return written == 0 ? std::string() : buffer.substr(0, written);
}

TEST(FormatMessage, SystemTextsEndWithALineEndAndUnknownNumbersHaveNone) {
  EXPECT_EQ(Message(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.\r\n");
  EXPECT_EQ(Message(ERROR_MORE_DATA, 256, FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS),
            "More data is available.\r\n");

  // The numbers that file errors of their own kind give.
  EXPECT_EQ(Message(ERROR_WRITE_PROTECT), "The media is write protected.\r\n");
  EXPECT_EQ(Message(ERROR_FILENAME_EXCED_RANGE), "The filename or extension is too long.\r\n");
  EXPECT_EQ(Message(ERROR_FILE_TOO_LARGE), "The file size exceeds the limit allowed and cannot be saved.\r\n");
  EXPECT_EQ(Message(ERROR_CANT_RESOLVE_FILENAME), "The name of the file cannot be resolved by the system.\r\n");

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(Message(0xFFFFu), "");
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(FormatMessage, RefusesSmallBuffersAndOtherSources) {
  const std::string text = "Access is denied.\r\n";
  // The terminating zero needs room too.
  EXPECT_EQ(Message(ERROR_ACCESS_DENIED, static_cast<DWORD>(text.size())), "");
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(Message(ERROR_ACCESS_DENIED, static_cast<DWORD>(text.size() + 1)), text);

  // Without the system flag the call has no source to take the text from.
  EXPECT_EQ(Message(ERROR_ACCESS_DENIED, 256, FORMAT_MESSAGE_IGNORE_INSERTS), "");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  char buffer[64];
  // Here a source pointer is passed along with the system flag, and the layer refuses the pair.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, buffer, ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
