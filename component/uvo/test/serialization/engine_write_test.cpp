/*
 * Drives the engine's write walk over hand-built type nodes and compares the exact bytes, result
 * codes and trace texts that come out. A test builds a node from code bytes, hands it to
 * WriteValue with a context that points at the fixture's tracer and stream, and looks at what the
 * stream collected. The stream double can also take bytes in small pieces, take none, or fill up,
 * which shows how the walk ends on a stream failure. Bytes, limits and call counts stay in the
 * stream until a test clears or replaces it, so the order of writes and checks within a test
 * matters.
 */
#include <component/uvo/serialization/engine/lifecycle.h>
#include <component/uvo/serialization/engine/stream_writer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_services.h"
#include "support/type_code_builder.h"

namespace uvo::serialization::engine {
namespace {

using test::CodeBytes;
using namespace test::code;

// Collects what is written; can take few bytes per call, take nothing, or be
// full after some bytes (it takes up to there, then fails).
class ScriptedStream final : public IIO {
 public:
  // The counts are fixed because the fixture owns the stream as a plain member; references do not
  // decide how long it lives.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  result_t Read(void*, std::uint32_t, std::uint32_t* read) override {
    *read = 0;
    return eNotSupported;
  }
  result_t Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override {
    // Counts refused and empty calls too, so a test can see whether the writer tried again after a
    // failure.
    ++writes;
    *written = 0;
    // The call that reaches the limit still succeeds with a short count, and the next one fails.
    // With a limit of 2, one byte held and three offered, this call takes one byte and returns
    // sOk; the call after it returns the failure.
    if (failAfterBytes != kNever && bytes.size() >= failAfterBytes) return failure;
    if (acceptNothing) return sOk;
    std::uint32_t taken = std::min(count, maxPerWrite);
    // The subtraction cannot wrap, because the check above has already returned once the limit is
    // reached. The minimum is taken in size_t and is no larger than the 32-bit count, so the cast
    // loses nothing.
    if (failAfterBytes != kNever) taken = static_cast<std::uint32_t>(std::min<std::size_t>(taken, failAfterBytes - bytes.size()));
    bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(buffer),
                 static_cast<const std::uint8_t*>(buffer) + taken);
    *written = taken;
    return sOk;
  }
  result_t Seek(std::uint32_t, std::int64_t, std::uint64_t*) override { return eNotSupported; }
  result_t GetPosition(std::uint64_t*) override { return eNotSupported; }
  result_t GetSize(std::uint64_t*) override { return eNotSupported; }
  result_t SetSize(std::uint64_t) override { return eNotSupported; }
  result_t Flush() override { return sOk; }

  static constexpr std::size_t kNever = ~std::size_t{0};
  CodeBytes bytes;
  std::uint32_t maxPerWrite = 0xFFFFFFFF;
  bool acceptNothing = false;
  std::size_t failAfterBytes = kNever;
  // Tests expect WriteValue to hand this very code back, so it differs from the eOutOfSpace that
  // stands for a stream taking nothing.
  result_t failure = eAccessDenied;
  int writes = 0;
};

class EngineWrite : public ::testing::Test {
 protected:
  // Returns a new context by value, so a test may change its copy without touching later walks. No
  // object reference handler is set; a test that needs one adds it to the copy.
  SerWalkContext Root() { return SerWalkContext{&tracer_, nullptr, nullptr, &stream_, 0, nullptr, nullptr}; }
  // Appends to whatever the stream already holds, which lets a test write a header first and a
  // value behind it.
  result_t Write(const CodeBytes& nodeBytes, const void* value, TypeTable table = nullptr) {
    return WriteValue(code_.Node(nodeBytes, table), Root(), value);
  }
  // Clears the bytes but not the call count or the scripted limits, so those carry over from one
  // call to the next. A failed write is reported without stopping the test, and the bytes written
  // so far are still returned.
  CodeBytes Written(const CodeBytes& nodeBytes, const void* value, TypeTable table = nullptr) {
    stream_.bytes.clear();
    EXPECT_EQ(Write(nodeBytes, value, table), sOk);
    return stream_.bytes;
  }

  test::TypeCodeBuilder code_;
  test::CapturingTracer tracer_;
  ScriptedStream stream_;
};

