/*
 * Checks what the user sees on the console: which stream each kind of message reaches, the summary
 * of counts, and the version line. Small doubles record either the bytes and flushes of a stream
 * or the single Write calls, and other tests run the real Console over string streams. Statistics
 * gathers counts per item kind and hands its summary to a console line by line, so both the text
 * and the number of writes can be compared.
 */
#include "console.h"
#include "action/display_version.h"
#include "statistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace ostinel {
namespace {

// Keeps written bytes apart from flushed ones, or refuses every byte.
class RecordingBuffer : public std::streambuf {
 public:
  explicit RecordingBuffer(bool refuse = false) : refuse_(refuse) {}
  std::string pending;
  std::string flushed;

 protected:
  // The buffer sets up no put area, so every character written to the stream arrives here.
  // Returning eof is how a refused byte makes the stream report failure.
  int_type overflow(int_type c) override {
    if (refuse_ || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
    pending.push_back(traits_type::to_char_type(c));
    return c;
  }
  int sync() override {
    // Moves the waiting bytes over and leaves pending empty, so bytes show up in flushed only once
    // the stream has been flushed.
    flushed += std::exchange(pending, {});
    return 0;
  }

 private:
  bool refuse_;
};

// Each Write as it was called.
class RecordingConsole : public IConsole {
 public:
  void Write(ConsoleMessage kind, const std::string& text) override { calls.emplace_back(kind, text); }
  std::vector<std::pair<ConsoleMessage, std::string>> calls;
};

TEST(Console, EachKindGoesToItsStreamFlushedAndVerboseLinesOnlyWhenVerbose) {
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    RecordingBuffer outBuffer;
    RecordingBuffer errBuffer;
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    Console console(verbose, out, err);
    console.Write(ConsoleMessage::Normal, "normal 1\n");
    console.Write(ConsoleMessage::Verbose, "verbose\n");
    console.Write(ConsoleMessage::Error, "error\n");
    // A value outside the named kinds is dropped in both modes: its text must appear on neither
    // stream.
    console.Write(static_cast<ConsoleMessage>(3), "no kind\n");
    console.Write(ConsoleMessage::Normal, "normal 2\n");

    EXPECT_EQ(outBuffer.flushed, verbose ? "normal 1\nverbose\nnormal 2\n" : "normal 1\nnormal 2\n");
    EXPECT_EQ(errBuffer.flushed, "error\n");
    // Nothing may be left waiting after the last Write, which shows that the console flushes by
    // itself.
    EXPECT_EQ(outBuffer.pending, "");
    EXPECT_TRUE(out.good());
    EXPECT_TRUE(err.good());
  }
}

TEST(Console, AFailedWriteLeavesTheStreamFailedAndTheConsoleGoesOn) {
  RecordingBuffer full(true);
  RecordingBuffer errBuffer;
  std::ostream out(&full);
  std::ostream err(&errBuffer);
  Console console(false, out, err);

  console.Write(ConsoleMessage::Normal, "lost\n");
  console.Write(ConsoleMessage::Error, "still written\n");
  // The stream is already failed here, and this Write must neither throw nor clear that state. The
  // error stream has its own state and is not affected.
  console.Write(ConsoleMessage::Normal, "lost too\n");
  // The program entry reads this state before it writes its verdict.
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(errBuffer.flushed, "still written\n");
  EXPECT_TRUE(err.good());
}

TEST(Statistics, AFreshSummaryIsSixRowsOfZerosOneNormalWritePerLine) {
  Statistics statistics;
  auto console = std::make_shared<RecordingConsole>();
  statistics.PrintSummary(console);

  const std::string separator = "===============================================>\n";
  const std::vector<std::string> expected = {
      separator,
      "Summary( failed / skipped / succeeded ):\n",
      "\tManifests: 0 / 0 / 0\n",
      "\tEnvironment: 0 / 0 / 0\n",
      "\tFiles: 0 / 0 / 0\n",
      "\tFile dirs: 0 / 0 / 0\n",
      "\tRegistries: 0 / 0 / 0\n",
      "\tRegistry values: 0 / 0 / 0\n",
      separator,
  };
  // Two separators, one heading and six rows make nine writes. The sizes must agree before the
  // loop indexes calls.
  ASSERT_EQ(console->calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(console->calls[i].first, ConsoleMessage::Normal) << i;
    EXPECT_EQ(console->calls[i].second, expected[i]);
  }
}

TEST(Statistics, EachRowShowsItsKindsCountsInTheOrderFailedSkippedSucceeded) {
  Statistics statistics;
  // A verify run with one skipped and one succeeded file.
  statistics.Skipped(ItemKind::File);
  statistics.Succeeded(ItemKind::File);
  // Distinct counts per outcome, so that a swapped column shows.
  statistics.Failed(ItemKind::RegistryValue);
  for (int i = 0; i < 2; ++i) statistics.Skipped(ItemKind::RegistryValue);
  // Twelve also shows that a count of two digits is printed in full and without padding, as "1 / 2
  // / 12".
  for (int i = 0; i < 12; ++i) statistics.Succeeded(ItemKind::RegistryValue);
  statistics.Succeeded(ItemKind::Manifest);
  statistics.Failed(ItemKind::Environment);
  statistics.Skipped(ItemKind::FileDir);
  statistics.Failed(ItemKind::Registry);
  // Counted, never printed.
  statistics.Failed(ItemKind::Configuration);
  statistics.Succeeded(ItemKind::Configuration);

  std::ostringstream out;
  std::ostringstream err;
  statistics.PrintSummary(std::make_shared<Console>(false, out, err));
  EXPECT_EQ(out.str(),
            "===============================================>\n"
            "Summary( failed / skipped / succeeded ):\n"
            "\tManifests: 0 / 0 / 1\n"
            "\tEnvironment: 1 / 0 / 0\n"
            "\tFiles: 0 / 1 / 1\n"
            "\tFile dirs: 0 / 1 / 0\n"
            "\tRegistries: 1 / 0 / 0\n"
            "\tRegistry values: 1 / 2 / 12\n"
            "===============================================>\n");
  EXPECT_EQ(err.str(), "");
  // The counts are kept even though the summary has no row for this kind, so CountsOf is the way
  // to read them.
  EXPECT_EQ(statistics.CountsOf(ItemKind::Configuration).failed, 1u);
  EXPECT_EQ(statistics.CountsOf(ItemKind::Configuration).succeeded, 1u);
}

TEST(Statistics, AKindOutsideTheEnumerationIsOutOfRange) {
  Statistics statistics;
  const auto bad = static_cast<ItemKind>(7);
  EXPECT_THROW(statistics.Succeeded(bad), std::out_of_range);
  EXPECT_THROW(statistics.Skipped(bad), std::out_of_range);
  // Read as a signed 32-bit number this is -1, so a test against the upper bound alone would let
  // it through.
  EXPECT_THROW(statistics.Failed(static_cast<ItemKind>(0xFFFFFFFF)), std::out_of_range);
  EXPECT_THROW(statistics.CountsOf(bad), std::out_of_range);
}

TEST(DisplayVersion, WritesTheVersionLineToStandardOutputWhenNotVerbose) {
  EXPECT_TRUE(std::regex_match(action::VersionText(), std::regex(R"(\d+\.\d+\.\d+\.\d+-.{10})")))
      << action::VersionText();

  std::ostringstream out;
  std::ostringstream err;
  // The console is not verbose, so the line appears only if it is written as a normal message; a
  // verbose one would be dropped.
  action::DisplayVersion display(std::make_shared<Console>(false, out, err));
  EXPECT_TRUE(display.Run());
  EXPECT_EQ(out.str(), std::string("Version ") + action::VersionText() + "\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace ostinel
