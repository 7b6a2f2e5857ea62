/*
 * Exercises the reading side of the stream engine: hand-written byte streams go in, and results,
 * decoded values, error reports, kept allocations and the final stream position are checked. The
 * first tests drive StreamReader and the UTF-8 helpers directly; the others build a type
 * description with the type code builder and hand it to ReadValue together with a context of
 * tracer, handler, stream, resolver and keeper. The EngineRead fixture holds the state shared by
 * the steps of one test, so reports and kept allocations add up until they are cleared or
 * released. Values laid out by hand are ended with Destroy, given the same node that read them,
 * because the node carries the element type. Small stream, handler and allocator doubles provoke
 * failing reads, unknown sizes and refused allocations.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/engine/lifecycle.h>
#include <component/uvo/serialization/engine/stream_reader.h>
#include <component/uvo/serialization/engine/stream_writer.h>
#include <component/uvo/serialization/engine/type_code.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/types/basic_string.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/one_type_resolver.h"
#include "support/test_services.h"
#include "support/trickle_io.h"
#include "support/type_code_builder.h"

namespace uvo {
namespace {

using serialization::engine::ReadValue;
using serialization::engine::SpanLayout;
using serialization::engine::StreamReader;
using serialization::engine::TextReference;
using serialization::engine::VectorLayout;
using test::CodeBytes;
using test::OneTypeResolver;
using test::TrickleIO;
using namespace test::code;

types::byte_vector_t ToBytes(const CodeBytes& bytes) {
  return types::byte_vector_t(bytes.data(), bytes.data() + bytes.size());
}

// A memory stream whose Reads fail once they would reach past `limit`, as a
// stream with a bad sector does; it tells its size and seeks.
class LimitedIO final : public IIO {
 public:
  // The limit is separate from the size: GetSize still reports the whole inner stream, so a reader
  // that checks lengths against the size finds nothing wrong and meets the limit only when it
  // reads.
  LimitedIO(const types::byte_vector_t& bytes, std::uint64_t limit) : limit_(limit) {
    EXPECT_EQ(memory_io::CreateReadOnlyMemoryIO(bytes, inner_), sOk);
  }
  // The count is a constant because the tests keep this object on the stack; Release must not
  // delete it.
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    std::uint64_t position = 0;
    inner_->GetPosition(&position);
    // A request that crosses the limit fails as a whole and delivers nothing, not even the bytes
    // before the limit. With limit 10 and position 8, a request for 4 fails while one for 2
    // succeeds. With the limit equal to the size, a request beyond the end is refused too, where
    // other streams might shorten it.
    if (position + count > limit_) {
      *read = 0;
      return eAccessDenied;
    }
    return inner_->Read(buffer, count, read);
  }
  result_t Write(const void*, std::uint32_t, std::uint32_t*) override { return eNotSupported; }
  result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* position) override {
    return inner_->Seek(origin, offset, position);
  }
  result_t GetPosition(std::uint64_t* position) override { return inner_->GetPosition(position); }
  result_t GetSize(std::uint64_t* size) override { return inner_->GetSize(size); }
  result_t SetSize(std::uint64_t) override { return eNotSupported; }
  result_t Flush() override { return sOk; }

 private:
  iface_ptr_t<IIO> inner_;
  std::uint64_t limit_;
};

// Reads values from a memory stream into caller memory, with a keeper and a capturing tracer.
class EngineRead : public ::testing::Test {
 protected:
  // Each call replaces bytes_ and io_ with a fresh stream starting at 0, but leaves tracer_ and
  // keeper_ as they are. A test that reads twice therefore sees the reports and kept allocations
  // of both reads unless it clears them in between.
  result_t Read(const TypeNode& node, const CodeBytes& stream, void* value, ITypeNodeResolver* resolver = nullptr) {
    bytes_ = ToBytes(stream);
    EXPECT_EQ(memory_io::CreateReadOnlyMemoryIO(bytes_, io_), sOk);
    // The fields are positional. The second is the object reference handler, null here, so tests
    // that need a handler or another stream build their own context and call ReadValue themselves.
    const SerWalkContext root{&tracer_, nullptr, nullptr, io_.get(), 0, resolver, &keeper_};
    return ReadValue(node, root, value);
  }
  // Texts gathered since the last Clear, over all reads made so far; an empty list means that no
  // read reported anything.
  std::vector<std::string> Reports() const { return tracer_.Texts(); }
  // Where the last Read left its stream.
  std::uint64_t Position() const {
    std::uint64_t position = 0;
    EXPECT_EQ(io_->GetPosition(&position), sOk);
    return position;
  }

  test::TypeCodeBuilder code_;
  test::CapturingTracer tracer_;
  // Tracks storage that the reader allocated and the value only points at. ReleaseAll also writes
  // null back into the pointers that refer to it, so it has to run while the value read is still
  // alive.
  SerAllocationKeeper keeper_;
  types::byte_vector_t bytes_;
  iface_ptr_t<IIO> io_;
};

// ---- stream primitives ----

struct VarintCase {
  CodeBytes bytes;
  result_t result;
  // Compared only when result is sOk; the failing cases carry a 0 that is not looked at.
  std::uint64_t value;
};

// Gives `count` copies of `byte` followed by `tail`; Repeat(0x80, 2, {0x05}) is 80 80 05, a
// three-byte varint with two leading zero groups.
CodeBytes Repeat(std::uint8_t byte, std::size_t count, CodeBytes tail = {}) {
  CodeBytes bytes(count, byte);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// A varint may run to any length; the groups beyond the low 64 bits shift out.
TEST(EngineStreamReader, DecodesStreamVarintsOfAnyLength) {
  // Groups of seven bits come highest first, and a set top bit means that another group follows.
  // 81 00 is 1 * 128 + 0 = 128. In the case starting with 0x82 ten more groups follow, so its bit
  // lands at position 71 and is lost, leaving the 1 of the last byte. Input that ends while the
  // top bit is still set is too short, whatever its length.
  const VarintCase cases[] = {
      {{0x00}, sOk, 0},
      {{0x7F}, sOk, 127},
      {{0x81, 0x00}, sOk, 128},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, sOk, 0xFFFFFFFF},
      {{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, sOk, 0xFFFFFFFFFFFFFFFF},
      {Repeat(0xFF, 9, {0x7F}), sOk, 0xFFFFFFFFFFFFFFFF},        // 10 bytes, 70 bits: the top 6 shift out
      {Repeat(0x80, 10, {0x00}), sOk, 0},                        // 11 bytes
      {Repeat(0x80, 9, {0x81, 0x00}), sOk, 0x80},                // 11 bytes
      {Repeat(0xFF, 10, {0x7F}), sOk, 0xFFFFFFFFFFFFFFFF},       // 11 bytes
      {Concat({{0x82}, Repeat(0x80, 9, {0x01})}), sOk, 1},       // 11 bytes, a set bit beyond 64 drops
      {Repeat(0x80, 19, {0x05}), sOk, 5},                        // 20 bytes
      {Concat({Repeat(0xFF, 10), Repeat(0x80, 9, {0x2A})}), sOk, 0x2A},  // 20 bytes
      // With more bytes behind them, so that the number lies whole in the buffer.
      {{0x81, 0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, sOk, 128},
      {Concat({{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Repeat(0x7F, 8)}), sOk,
       0xFFFFFFFFFFFFFFFF},
      {Concat({Repeat(0x80, 10, {0x03}), Repeat(0x7F, 8)}), sOk, 3},  // 11 bytes of 19
      {{0x81}, eBufferTooSmall, 0},
      {Repeat(0x80, 10), eBufferTooSmall, 0},
      {Repeat(0xFF, 20), eBufferTooSmall, 0},
      {{}, eBufferTooSmall, 0},
  };
  for (const VarintCase& c : cases) {
    // Every case runs against two kinds of stream, because a number that lies whole in the buffer
    // and one that arrives in pieces must decode to the same value.
    for (const bool trickle : {false, true}) {
      const types::byte_vector_t bytes = ToBytes(c.bytes);
      iface_ptr_t<IIO> memory;
      ASSERT_EQ(memory_io::CreateReadOnlyMemoryIO(bytes, memory), sOk);
      TrickleIO trickling(c.bytes);
      StreamReader reader(trickle ? static_cast<IIO*>(&trickling) : memory.get());
      std::uint64_t value = 0;
      EXPECT_EQ(reader.ReadVarUInt64(value), c.result) << c.bytes.size() << " bytes, trickle " << trickle;
      if (c.result == sOk) {
        EXPECT_EQ(value, c.value) << c.bytes.size() << " bytes";
      }
    }
  }
}

TEST(EngineStreamReader, RefusesCountsAbove32BitsAndCountsThatCannotRemain) {
  const types::byte_vector_t wide = ToBytes({0x90, 0x80, 0x80, 0x80, 0x00});  // 2^32
  iface_ptr_t<IIO> io;
  ASSERT_EQ(memory_io::CreateReadOnlyMemoryIO(wide, io), sOk);
  std::uint32_t count = 7;
  // The first group is 0x10, and 0x10 shifted by 28 bits is 2^32, one more than a count can hold.
  // The refusal leaves the caller's variable alone, hence the 7 checked next.
  EXPECT_EQ(StreamReader(io.get()).ReadCount(count, 0), eUnspecified);
  EXPECT_EQ(count, 7u);

  const types::byte_vector_t five = ToBytes({0x05, 0xAA, 0xBB});
  // Five items are announced with two bytes left. At one byte or more per item they cannot fit, so
  // the count is refused early; with a minimum of zero bytes nothing can be concluded and the
  // count passes.
  for (const auto& [minBytes, expected] : {std::pair{1u, eBufferTooSmall}, std::pair{0u, sOk}}) {
    ASSERT_EQ(memory_io::CreateReadOnlyMemoryIO(five, io), sOk);
    StreamReader reader(io.get());
    EXPECT_EQ(reader.ReadCount(count, minBytes), expected);
  }
  // Two items of at least one byte fit in the two bytes left.
  const types::byte_vector_t two = ToBytes({0x02, 0xAA, 0xBB});
  ASSERT_EQ(memory_io::CreateReadOnlyMemoryIO(two, io), sOk);
  StreamReader reader(io.get());
  EXPECT_EQ(reader.ReadCount(count, 1), sOk);
  EXPECT_EQ(count, 2u);
  // Remaining counts what lies behind the count itself: three bytes in the stream less the one
  // taken.
  EXPECT_EQ(reader.Remaining(), 2u);
}

TEST(EngineStreamReader, ByteSizesThatOverflow32BitsAreRefused) {
  std::uint32_t bytes = 0;
  // 0x10000000 * 16 is exactly 2^32 and no longer fits; one element fewer gives 0xFFFFFFF0, the
  // largest multiple of 16 that does.
  EXPECT_EQ(serialization::engine::CheckedByteSize(0x10000000, 16, bytes), eUnspecified);
  EXPECT_EQ(serialization::engine::CheckedByteSize(0x0FFFFFFF, 16, bytes), sOk);
  EXPECT_EQ(bytes, 0xFFFFFFF0u);
}

struct Utf8Case {
  std::string utf8;
  std::u16string utf16;
};

TEST(EngineStreamReader, DecodesUtf8LenientlyWithReplacementCharacters) {
  // One malformed sequence gives one replacement character, and decoding resumes at the first byte
  // that does not belong to it. In C3 41 the 41 is no continuation byte, so it survives as 'A'. F4
  // 90 80 80 is well formed but encodes 0x110000, just above the last code point, so its four
  // bytes together become one replacement.
  const Utf8Case cases[] = {
      {"", u""},
      {"Az", u"Az"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\x80x", u"\uFFFDx"},
      {"\xF8x", u"\uFFFDx"},
      {"a\xE2\x82", u"a\uFFFD"},
      {"\xC3\x41", u"\uFFFDA"},
      {"\xE0\x41", u"\uFFFDA"},
      {"\xED\xA0\x80", u"\xD800"},  // surrogates pass
      {"\xF4\x90\x80\x80z", u"\uFFFDz"},
      {"\xF7\xBF\xBF\xBF", u"\uFFFD"},
  };
  for (const Utf8Case& c : cases) {
    const auto count = static_cast<std::uint32_t>(c.utf8.size());
    // DecodeUtf8 is given no capacity, so the length function has to predict exactly what it
    // writes. The '?' filler makes a prediction that is too long show up in the comparison.
    std::u16string decoded(serialization::engine::Utf8DecodedLength16(c.utf8.data(), count), u'?');
    serialization::engine::DecodeUtf8(c.utf8.data(), count, decoded.data());
    EXPECT_EQ(decoded, c.utf16) << c.utf8;
  }
  // Nine bytes in three parts: a four-byte character, the lone FF, and a four-byte sequence above
  // the last code point. They give three 32-bit units, where UTF-16 would need a surrogate pair
  // for the first.
  const std::string emoji = "\xF0\x9F\x98\x80\xFF\xF4\x90\x80\x80";
  std::u32string wide(serialization::engine::Utf8DecodedLength32(emoji.data(), 9), U'?');
  serialization::engine::DecodeUtf8(emoji.data(), 9, wide.data());
  EXPECT_EQ(wide, U"\U0001F600\uFFFD\uFFFD");
}

// ---- values ----

TEST_F(EngineRead, ReadsScalarsInTheirStreamForms) {
  struct Scalars {
    std::uint8_t byte;
    std::uint8_t flag;
    std::uint16_t half;
    std::uint32_t word;
    std::uint64_t wide;
    std::uint8_t block[16];
  } value{};
  // Members are placed by their offsets in the struct, while the stream holds them back to back
  // without padding.
  const TypeNode node = code_.Node(MemberList(sizeof(Scalars), kPod,
                                              {{"", offsetof(Scalars, byte), Int8()},
                                               {"", offsetof(Scalars, flag), Bool()},
                                               {"", offsetof(Scalars, half), Int16()},
                                               {"", offsetof(Scalars, word), Int32()},
                                               {"", offsetof(Scalars, wide), Int64()},
                                               {"", offsetof(Scalars, block), Primitive(35, 16)}}));
  // The 8-bit, bool and 16-bit members have fixed widths, the 16-bit one with its low byte first:
  // 34 12 is 0x1234. The 32-bit and 64-bit members are varints of five and two bytes here. The
  // bool arrives as 7 and must be stored as 1.
  CodeBytes stream{0xAB, 0x07, 0x34, 0x12, 0x9F, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x00};
  for (std::uint8_t i = 0; i < 16; ++i) stream.push_back(i);
  ASSERT_EQ(Read(node, stream, &value), sOk);
  EXPECT_EQ(value.byte, 0xAB);
  EXPECT_EQ(value.flag, 1);
  EXPECT_EQ(value.half, 0x1234);
  EXPECT_EQ(value.word, 0xFFFFFFFFu);  // the low 32 bits of 0x1FFFFFFFF
  EXPECT_EQ(value.wide, 128u);
  EXPECT_EQ(value.block[15], 15);
  // Everything was written in place, so there is nothing for the keeper to track.
  EXPECT_TRUE(keeper_.Empty());
}

TEST_F(EngineRead, ReadsStringsIntoTheProcessHeapAndDecodesWideForms) {
  types::string_t narrow("old text that lives on the heap");
  types::u16string_t wide;
  serialization::engine::U32String widest;
  ASSERT_EQ(Read(code_.Node(String8()), {0x03, 'a', 'b', 'c'}, &narrow), sOk);
  EXPECT_EQ(narrow.view(), "abc");
  // The length counts UTF-8 bytes, not characters or units of the target: five bytes here become
  // 'x' and a surrogate pair, three UTF-16 units.
  ASSERT_EQ(Read(code_.Node(String16()), {0x05, 'x', 0xF0, 0x9F, 0x98, 0x80}, &wide), sOk);
  EXPECT_EQ(std::u16string(wide.view()), u"x\U0001F600");
  ASSERT_EQ(Read(code_.Node(String32()), {0x03, 0xE2, 0x82, 0xAC}, &widest), sOk);
  ASSERT_EQ(widest.size(), 1u);
  EXPECT_EQ(widest.data()[0], U'\u20AC');
  // A length beyond the stream is refused and leaves the string as it was.
  EXPECT_EQ(Read(code_.Node(String8()), {0x7F, 'a'}, &narrow), eBufferTooSmall);
  EXPECT_EQ(narrow.view(), "abc");
}

// A pointer is preceded by one marker byte, 0 for null and 1 for a pointee that follows. Outside
// an optional the pointer belongs to the caller: the reader neither allocates nor clears it, so
// the marker has to match what the object already holds. A const pointee cannot be written, and is
// therefore treated like a null pointer when the stream brings a value.
TEST_F(EngineRead, CallerOwnedPointersMustAgreeWithTheStream) {
  std::int32_t target = 0;
  struct Case {
    bool objectSet;
    std::uint32_t pointeeFlags;
    CodeBytes stream;
    result_t result;
    std::string report;
  };
  const std::string prefix = "Error: `invalid indirection (in stream: ";
  const std::string suffix = "` while working on `deref` of `user-defined value`: 0x8000005d (Invalid type)";
  const Case cases[] = {
      {false, kPod, {0x00}, sOk, ""},
      {false, kPod, {0x01, 0x05}, eInvalidType, prefix + "valid ptr, in object: nullptr or const)" + suffix},
      {true, kPod, {0x00}, eInvalidType, prefix + "nullptr, in object: valid ptr)" + suffix},
      {true,
       kPod | kNodeConst,
       {0x01, 0x05},
       eInvalidType,
       prefix + "valid ptr, in object: nullptr or const)" + suffix},
      {true, kPod, {0x01, 0x05}, sOk, ""},
  };
  for (const Case& c : cases) {
    tracer_.Clear();
    // Reset for each case, so that the check for 5 after the loop speaks for the last case alone.
    target = 0;
    std::int32_t* pointer = c.objectSet ? &target : nullptr;
    const TypeNode node = code_.Node(Pointer(Primitive(3, 4, c.pointeeFlags)));
    EXPECT_EQ(Read(node, c.stream, &pointer), c.result);
    EXPECT_EQ(pointer, c.objectSet ? &target : nullptr);
    if (c.report.empty()) {
      EXPECT_TRUE(Reports().empty());
    } else {
      EXPECT_EQ(Reports(), std::vector<std::string>{c.report});
    }
  }
  EXPECT_EQ(target, 5);
}

TEST_F(EngineRead, ReportsAPointerDisagreementInsideAVectorWithItsPath) {
  VectorLayout vector{};
  const TypeNode node = code_.Node(Vector(Pointer(Int32())));
  // The stream gives one element, a valid pointer and the number 5. The vector has just
  // constructed that element with a null pointer, so the two disagree. The report names the path
  // from the innermost step outwards.
  EXPECT_EQ(Read(node, {0x01, 0x01, 0x05}, &vector), eInvalidType);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "Error: `invalid indirection (in stream: valid ptr, in object: nullptr or const)` while "
                           "working on `deref` of `[]` of `user-defined value`: 0x8000005d (Invalid type)"});
  serialization::engine::Destroy(node, &vector);
}

// Below an optional the caller cannot prepare a pointee in advance, so the reader allocates it and
// registers it with the keeper. The stream reads as value present, pointer valid, 42.
TEST_F(EngineRead, PointeesBelowAnOptionalAreKeptAndReleasedWithTheirPointer) {
  struct OptionalPointer {
    std::int32_t* value;
    std::uint8_t present;
  } optional{nullptr, 0};
  const TypeNode node = code_.Node(Optional(Pointer(Int32()), sizeof(OptionalPointer)));
  ASSERT_EQ(Read(node, {0x01, 0x01, 0x2A}, &optional), sOk);
  ASSERT_EQ(optional.present, 1);
  ASSERT_NE(optional.value, nullptr);
  EXPECT_EQ(*optional.value, 42);
  EXPECT_EQ(keeper_.Count(), 1u);
  keeper_.ReleaseAll();
  EXPECT_EQ(optional.value, nullptr);
  EXPECT_TRUE(keeper_.Empty());
}

TEST_F(EngineRead, OptionalWithoutValueInTheStreamDestroysTheHeldValue) {
  struct OptionalString {
    types::string_t value;
    std::uint8_t present;
  };
  // Raw storage with placement new keeps the compiler from destroying the string at the end of the
  // scope. The read of an absent value has already ended that string's lifetime, and an automatic
  // destructor would end it a second time if the test returned early.
  alignas(OptionalString) unsigned char raw[sizeof(OptionalString)];
  auto* optional = ::new (raw) OptionalString{types::string_t("a string longer than the inline buffer"), 1};
  const TypeNode node = code_.Node(Optional(String8(), sizeof(OptionalString), 0));
  ASSERT_EQ(Read(node, {0x00}, optional), sOk);
  EXPECT_EQ(optional->present, 0);
  // Present again: the value is constructed before it is read.
  ASSERT_EQ(Read(node, {0x01, 0x02, 'o', 'k'}, optional), sOk);
  EXPECT_EQ(optional->present, 1);
  EXPECT_EQ(optional->value.view(), "ok");
  // Valid here because the second read constructed the string anew.
  optional->~OptionalString();
}

TEST_F(EngineRead, VectorsEndWithExactlyTheStreamsElements) {
  const TypeNode node = code_.Node(Vector(String8()));
  VectorLayout vector{};
  ASSERT_EQ(Read(node, {0x02, 0x01, 'a', 0x01, 'b'}, &vector), sOk);
  // The layout holds byte pointers, so their difference is a size in bytes and has to be compared
  // with count * sizeof(element).
  ASSERT_EQ(vector.end - vector.begin, static_cast<std::ptrdiff_t>(2 * sizeof(types::string_t)));
  EXPECT_EQ(reinterpret_cast<types::string_t*>(vector.begin)[1].view(), "b");
  // Re-reading replaces the old elements (destroyed, not leaked).
  ASSERT_EQ(Read(node, {0x01, 0x03, 'x', 'y', 'z'}, &vector), sOk);
  ASSERT_EQ(vector.end - vector.begin, static_cast<std::ptrdiff_t>(sizeof(types::string_t)));
  EXPECT_EQ(reinterpret_cast<types::string_t*>(vector.begin)[0].view(), "xyz");
  ASSERT_EQ(Read(node, {0x00}, &vector), sOk);
  EXPECT_EQ(vector.begin, vector.end);
  serialization::engine::Destroy(node, &vector);
}

// The width check comes first: 2^32 elements with no byte left give eUnspecified, not
// eBufferTooSmall. A count that fits 32 bits is then weighed against the bytes remaining, at no
// less than one byte for each number. Both happen before storage is requested, which the counting
// allocator shows.
TEST_F(EngineRead, StreamControlledCountsAreCheckedBeforeAnythingIsAllocated) {
  test::CountingAllocator allocator;
  const TypeNode node = code_.Node(Vector(Int32()));
  struct Case {
    CodeBytes stream;
    result_t result;
  };
  const Case cases[] = {
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}, eBufferTooSmall},  // 2^32 - 1 elements, one byte left
      {{0x90, 0x80, 0x80, 0x80, 0x00}, eUnspecified},           // above 32 bits
      // Overlong counts are read whole; the count rules then apply to their low 64 bits.
      {Repeat(0x80, 11, {0x01}), eBufferTooSmall},                // 1 element, no byte left
      {Repeat(0x80, 11, {0x90, 0x80, 0x80, 0x80, 0x00}), eUnspecified},  // 2^32
      {Concat({{0x80, 0x81}, Repeat(0x80, 8, {0x00})}), eUnspecified},  // 2^63 in 11 bytes
  };
  for (const Case& c : cases) {
    VectorLayout vector{nullptr, nullptr, nullptr, abi_v1_allocator(&allocator)};
    EXPECT_EQ(Read(node, c.stream, &vector), c.result);
    EXPECT_EQ(allocator.Allocations(), 0);
    serialization::engine::Destroy(node, &vector);
  }
  // A stream that cannot tell its size: the byte size of the elements is still overflow-checked.
  TrickleIO trickle({0x81, 0x80, 0x80, 0x80, 0x00});  // 2^28 elements of 16 bytes
  const TypeNode blocks = code_.Node(Vector(Primitive(35, 16)));
  VectorLayout vector{nullptr, nullptr, nullptr, abi_v1_allocator(&allocator)};
  const SerWalkContext root{&tracer_, nullptr, nullptr, &trickle, 0, nullptr, &keeper_};
  EXPECT_EQ(ReadValue(blocks, root, &vector), eUnspecified);
  EXPECT_EQ(allocator.Allocations(), 0);
}

TEST_F(EngineRead, FixedArraysRequireTheirOwnCount) {
  std::uint8_t bytes[6] = {};
  const TypeNode node = code_.Node(FixedArray(Int8(), 6, kPod));
  ASSERT_EQ(Read(node, {0x06, 1, 2, 3, 4, 5, 6}, bytes), sOk);
  EXPECT_EQ(bytes[5], 6);
  // The count in the stream has to equal the array's six. Five is refused before any element is
  // stored, so the first byte keeps the 1 from the previous read although nines follow in the
  // stream.
  EXPECT_EQ(Read(node, {0x05, 9, 9, 9, 9, 9, 9}, bytes), eInvalidType);
  EXPECT_EQ(bytes[0], 1);
}

// A reference only points at its text, so the decoded UTF-16 needs an owner: the keeper holds it.
// Releasing it resets both pointer and length, leaving an empty reference instead of a dangling
// one.
TEST_F(EngineRead, TextReferencesPointAtKeptStorageUntilItIsReleased) {
  TextReference<char16_t> reference{nullptr, 0};
  const TypeNode node = code_.Node(Primitive(5, sizeof(reference)));
  ASSERT_EQ(Read(node, {0x02, 'h', 'i'}, &reference), sOk);
  ASSERT_EQ(reference.length, 2u);
  EXPECT_EQ(std::u16string(reference.data, reference.length), u"hi");
  EXPECT_EQ(keeper_.Count(), 1u);
  keeper_.ReleaseAll();
  EXPECT_EQ(reference.data, nullptr);
  EXPECT_EQ(reference.length, 0u);
}

TEST_F(EngineRead, SpansReadInPlaceWhenLargeEnoughAndGrowIntoKeptStorage) {
  const TypeNode node = code_.Node(Span(Int32(), Vector(Int32())));
  std::int32_t storage[3] = {7, 7, 7};
  SpanLayout span{reinterpret_cast<std::uint8_t*>(storage), reinterpret_cast<std::uint8_t*>(storage + 3)};
  // Two elements fit into the caller's three, so they are written there and only the end moves
  // back; the third slot stays outside the span.
  ASSERT_EQ(Read(node, {0x02, 0x01, 0x02}, &span), sOk);
  EXPECT_EQ(span.end, reinterpret_cast<std::uint8_t*>(storage + 2));
  EXPECT_EQ(storage[1], 2);
  EXPECT_TRUE(keeper_.Empty());

  // Four elements exceed even the caller's original three, so the span is pointed at storage owned
  // by the keeper. After the release it is null and does not return to the caller's array.
  ASSERT_EQ(Read(node, {0x04, 0x01, 0x02, 0x03, 0x04}, &span), sOk);
  ASSERT_EQ(span.end - span.begin, static_cast<std::ptrdiff_t>(4 * sizeof(std::int32_t)));
  EXPECT_EQ(reinterpret_cast<std::int32_t*>(span.begin)[3], 4);
  EXPECT_EQ(keeper_.Count(), 1u);
  keeper_.ReleaseAll();
  EXPECT_EQ(span.begin, nullptr);
  EXPECT_EQ(span.end, nullptr);
}

TEST_F(EngineRead, AnyValuesTakeTheResolvedTypeAndKeepTheirValueForTypeIdZero) {
  OneTypeResolver resolver(0x1A2B, code_.Node(String8()));
  const TypeNode node = code_.Node(Any());
  types::any_t any = serialization::engine::MakeEmptyAny();
  // The type id is a varint: B4 contributes 0x34 and 2B contributes 0x2B, and 0x34 * 128 + 0x2B is
  // 0x1A2B. The string that follows is read by the node the resolver gives for this id. On success
  // the any owns the value, so the keeper is empty.
  ASSERT_EQ(Read(node, {0xB4, 0x2B, 0x02, 'h', 'i'}, &any, &resolver), sOk);  // 0x1A2B
  EXPECT_EQ(any.typeId, 0x1A2Bu);
  ASSERT_NE(any.value, nullptr);
  EXPECT_EQ(static_cast<types::string_t*>(any.value)->view(), "hi");
  EXPECT_TRUE(keeper_.Empty());

  // Type id 0 has no value behind it and leaves both the held type and the held value in place.
  ASSERT_EQ(Read(node, {0x00}, &any, &resolver), sOk);
  EXPECT_EQ(any.typeId, 0x1A2Bu);
  // A new value replaces the held one, which is freed.
  ASSERT_EQ(Read(node, {0xB4, 0x2B, 0x01, 'z'}, &any, &resolver), sOk);
  EXPECT_EQ(static_cast<types::string_t*>(any.value)->view(), "z");

  EXPECT_EQ(Read(node, {0x05}, &any, &resolver), eInvalidType);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Error: `typeid:00000005` while working on `user-defined value`: "
                                                "0x8000005d (Invalid type)"});
  // A held value cut short is released with the keeper; the any keeps its previous value.
  EXPECT_EQ(Read(node, {0xB4, 0x2B, 0x05, 'a'}, &any, &resolver), eBufferTooSmall);
  EXPECT_EQ(keeper_.Count(), 1u);
  keeper_.ReleaseAll();
  EXPECT_EQ(static_cast<types::string_t*>(any.value)->view(), "z");
  serialization::engine::Destroy(node, &any);
}

TEST_F(EngineRead, ObjectReferencesWithoutHandlerAreNotImplemented) {
  void* object = nullptr;
  // Read passes no handler, so the reference is refused. The report gives the operand in decimal:
  // 0x1234 is 4660.
  EXPECT_EQ(Read(code_.Node(ObjectRef(0x1234, 0, 0, {})), {0x00}, &object), eNotImplemented);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "Error: `4660` while working on `user-defined value`: 0x80000043 (Not implemented)"});
}

TEST_F(EngineRead, DeepStreamDrivenNestingIsBounded) {
  // Definition 0: a pointer to a value of definition 0. Below an optional every pointee is allocated.
  const void* table[1] = {};
  // The builder receives the table's address while its only slot is still null; the assignment
  // then closes the cycle, so definition 0 refers to itself. The table must outlive every use of
  // these nodes.
  table[0] = code_.Definition(Pointer(Reference(0, sizeof(void*))), table);
  struct OptionalPointer {
    void* value;
    std::uint8_t present;
  } optional{nullptr, 0};
  const TypeNode node = code_.Node(Optional(Reference(0, sizeof(void*)), sizeof(OptionalPointer)), table);
  // The first 01 marks the optional as present and each further one a valid pointer, which nests
  // one level deeper. The closing 00 makes the stream complete, so only the depth limit can refuse
  // it. The pointees made before that point stay with the keeper and are released by it.
  CodeBytes stream(3 * serialization::engine::kMaxReadNesting, 0x01);
  stream.push_back(0x00);
  EXPECT_EQ(Read(node, stream, &optional), eUnspecified);
  EXPECT_GT(keeper_.Count(), 100u);
  keeper_.ReleaseAll();
  EXPECT_EQ(optional.value, nullptr);
  // A modest chain reads.
  optional = {nullptr, 0};
  // One byte for the optional, two valid pointers and a final null: two pointees are allocated.
  EXPECT_EQ(Read(node, CodeBytes{0x01, 0x01, 0x01, 0x00}, &optional), sOk);
  EXPECT_EQ(keeper_.Count(), 2u);
  keeper_.ReleaseAll();  // the kept nodes refer to the local table
}

// ---- buffered reading ----

struct Pair {
  std::int32_t number;
  types::string_t text;
};

CodeBytes PairCode() {
  // The flags are 0 and not kPod because a Pair holds a string, which has to be constructed and
  // destroyed element by element.
  return MemberList(sizeof(Pair), 0, {{"", offsetof(Pair, number), Int32()}, {"", offsetof(Pair, text), String8()}});
}

CodeBytes StreamVarint(std::uint64_t value) {
  // Ten bytes hold the longest encoding, since 64 bits in groups of seven need ten groups.
  std::uint8_t encoded[10];
  return CodeBytes(encoded, encoded + serialization::engine::EncodeStreamVarint(value, encoded));
}

// The stream of a vector of `count` pairs {i, "text-i"}.
CodeBytes PairVectorStream(std::uint32_t count) {
  CodeBytes stream = StreamVarint(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const CodeBytes number = StreamVarint(i);
    stream.insert(stream.end(), number.begin(), number.end());
    const std::string text = "text-" + std::to_string(i);
    // The length is written as a single plain byte, which is a correct varint only below 128; the
    // longest text used here, "text-4999", has 9 bytes. For i = 200 the pair is 81 48, then 08,
    // then "text-200".
    stream.push_back(static_cast<std::uint8_t>(text.size()));
    stream.insert(stream.end(), text.begin(), text.end());
  }
  return stream;
}

// The reader fetches more than it needs, so at the end it has to set the stream back to the first
// byte it did not use. The trailer gives it something to fetch beyond the value; whoever reads the
// stream next depends on finding it untouched.
TEST_F(EngineRead, ReadsLeaveTheStreamJustBehindTheValue) {
  const CodeBytes trailer{0xEE, 0xEE, 0xEE};
  std::uint32_t number = 0;
  ASSERT_EQ(Read(code_.Node(Int32()), Concat({{0x81, 0x00}, trailer}), &number), sOk);
  EXPECT_EQ(number, 128u);
  EXPECT_EQ(Position(), 2u);

  // Longer than the reader's buffer, as one string and as many small values.
  types::string_t text;
  const CodeBytes longText = Concat({StreamVarint(10000), CodeBytes(10000, 'x')});
  ASSERT_EQ(Read(code_.Node(String8()), Concat({longText, trailer}), &text), sOk);
  EXPECT_EQ(text.size(), 10000u);
  EXPECT_EQ(Position(), longText.size());

  const TypeNode node = code_.Node(Vector(PairCode()));
  VectorLayout vector{};
  const CodeBytes pairs = PairVectorStream(3000);
  ASSERT_EQ(Read(node, Concat({pairs, trailer}), &vector), sOk);
  ASSERT_EQ(vector.end - vector.begin, static_cast<std::ptrdiff_t>(3000 * sizeof(Pair)));
  EXPECT_EQ(reinterpret_cast<Pair*>(vector.begin)[2999].number, 2999);
  EXPECT_EQ(reinterpret_cast<Pair*>(vector.begin)[2999].text.view(), "text-2999");
  EXPECT_EQ(Position(), pairs.size());

  // A failed read leaves it behind what was taken.
  EXPECT_EQ(Read(node, CodeBytes(pairs.begin(), pairs.end() - 1), &vector), eBufferTooSmall);
  EXPECT_LT(Position(), pairs.size() - 1);
  serialization::engine::Destroy(node, &vector);

  // The header and the value in one read; a wrong header takes the header only.
  const SerWalkContext root{&tracer_, nullptr, nullptr, nullptr, 0, nullptr, &keeper_};
  for (const auto& [header, result] : {std::pair{CodeBytes{0x01, 0x00, 0x08, 0x00}, sOk},
                                       std::pair{CodeBytes{0x01, 0x00, 0x09, 0x00}, eInvalidVersion}}) {
    bytes_ = ToBytes(Concat({header, {0x05}, trailer}));
    ASSERT_EQ(memory_io::CreateReadOnlyMemoryIO(bytes_, io_), sOk);
    SerWalkContext context = root;
    context.stream = io_.get();
    number = 0;
    EXPECT_EQ(serialization::engine::ReadStream(code_.Node(Int32()), context, &number), result);
    EXPECT_EQ(number, result == sOk ? 5u : 0u);
    // Four header bytes plus one for the number 5. After a refused header the position is 4, and
    // the number keeps the 0 set before the call.
    EXPECT_EQ(Position(), result == sOk ? 5u : 4u);
  }
}

TEST_F(EngineRead, AReadAheadThatFailsIsAskedAgainForTheBytesNeeded) {
  const TypeNode node = code_.Node(Vector(PairCode()));
  const CodeBytes pairs = PairVectorStream(100);
  // The extra bytes lie behind the value, so a read-ahead can run past a limit placed exactly at
  // the value's end while the value itself stays readable.
  const types::byte_vector_t bytes = ToBytes(Concat({pairs, CodeBytes(100, 0xEE)}));
  struct Case {
    std::uint64_t limit;
    result_t result;
  };
  // Reads that stay before the limit succeed; reaching past it fails with the stream's result.
  const Case cases[] = {{bytes.size(), sOk}, {pairs.size(), sOk}, {pairs.size() - 1, eAccessDenied}};
  for (const Case& c : cases) {
    LimitedIO limited(bytes, c.limit);
    VectorLayout vector{};
    const SerWalkContext root{&tracer_, nullptr, nullptr, &limited, 0, nullptr, &keeper_};
    EXPECT_EQ(ReadValue(node, root, &vector), c.result) << c.limit;
    if (c.result == sOk) {
      std::uint64_t position = 0;
      EXPECT_EQ(limited.GetPosition(&position), sOk);
      EXPECT_EQ(position, pairs.size());
    }
    serialization::engine::Destroy(node, &vector);
  }
}

// Takes two bytes from the stream for each reference and gives a null object.
class TwoByteHandler final : public IObjectRefHandler {
 public:
  // Constant counts, as the handler lives on the test's stack.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  result_t Write(const ObjectRefOperands&, IObject*, IIO*) override { return eNotSupported; }
  // The first field of the answer is set when the stream fails or delivers fewer than two bytes.
  // The error code beside it is filled in either way and matters only when that flag is set.
  void Read(ObjectRefReadResult* out, const ObjectRefOperands&, IIO* stream) override {
    std::uint8_t bytes[2] = {};
    std::uint32_t read = 0;
    const result_t result = stream->Read(bytes, 2, &read);
    // Records only the bytes delivered, so a short read does not add zeros from the buffer.
    seen.insert(seen.end(), bytes, bytes + read);
    *out = ObjectRefReadResult{static_cast<std::uint8_t>(UVO_FAILED(result) || read != 2), eBufferTooSmall, nullptr};
  }
  CodeBytes seen;
};

TEST_F(EngineRead, ObjectReferenceHandlersReadFromWhereTheWalkStands) {
  struct Value {
    std::uint32_t before;
    IObject* object;
    std::uint32_t after;
  } value{};
  const TypeNode node = code_.Node(MemberList(sizeof(Value), kPod,
                                              {{"", offsetof(Value, before), Int32()},
                                               {"", offsetof(Value, object), ObjectRef(1, 0, 0, {})},
                                               {"", offsetof(Value, after), Int32()}}));
  // One byte for `before`, two for the handler, two for `after` (128), and one left over. The
  // handler reads the raw stream, not the reader's buffer, so the stream must be moved back to
  // offset 1 before the call, and the reader has to go on from offset 3 after it.
  bytes_ = ToBytes({0x05, 0xAA, 0xBB, 0x81, 0x00, 0xEE});
  ASSERT_EQ(memory_io::CreateReadOnlyMemoryIO(bytes_, io_), sOk);
  TwoByteHandler handler;
  const SerWalkContext root{&tracer_, &handler, nullptr, io_.get(), 0, nullptr, &keeper_};
  ASSERT_EQ(ReadValue(node, root, &value), sOk);
  EXPECT_EQ(value.before, 5u);
  EXPECT_EQ(handler.seen, (CodeBytes{0xAA, 0xBB}));
  EXPECT_EQ(value.after, 128u);
  EXPECT_EQ(Position(), 5u);
}

// Refuses blocks above 1 MiB; others come from malloc.
class CappedAllocator final : public IAllocator {
 public:
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  // A request of exactly 1 MiB still succeeds; the first byte above it gives null.
  void* Alloc(std::uint32_t size) override { return size > (1u << 20) ? nullptr : std::malloc(size); }
  void* Realloc(void* block, std::uint32_t size) override {
    // A refused request returns before realloc is called, so the old block stays valid and owned
    // by the caller.
    return size > (1u << 20) ? nullptr : std::realloc(block, size);
  }
  void Free(void* block) override { std::free(block); }
};

TEST_F(EngineRead, StreamsOfUnknownSizeGrowVectorsAsTheirElementsArrive) {
  // 2^30 - 1 numbers announced (4 GiB), three present: the storage never gets near that.
  CappedAllocator capped;
  const TypeNode numbers = code_.Node(Vector(Int32()));
  VectorLayout vector{nullptr, nullptr, nullptr, abi_v1_allocator(&capped)};
  // The first group is 3, giving 0x3FFFFFFF. Four times that is 0xFFFFFFFC, which still fits 32
  // bits, so neither the overflow check nor a size check stops it. Reserving everything at once
  // would meet the allocator's cap; the expected eBufferTooSmall shows that storage grows with the
  // data until the bytes run out.
  TrickleIO announced({0x83, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x02, 0x03});
  const SerWalkContext root{&tracer_, nullptr, nullptr, &announced, 0, nullptr, &keeper_};
  EXPECT_EQ(ReadValue(numbers, root, &vector), eBufferTooSmall);
  ASSERT_NE(vector.begin, nullptr);
  // The numbers that did arrive stay in the vector after the failure.
  EXPECT_EQ(reinterpret_cast<std::uint32_t*>(vector.begin)[2], 3u);
  serialization::engine::Destroy(numbers, &vector);

  // Elements that arrive are all read, across the growths.
  const TypeNode pairs = code_.Node(Vector(PairCode()));
  VectorLayout read{};
  TrickleIO stream(PairVectorStream(5000));
  const SerWalkContext context{&tracer_, nullptr, nullptr, &stream, 0, nullptr, &keeper_};
  ASSERT_EQ(ReadValue(pairs, context, &read), sOk);
  ASSERT_EQ(read.end - read.begin, static_cast<std::ptrdiff_t>(5000 * sizeof(Pair)));
  // Looks at both ends and at two neighbours in between. The strings have to be intact after their
  // elements were moved to larger storage.
  for (const std::uint32_t i : {0u, 1364u, 1365u, 4999u}) {
    EXPECT_EQ(reinterpret_cast<Pair*>(read.begin)[i].number, static_cast<std::int32_t>(i));
    EXPECT_EQ(reinterpret_cast<Pair*>(read.begin)[i].text.view(), "text-" + std::to_string(i));
  }
  serialization::engine::Destroy(pairs, &read);
}

TEST_F(EngineRead, TextsFromStreamsOfUnknownSizeArriveWhole) {
  const std::string text(200000, 'q');
  const CodeBytes length = StreamVarint(text.size());
  // Both reads take from the same stream, so the wide one finds its length only if the narrow one
  // stopped exactly behind its text.
  TrickleIO stream(Concat({length, CodeBytes(text.begin(), text.end()), length, CodeBytes(text.begin(), text.end())}));
  const SerWalkContext root{&tracer_, nullptr, nullptr, &stream, 0, nullptr, &keeper_};
  types::string_t narrow;
  ASSERT_EQ(ReadValue(code_.Node(String8()), root, &narrow), sOk);
  EXPECT_EQ(narrow.view(), text);
  types::u16string_t wide;
  ASSERT_EQ(ReadValue(code_.Node(String16()), root, &wide), sOk);
  EXPECT_EQ(wide.size(), text.size());
  // A length far beyond what arrives fails once the bytes run out; the string keeps its text.
  TrickleIO cut({0x88, 0x80, 0x80, 0x80, 0x00, 'a', 'b'});  // 2^31 announced
  const SerWalkContext context{&tracer_, nullptr, nullptr, &cut, 0, nullptr, &keeper_};
  EXPECT_EQ(ReadValue(code_.Node(String8()), context, &narrow), eBufferTooSmall);
  // The text is gathered apart from the target and handed over only when complete, so the earlier
  // 200000 characters remain.
  EXPECT_EQ(narrow.size(), text.size());
}

TEST_F(EngineRead, AVectorCutShortHoldsItsCountOfLiveElements) {
  const TypeNode node = code_.Node(Vector(PairCode()));
  VectorLayout vector{};
  // Three pairs announced; the second ends inside its text.
  EXPECT_EQ(Read(node, {0x03, 0x01, 0x02, 'a', 'b', 0x02, 0x05, 'c'}, &vector), eBufferTooSmall);
  // The end covers all three announced elements, not just those read. Destroy runs over this whole
  // range, so each element in it has to be constructed before the first one is read.
  ASSERT_EQ(vector.end - vector.begin, static_cast<std::ptrdiff_t>(3 * sizeof(Pair)));
  const Pair* pairs = reinterpret_cast<const Pair*>(vector.begin);
  EXPECT_EQ(pairs[0].number, 1);
  EXPECT_EQ(pairs[0].text.view(), "ab");
  EXPECT_EQ(pairs[1].number, 2);
  // Not reached, yet constructed: empty strings that can be destroyed.
  EXPECT_EQ(pairs[1].text.size(), 0u);
  EXPECT_EQ(pairs[2].text.size(), 0u);
  // Still at the inline capacity, as in a freshly constructed string: the third pair owns no heap
  // block.
  EXPECT_EQ(pairs[2].text.capacity(), types::string_t::inline_capacity);
  serialization::engine::Destroy(node, &vector);
}

}  // namespace
}  // namespace uvo