// The first four bytes come from WriteStreamHeader. The last one is the text's length of zero,
// with nothing after it.
TEST_F(EngineWrite, EmptyStringAfterTheHeader) {
  const types::string_t empty;
  ASSERT_EQ(WriteStreamHeader(&stream_), sOk);
  ASSERT_EQ(Write(String8(), &empty), sOk);
  EXPECT_EQ(stream_.bytes, (CodeBytes{0x01, 0x00, 0x08, 0x00, 0x00}));
}

// The varints carry seven bits a byte, highest group first, with the top bit set on each byte but
// the last. 300 is 2 * 128 + 44 and becomes 0x82 0x2C. Eight and sixteen bit values bypass this
// and go out raw, low byte first, so 0xABCD becomes 0xCD 0xAB.
TEST_F(EngineWrite, ScalarsUseStreamVarintsAndRawBytes) {
  struct Case {
    CodeBytes node;
    std::uint64_t value;
    CodeBytes expected;
  };
  const Case cases[] = {
      {Int32(), 0, {0x00}},
      {Int32(), 127, {0x7F}},
      {Int32(), 128, {0x81, 0x00}},
      {Int32(), 300, {0x82, 0x2C}},
      {Int32(), 0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
      {Primitive(20, 4), 0x80000000, {0x88, 0x80, 0x80, 0x80, 0x00}},
      {Int64(), 0xFFFFFFFFFFFFFFFF, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {Primitive(23, 8), 0x100000000, {0x90, 0x80, 0x80, 0x80, 0x00}},
      {Int16(), 0xABCD, {0xCD, 0xAB}},
      {Primitive(19, 2), 0x0102, {0x02, 0x01}},
      {Int8(), 0xFE, {0xFE}},
      {Primitive(17, 1), 0x7F, {0x7F}},
      {Bool(), 1, {0x01}},
      {Primitive(0, 0), 0x55, {}},
  };
  // Each value sits in 64-bit storage while the node describes a type that may be narrower. This
  // relies on a little-endian machine, where the low bytes lie at the address passed in.
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.node, &c.value), c.expected) << "value " << c.value;
  }
}

TEST_F(EngineWrite, SixteenBytesAreWrittenAsTheyAre) {
  std::uint8_t value[16];
  for (int i = 0; i < 16; ++i) value[i] = static_cast<std::uint8_t>(0xF0 + i);
  EXPECT_EQ(Written(Primitive(35, 16), value), CodeBytes(value, value + 16));
}

// Lengths change at multiples of seven bits: 0x3FFF has 14 bits and fits two bytes, 0x4000 has 15
// and needs three. A full 64-bit value splits into one bit and nine groups of seven, so the first
// byte is 0x81 and ten bytes of buffer are enough.
TEST_F(EngineWrite, EncodeStreamVarintTakesAtMostTenBytes) {
  std::uint8_t out[10];
  EXPECT_EQ(EncodeStreamVarint(0, out), 1u);
  EXPECT_EQ(EncodeStreamVarint(0x7F, out), 1u);
  EXPECT_EQ(EncodeStreamVarint(0x3FFF, out), 2u);
  EXPECT_EQ(EncodeStreamVarint(0x4000, out), 3u);
  EXPECT_EQ(EncodeStreamVarint(~std::uint64_t{0}, out), 10u);
  EXPECT_EQ(out[0], 0x81);
  EXPECT_EQ(out[9], 0x7F);
}

