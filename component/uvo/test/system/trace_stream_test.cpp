/*
 * Exercises the text stream behind the trace calls: BufferHolder obtains a buffer from the tracer
 * for one level, TraceStream appends text and numbers to it, and Commit hands the finished line
 * over as one message. When the level is filtered out or growing is refused, nothing is delivered.
 * A capturing tracer keeps the lines and counts open buffers and grow requests, so the tests cover
 * buffer ownership as well as formatting.
 */
#include <component/uvo/trace/trace_stream.h>

#include <gtest/gtest.h>

#include <string>

#include "support/test_services.h"

namespace {

using uvo::BufferHolder;
using uvo::test::CapturingTracer;
using uvo::trace::TraceStream;
namespace trace = uvo::trace;

class TraceStreamTest : public ::testing::Test {
 protected:
  // After each test no buffer may still be out and no reference to the tracer may be left.
  void TearDown() override {
    EXPECT_EQ(tracer_.OpenBuffers(), 0);
    EXPECT_EQ(tracer_.RefCount(), 1);
  }
  // Writes one message at level 700 and gives its committed text.
  template <class Write>
  std::string Line(Write&& write) {
    // Line runs several times in one test, so earlier lines have to go for the count of 1 to hold.
    tracer_.Clear();
    BufferHolder holder;
    EXPECT_NE(holder.Init(&tracer_, trace::LevelInfo), nullptr);
    TraceStream s(holder);
    write(s);
    s.Commit();
    const auto lines = tracer_.Lines();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string("<no line>") : lines[0].text;
  }

  CapturingTracer tracer_;
};

TEST_F(TraceStreamTest, CallSiteCommitsOneLineAtItsLevel) {
  {
    BufferHolder holder;
    ASSERT_EQ(holder.Init(&tracer_, trace::LevelError), &holder);
    TraceStream s(holder);
    s << "Open: " << 42 << ' ' << std::string_view("done");
    s.Commit();
    // Commit gives the buffer away, so the holder has none left and the second Commit must not add
    // a line: with the macro's, exactly two are expected.
    EXPECT_EQ(holder.buffer(), nullptr);
    s.Commit();  // nothing left to hand over
  }
  UVO_TRACE(&tracer_, trace::LevelDebug, "second " << 7u);
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, trace::LevelError);
  EXPECT_EQ(lines[0].text, "Open: 42 done");
  EXPECT_EQ(lines[1].level, trace::LevelDebug);
  EXPECT_EQ(lines[1].text, "second 7");
}

TEST_F(TraceStreamTest, FilteredLevelOrMissingTracerSkipsTheMessage) {
  tracer_.SetMaxLevel(trace::LevelError);
  BufferHolder holder;
  EXPECT_EQ(holder.Init(&tracer_, trace::LevelError + 1), nullptr);
  EXPECT_EQ(holder.Init(nullptr, trace::LevelError), nullptr);
  UVO_TRACE(&tracer_, trace::LevelWarning, "never");
  EXPECT_TRUE(tracer_.Lines().empty());
}

TEST_F(TraceStreamTest, NullTextsAreWrittenAsNull) {
  const char* narrow = nullptr;
  const char16_t* wide = nullptr;
  EXPECT_EQ(Line([&](TraceStream& s) { s << narrow << "|" << wide; }), "(null)|(null)");
}

