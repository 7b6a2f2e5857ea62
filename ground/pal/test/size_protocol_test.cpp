/*
 * Runs two helpers that copy text into a caller's buffer or, when it does not fit, give the size
 * needed with the terminator counted. The rows of kCases go through Check in char and again in
 * char16_t, which holds both widths to the same numbers. Check tries the in-out form first,
 * refills the buffer, then tries the returning form on the same inputs.
 */
#include "size_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using pal::detail::CopyOrReportSize;
using pal::detail::CopyOrSizeNeeded;

struct SizeCase {
  const char* name;
  std::string_view text;
  DWORD capacity;
  bool nullBuffer;
  bool copies;
  DWORD count;  // the length copied, or the size needed
};

constexpr SizeCase kCases[] = {
    {"exact fit", "abc", 4, false, true, 3},
    {"room to spare", "abc", 10, false, true, 3},
    {"one short: no room for the terminator", "abc", 3, false, false, 4},
    {"two short", "abc", 2, false, false, 4},
    {"zero size", "abc", 0, false, false, 4},
    {"null buffer with zero size", "abc", 0, true, false, 4},
    {"null buffer with a size", "abc", 8, true, false, 4},
    {"empty text, room for the terminator", "", 1, false, true, 0},
    {"empty text, zero size", "", 0, false, false, 1},
    {"empty text, null buffer", "", 0, true, false, 1},
};

// Runs one case on a buffer of `Char` filled with '#', and checks what the caller sees.
template <class Char>
void Check(const SizeCase& c) {
  const std::basic_string<Char> text(c.text.begin(), c.text.end());
  std::basic_string<Char> buffer(16, Char('#'));
  Char* target = c.nullBuffer ? nullptr : buffer.data();

  // Goes in as the capacity and comes back as the count: for "abc", 4 becomes 3 after a copy, and
  // 3 becomes 4 after a refusal.
  DWORD size = c.capacity;
  EXPECT_EQ(CopyOrReportSize(text, target, size), c.copies);
  EXPECT_EQ(size, c.count);
  if (c.copies) {
    EXPECT_EQ(buffer.substr(0, text.size()), text);
    EXPECT_EQ(buffer[text.size()], Char{}) << "terminated";
    EXPECT_EQ(buffer[text.size() + 1], Char('#')) << "nothing past the terminator";
  } else {
    EXPECT_EQ(buffer, std::basic_string<Char>(16, Char('#'))) << "a refused buffer is left alone";
  }

  if (c.nullBuffer && c.capacity != 0) return;  // the returning form is never asked that
  buffer.assign(16, Char('#'));
  EXPECT_EQ(CopyOrSizeNeeded(text, target, c.capacity), c.count);
  // Holds for empty text too, because its lone terminator replaces the first '#'.
  EXPECT_EQ(buffer[0] != Char('#'), c.copies);
}

TEST(SizeProtocol, CopiesWhenTextAndTerminatorFitElseReportsTheSizeNeeded) {
  for (const SizeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("narrow");
      Check<char>(c);
    }
    {
      SCOPED_TRACE("wide");
      Check<char16_t>(c);
    }
  }
}

}  // namespace