// The count in front is in UTF-8 bytes, not in characters or source units: the first text has five
// characters but counts six, since its accented letter takes two bytes. Unpaired surrogates at the
// end of a text become U+FFFD, three bytes.
TEST_F(EngineWrite, TextsBecomeCountedUtf8) {
  const types::string_t narrow("h\xC3\xA9llo");
  EXPECT_EQ(Written(String8(), &narrow), (CodeBytes{0x06, 'h', 0xC3, 0xA9, 'l', 'l', 'o'}));

  struct Case {
    std::u16string text;
    CodeBytes expected;
  };
  const Case cases[] = {
      {u"", {0x00}},
      {u"A\u00E9\u20AC", {0x06, 'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
      {u"\U0001F600", {0x04, 0xF0, 0x9F, 0x98, 0x80}},
      {std::u16string(u"x") + char16_t(0xD83D), {0x04, 'x', 0xEF, 0xBF, 0xBD}},
      {std::u16string(1, char16_t(0xDC00)), {0x03, 0xEF, 0xBF, 0xBD}},
      // A surrogate pairs with whatever unit follows it.
      {std::u16string(1, char16_t(0xDC00)) + u"A", {0x04, 0xF0, 0x90, 0x81, 0x81}},
  };
  for (const Case& c : cases) {
    const types::u16string_t text(c.text.data(), static_cast<std::uint32_t>(c.text.size()));
    EXPECT_EQ(Written(String16(), &text), c.expected);
    // A reference holds just a pointer and a length, and must give the same bytes as the string
    // that owns its text.
    const TextReference<char16_t> reference{c.text.data(), static_cast<std::uint32_t>(c.text.size())};
    EXPECT_EQ(Written(Primitive(5, sizeof(reference)), &reference), c.expected);
  }

  const std::u32string wide = U"a\u00E9\U0001F600";
  U32String utf32;
  utf32.assign(wide.data(), static_cast<std::uint32_t>(wide.size()));
  const CodeBytes utf8{0x07, 'a', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(Written(String32(), &utf32), utf8);
  const TextReference<char32_t> wideReference{wide.data(), static_cast<std::uint32_t>(wide.size())};
  EXPECT_EQ(Written(Primitive(6, sizeof(wideReference)), &wideReference), utf8);

  // The length rules, not the terminator: with a length of 2 the third letter stays out.
  const TextReference<char> narrowReference{"abc", 2};
  EXPECT_EQ(Written(Primitive(4, sizeof(narrowReference)), &narrowReference), (CodeBytes{0x02, 'a', 'b'}));
}

// Each round adds a three-byte and a four-byte character, so 1000 rounds make 7000 bytes. The
// count is 54 * 128 + 88, hence 0xB6 0x58. Those two bytes shift the pieces of seven the stream
// takes against the seven-byte pattern, so characters are split across calls and a short write
// that lost or repeated bytes would show.
TEST_F(EngineWrite, LongTextIsWrittenWhole) {
  std::u16string text;
  for (int i = 0; i < 1000; ++i) text += u"\u20AC\U0001F600";
  const types::u16string_t value(text.data(), static_cast<std::uint32_t>(text.size()));
  stream_.maxPerWrite = 7;
  const CodeBytes written = Written(String16(), &value);
  // Must stop the test on a mismatch, because the loop below steps through the bytes in sevens and
  // relies on this exact size.
  ASSERT_EQ(written.size(), 2u + 7000u);
  EXPECT_EQ((CodeBytes(written.begin(), written.begin() + 2)), (CodeBytes{0xB6, 0x58}));  // 7000
  for (std::size_t i = 2; i < written.size(); i += 7) {
    ASSERT_EQ((CodeBytes(written.begin() + i, written.begin() + i + 7)),
              (CodeBytes{0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}))
        << i;
  }
}

// The builder is given the array's size in bytes, while the stream gets the number of elements: 12
// bytes of four-byte numbers count as 3. The 200 in the middle is 128 + 72 and becomes 0x81 0x48.
TEST_F(EngineWrite, FixedArraysCountTheirElements) {
  const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Written(FixedArray(Int8(), 6, kPod), bytes), (CodeBytes{0x06, 1, 2, 3, 4, 5, 6}));
  // Has to come before the next write, since the call count is not reset between writes.
  EXPECT_EQ(stream_.writes, 1);  // the whole value in one block

  const std::uint32_t numbers[3] = {1, 200, 3};
  EXPECT_EQ(Written(FixedArray(Int32(), 12, kPod), numbers), (CodeBytes{0x03, 0x01, 0x81, 0x48, 0x03}));
}

// A null pointer or an absent optional is a single 0x00; a present one is 0x01 followed by the
// value it leads to.
TEST_F(EngineWrite, PointersOptionalsAndReferences) {
  const std::uint32_t target = 5;
  const std::uint32_t* pointer = nullptr;
  EXPECT_EQ(Written(Pointer(Int32()), &pointer), (CodeBytes{0x00}));
  pointer = &target;
  EXPECT_EQ(Written(Pointer(Int32()), &pointer), (CodeBytes{0x01, 0x05}));

  // The flag lies behind the value, where the node expects it. The value is set even while the
  // flag is zero, so a writer that ignored the flag would give itself away.
  struct {
    std::uint32_t value;
    std::uint8_t present;
  } optional{0x81, 0};
  const CodeBytes optionalNode = Optional(Int32(), sizeof(optional));
  EXPECT_EQ(Written(optionalNode, &optional), (CodeBytes{0x00}));
  optional.present = 1;
  EXPECT_EQ(Written(optionalNode, &optional), (CodeBytes{0x01, 0x81, 0x01}));

  // A reference through the table writes the referenced type.
  test::TypeCodeBuilder family;
  // The array has to exist before its entry is filled, because the definition is built with the
  // address of the table it belongs to.
  const void* table[1] = {};
  table[0] = family.Definition(Int32(), table);
  const std::uint32_t value = 128;
  EXPECT_EQ(Written(Reference(0, 4), &value, table), (CodeBytes{0x81, 0x00}));
}

TEST_F(EngineWrite, VectorsAndSpansCountTheirElements) {
  types::vector_t<std::uint32_t> numbers{7, 300};
  EXPECT_EQ(Written(Vector(Int32()), &numbers), (CodeBytes{0x02, 0x07, 0x82, 0x2C}));
  types::vector_t<std::uint8_t> bytes{9, 8, 7};
  EXPECT_EQ(Written(Vector(Int8()), &bytes), (CodeBytes{0x03, 9, 8, 7}));
  types::vector_t<std::uint32_t> none;
  EXPECT_EQ(Written(Vector(Int32()), &none), (CodeBytes{0x00}));

  std::uint32_t items[2] = {1, 2};
  // The end pointer is one past the last item, so the count comes from the distance: eight bytes
  // over four-byte elements give 2.
  SpanLayout span{reinterpret_cast<std::uint8_t*>(items), reinterpret_cast<std::uint8_t*>(items + 2)};
  EXPECT_EQ(Written(Span(Int32(), Vector(Int32())), &span), (CodeBytes{0x02, 0x01, 0x02}));
}

struct Pair {
  std::uint32_t number;
  types::string_t text;
};

// The list names the text first although the number lies first in memory, so the output shows that
// list order and offsets decide. Neither member names nor a member count reach the stream.
TEST_F(EngineWrite, MembersFollowEachOtherInListOrder) {
  const Pair pair{3, types::string_t("ab")};
  const CodeBytes list =
      MemberList(sizeof(Pair), 0, {{"text", offsetof(Pair, text), String8()}, {"number", 0, Int32()}});
  EXPECT_EQ(Written(list, &pair), (CodeBytes{0x02, 'a', 'b', 0x03}));

  const CodeBytes withDefaults =
      DefaultedStruct(sizeof(Pair), 0, 0, {{"number", 0, Int32()}}, {{"text", offsetof(Pair, text), String8()}});
  // The table entry points at the very pair being written, and the member of the second list is
  // still written in full.
  const void* table[1] = {&pair};
  EXPECT_EQ(Written(withDefaults, &pair, table), (CodeBytes{0x03, 0x02, 'a', 'b'}));
}

// An empty any is a lone zero. Otherwise the type id goes first as a varint: 0x1A2B is 52 * 128 +
// 43, hence 0xB4 0x2B, and the held 200 follows. The any refers to the held number by address, so
// that number must outlive the write.
TEST_F(EngineWrite, AnyValuesWriteTheirTypeIdAndValue) {
  const types::any_t empty = MakeEmptyAny();
  EXPECT_EQ(Written(Any(), &empty), (CodeBytes{0x00}));

  std::uint32_t held = 200;
  const types::any_t any{code_.Node(Int32()), &held, 0x1A2B};
  EXPECT_EQ(Written(Any(), &any), (CodeBytes{0xB4, 0x2B, 0x81, 0x48}));
}

// Members before the unknown one are already on the stream when the walk fails, so the 0x01 stays
// there. The trace calls the failing member `item`, not by the name given in the list.
TEST_F(EngineWrite, UnknownTypesAreReportedWhereTheyAre) {
  struct {
    std::uint32_t number;
    std::uint8_t odd;
  } value{1, 2};
  const CodeBytes list = MemberList(8, 0, {{"number", 0, Int32()}, {"odd", 4, Primitive(99, 1)}});
  EXPECT_EQ(Write(list, &value), eInvalidType);
  EXPECT_EQ(stream_.bytes, (CodeBytes{0x01}));
  ASSERT_EQ(tracer_.Texts().size(), 1u);
  EXPECT_EQ(tracer_.Texts()[0],
            "Error: `unknown type` while working on `item` of `user-defined value`: 0x8000005d (Invalid type)");

  // Cleared so that the count below covers just the two nodes that follow, each of which adds one
  // text.
  tracer_.Clear();
  EXPECT_EQ(Write(NodeBytes(0, 4, CodeBytes{11}), &value), eInvalidType);
  EXPECT_EQ(Write(NodeBytes(0, 4, CodeBytes{}), &value), eInvalidType);
  EXPECT_EQ(tracer_.Texts().size(), 2u);
}

// The table entry is a valid definition, but of a number instead of an object reference, so
// following it must fail rather than treat the number as an object.
TEST_F(EngineWrite, IndirectReferenceToSomethingElseIsUnknown) {
  test::TypeCodeBuilder family;
  const void* table[1] = {};
  table[0] = family.Definition(Int32(), table);
  IObject* object = nullptr;
  EXPECT_EQ(Write(IndirectObjectRef(0), &object, table), eInvalidType);
  // A missing definition is unknown too.
  const void* emptyTable[1] = {nullptr};
  EXPECT_EQ(Write(Reference(0, 4), &object, emptyTable), eInvalidType);
  EXPECT_EQ(tracer_.Texts().size(), 2u);
}

class RecordingHandler final : public IObjectRefHandler {
 public:
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  result_t Write(const ObjectRefOperands& operands, IObject* object, IIO* stream) override {
    // Kept for the test to check after the walk, as are the object and the marker byte, which goes
    // straight to the stream.
    seen = operands;
    written = object;
    const std::uint8_t marker = 0xAB;
    std::uint32_t count = 0;
    stream->Write(&marker, 1, &count);
    // The marker is written before the result is returned, so a failing result leaves its byte
    // behind.
    return result;
  }
  void Read(ObjectRefReadResult* out, const ObjectRefOperands&, IIO*) override { *out = {1, eNotSupported, nullptr}; }

  ObjectRefOperands seen{};
  IObject* written = nullptr;
  result_t result = sOk;
};

// Without a handler the walk gives eNotImplemented and traces the identifier in decimal:
// 0xF0000001 is 4026531841. With one, the indexes 1 and 2 arrive as the table entries they name,
// and the handler's result comes back unchanged.
TEST_F(EngineWrite, ObjectReferencesNeedAHandler) {
  const int entry1 = 1;
  const int entry2 = 2;
  const void* table[3] = {nullptr, &entry1, &entry2};
  IObject* object = &tracer_;
  const CodeBytes node = ObjectRef(0xF0000001, 1, 2, CodeBytes{0x11, 0x22});

  EXPECT_EQ(Write(node, &object, table), eNotImplemented);
  ASSERT_EQ(tracer_.Texts().size(), 1u);
  EXPECT_EQ(tracer_.Texts()[0].rfind("Error: `4026531841` while working on `user-defined value`: 0x80000043", 0), 0u);

  RecordingHandler handler;
  SerWalkContext context = Root();
  context.handler = &handler;
  stream_.bytes.clear();
  ASSERT_EQ(WriteValue(code_.Node(node, table), context, &object), sOk);
  EXPECT_EQ(stream_.bytes, (CodeBytes{0xAB}));
  EXPECT_EQ(handler.written, object);
  EXPECT_EQ(handler.seen.identifier, 0xF0000001u);
  EXPECT_EQ(handler.seen.table, table);
  EXPECT_EQ(handler.seen.entry1, &entry1);
  EXPECT_EQ(handler.seen.entry2, &entry2);
  EXPECT_EQ((CodeBytes(handler.seen.blob, handler.seen.blob + handler.seen.blobLength)), (CodeBytes{0x11, 0x22}));

  handler.result = eAccessDenied;
  EXPECT_EQ(WriteValue(code_.Node(node, table), context, &object), eAccessDenied);

  // The handler writes behind the bytes before it, and the bytes after follow its own.
  struct {
    std::uint32_t before;
    IObject* object;
    std::uint32_t after;
  } value{5, object, 128};
  // Shows that a value held back by the walk is passed on before the handler gets the stream. Were
  // the 5 still waiting, it would land behind 0xAB.
  const CodeBytes list =
      MemberList(sizeof(value), kPod,
                 {{"", offsetof(decltype(value), before), Int32()},
                  {"", offsetof(decltype(value), object), node},
                  {"", offsetof(decltype(value), after), Int32()}});
  handler.result = sOk;
  stream_.bytes.clear();
  ASSERT_EQ(WriteValue(code_.Node(list, table), context, &value), sOk);
  EXPECT_EQ(stream_.bytes, (CodeBytes{0x05, 0xAB, 0x81, 0x00}));
}

TEST_F(EngineWrite, StreamFailuresEndTheWalk) {
  types::vector_t<std::uint32_t> numbers{1, 2, 3};

  // The whole value would be 0x03 0x01 0x02 0x03; the stream has room for the count and the first
  // number.
  stream_.failAfterBytes = 2;
  EXPECT_EQ(Write(Vector(Int32()), &numbers), eAccessDenied);
  EXPECT_EQ(stream_.bytes, (CodeBytes{0x03, 0x01}));

  stream_ = ScriptedStream();
  // A stream that reports success but takes nothing would keep a plain retry loop going forever.
  // It is turned into eOutOfSpace after a single call.
  stream_.acceptNothing = true;
  EXPECT_EQ(Write(Vector(Int32()), &numbers), eOutOfSpace);
  EXPECT_EQ(stream_.writes, 1);

  stream_ = ScriptedStream();
  stream_.maxPerWrite = 1;
  EXPECT_EQ(WriteAll(&stream_, "abcd", 4), sOk);
  EXPECT_EQ(stream_.bytes, (CodeBytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(stream_.writes, 4);
}

TEST_F(EngineWrite, AStreamFullPartWayGetsEveryByteBeforeItsFailure) {
  const types::string_t text(std::string(10000, 'x'));
  CodeBytes expected{0xCE, 0x10};  // 10000
  expected.insert(expected.end(), 10000, 'x');
  // The count 10000 is 78 * 128 + 16, two bytes, so the whole is 10002 bytes. The limits fall
  // inside the count, right behind it, inside the text, and one byte before the end.
  for (const std::size_t full : {std::size_t{1}, std::size_t{2}, std::size_t{4100}, std::size_t{10001}}) {
    stream_ = ScriptedStream();
    stream_.failAfterBytes = full;
    EXPECT_EQ(Write(String8(), &text), eAccessDenied) << full;
    EXPECT_EQ(stream_.bytes, CodeBytes(expected.begin(), expected.begin() + full)) << full;
  }
  stream_ = ScriptedStream();
  stream_.maxPerWrite = 5;
  EXPECT_EQ(Written(String8(), &text), expected);
}

// 300 takes two bytes and the stream has room for one. The earlier stream failure wins over the
// unknown type behind it, and no trace is left, unlike for a type error.
TEST_F(EngineWrite, AStreamFailureBeforeAnUnknownTypeEndsTheWalkUnreported) {
  struct {
    std::uint32_t number;
    std::uint8_t odd;
  } value{300, 2};
  const CodeBytes list = MemberList(8, 0, {{"number", 0, Int32()}, {"odd", 4, Primitive(99, 1)}});
  stream_.failAfterBytes = 1;
  EXPECT_EQ(Write(list, &value), eAccessDenied);
  EXPECT_EQ(stream_.bytes, (CodeBytes{0x82}));
  EXPECT_TRUE(tracer_.Texts().empty());
}

TEST_F(EngineWrite, RangeWritesValuesWithoutACount) {
  const std::uint32_t numbers[3] = {1, 128, 2};
  // The end is one past the last value, and nothing in front tells a reader how many values
  // follow.
  ASSERT_EQ(WriteRange(code_.Node(Int32()), Root(), numbers, numbers + 3), sOk);
  EXPECT_EQ(stream_.bytes, (CodeBytes{0x01, 0x81, 0x00, 0x02}));
}

// The path runs from the innermost step outwards: the pointer's target, the vector's element, then
// the value the walk began with.
TEST_F(EngineWrite, NestedValuesReportTheirPath) {
  // vector of pointers to a type the engine does not know
  std::uint32_t target = 1;
  types::vector_t<std::uint32_t*> pointers{&target};
  EXPECT_EQ(Write(Vector(Pointer(Primitive(10, 4))), &pointers), eInvalidType);
  ASSERT_EQ(tracer_.Texts().size(), 1u);
  EXPECT_EQ(tracer_.Texts()[0],
            "Error: `unknown type` while working on `deref` of `[]` of `user-defined value`: 0x8000005d (Invalid "
            "type)");
}

}  // namespace
}  // namespace uvo::serialization::engine