TEST_F(TraceStreamTest, IntegersFollowBaseAdjustmentWidthAndFill) {
  struct Case {
    void (*write)(TraceStream&);
    const char* expected;
  };
  // A negative value in hex shows the two's complement of its own width: 8 digits for int, 16 for
  // 64 bits. showbase adds nothing to octal. Width applies to the next item only and does not cut
  // a longer text, and internal puts the fill between sign and digits: width 6 turns -42 into
  // -00042.
  const Case cases[] = {
      {[](TraceStream& s) { s << -42 << ' ' << 42u << ' ' << std::int64_t{-9223372036854775807 - 1}; },
       "-42 42 -9223372036854775808"},
      {[](TraceStream& s) { s << trace::hex << 255 << ' ' << -1 << ' ' << std::int64_t{-1}; },
       "ff ffffffff ffffffffffffffff"},
      {[](TraceStream& s) { s << trace::hex << trace::showbase << 255u << trace::dec << ' ' << 255u; }, "0xff 255"},
      {[](TraceStream& s) { s << trace::oct << 8 << trace::showbase << ' ' << 8; }, "10 10"},
      {[](TraceStream& s) { s << trace::setw(5) << 42 << '|' << 42; }, "   42|42"},
      {[](TraceStream& s) { s << trace::left << trace::setfill('.') << trace::setw(5) << 42 << '|'; }, "42...|"},
      {[](TraceStream& s) { s << trace::internal << trace::setfill('0') << trace::setw(6) << -42; }, "-00042"},
      {[](TraceStream& s) { s << trace::setw(4) << "ab" << trace::setw(1) << "long"; }, "  ablong"},
      {[](TraceStream& s) { s << true << false; }, "10"},
  };
  for (const Case& c : cases) EXPECT_EQ(Line(c.write), c.expected);
}

TEST_F(TraceStreamTest, WriteUnsigned64UsesGivenPrefixOrShownBase) {
  EXPECT_EQ(Line([](TraceStream& s) { s.WriteUnsigned64(16, 0xABC, nullptr, 0); }), "abc");
  EXPECT_EQ(Line([](TraceStream& s) { s << trace::showbase; s.WriteUnsigned64(16, 0xABC, nullptr, 0); }), "0xabc");
  // A prefix given by the caller replaces the 0x that showbase would add.
  EXPECT_EQ(Line([](TraceStream& s) { s << trace::showbase; s.WriteUnsigned64(16, 0xABC, "#", 1); }), "#abc");
  EXPECT_EQ(Line([](TraceStream& s) { s.WriteUnsigned64(2, 5, nullptr, 0); }), "101");
}

TEST_F(TraceStreamTest, NumberFieldsAndResultCodes) {
  EXPECT_EQ(Line([](TraceStream& s) { s << uvo::text::MakeHexField(0x80000041) << ' ' << uvo::text::MakeHexField(1); }),
            "80000041 00000001");
  const trace::ResultTextFunction text_of = [](uvo::result_t code) -> std::string_view {
    return code == uvo::eOutOfMemory ? "Out of memory" : "";
  };
  // The code is 0x and 8 digits; the text follows in parentheses only when a function is given and
  // knows the code, as for eOutOfMemory but not for 1.
  EXPECT_EQ(Line([&](TraceStream& s) {
              s << trace::ResultCode(uvo::eOutOfMemory, text_of) << ';' << trace::ResultCode(1, text_of) << ';'
                << trace::ResultCode(uvo::eNoInterface);
            }),
            "0x80000041 (Out of memory);0x00000001;0x80000001");
}

TEST_F(TraceStreamTest, PaddedToStreamPlacesFillByAlignment) {
  uvo::text::FormatSpec spec;
  spec.width = 10;
  spec.fill = U'0';
  spec.alignment = 0;
  // Width 10 less 2 for the prefix and 2 for the digits leaves 6 fill characters. Alignment 0 puts
  // them between prefix and digits, -1 after the digits.
  EXPECT_EQ(Line([&](TraceStream& s) { uvo::text::AppendPaddedToStream(s, spec, "ff", 2, "0x", 2); }), "0x000000ff");
  spec.alignment = -1;
  spec.fill = U'_';
  EXPECT_EQ(Line([&](TraceStream& s) { uvo::text::AppendPaddedToStream(s, spec, "ff", 2, "0x", 2); }), "0xff______");
  spec.fill = 0xE9;  // two bytes in UTF-8: no padding
  EXPECT_EQ(Line([&](TraceStream& s) { uvo::text::AppendPaddedToStream(s, spec, "ff", 2, "0x", 2); }), "0xff");
}

TEST_F(TraceStreamTest, CheckLocationLine) {
  EXPECT_EQ(Line([](TraceStream& s) {
              s << trace::CheckLocation{"component/x/source", 120, "hr", nullptr} << trace::ResultCode(uvo::eNotFound);
            }),
            "component/x/source:120(hr),((null)) failed: 0x8000004c");
  // The line number follows the stream's current base, so 255 is ff after hex.
  EXPECT_EQ(Line([](TraceStream& s) { s << trace::hex << trace::CheckLocation{"f", 255, "a", "b"}; }),
            "f:ff(a),(b) failed: ");
}

TEST_F(TraceStreamTest, Utf16TextIsWrittenAsUtf8) {
  // Surrogates that stand alone or in the wrong order are each encoded as three bytes, D800 as ED
  // A0 80, and the text goes on after them. The expected literal is split before the b because
  // \x80b would read as one hex escape.
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
  const char16_t low_first[] = {0xDC00, 0xD800, 0};
  EXPECT_EQ(Line([&](TraceStream& s) { s << std::u16string_view(u"\u00E9\U0001F600") << unpaired << low_first; }),
            "\xC3\xA9\xF0\x9F\x98\x80"
            "a\xED\xA0\x80"
            "b\xED\xB0\x80\xED\xA0\x80");
  const uvo::types::u16string_t framework(u"z\u20AC");
  EXPECT_EQ(Line([&](TraceStream& s) { s << framework << uvo::types::string_t("!"); }), "z\xE2\x82\xAC!");
}

TEST_F(TraceStreamTest, LongMessageGrowsBufferAndKeepsLevel) {
  // 300 + 1 + 300 + 1 + 300 is 902. The second chunk passes 512 and 1024 then holds the rest, so
  // one grow request is enough.
  const std::string chunk(300, 'x');
  {
    BufferHolder holder;
    ASSERT_NE(holder.Init(&tracer_, trace::LevelError), nullptr);
    TraceStream s(holder);
    s << chunk << "|" << chunk << "|" << chunk;
    s.Commit();
  }
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, trace::LevelError);
  EXPECT_EQ(lines[0].text, chunk + "|" + chunk + "|" + chunk);
  EXPECT_EQ(tracer_.GrowRequests(), 1);  // 512 -> 1024
}

TEST_F(TraceStreamTest, RefusedGrowDropsTheMessageWithoutStartingAnother) {
  tracer_.SetRefuseGrow(true);
  {
    BufferHolder holder;
    ASSERT_NE(holder.Init(&tracer_, trace::LevelError), nullptr);
    TraceStream s(holder);
    // 6 + 600 passes 512, so the long text triggers the refused request. The later pieces must be
    // ignored without asking again; otherwise a line without its beginning could come out.
    s << "start " << std::string(600, 'y') << " more" << 12345;
    EXPECT_EQ(s.text().size(), 0u);
    s.Commit();
  }
  EXPECT_TRUE(tracer_.Lines().empty());
  EXPECT_EQ(tracer_.GrowRequests(), 1);
}

TEST_F(TraceStreamTest, UncommittedBufferGoesBackToTheTracer) {
  {
    BufferHolder holder;
    ASSERT_NE(holder.Init(&tracer_, trace::LevelError), nullptr);
    TraceStream s(holder);
    s << "abandoned";
    // The holder owns the buffer until a commit, so leaving its scope has to return it.
    EXPECT_EQ(tracer_.OpenBuffers(), 1);
  }
  EXPECT_EQ(tracer_.OpenBuffers(), 0);
}

TEST(TraceStreamLayout, StartsWithStandardFlagsAndFixedFields) {
  BufferHolder holder;
  TraceStream s(holder);
  EXPECT_EQ(s.flags(), 0x201u);
  EXPECT_EQ(s.precision(), 6);
  EXPECT_EQ(s.width(), 0);
  EXPECT_EQ(s.fill(), ' ');
  EXPECT_EQ(s.Reserve(1), nullptr);  // no buffer: nothing is written
  s.Commit();
}

}  // namespace
