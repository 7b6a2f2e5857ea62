/*
 * Reads values of types described at run time from a stream. Buffered gives a top-level call its
 * own plan cache and ValueReader; the walk then recurses through Read and ReadResolved, with
 * shortcuts for plain primitives, taking its bytes from the StreamReader's buffer. Because that
 * buffer reads ahead, the surplus must be handed back before other code touches the stream: before
 * an object reference handler runs and when the call ends. Storage allocated for pointers, text
 * references, any values and spans goes to the context's keeper before it is filled, so that
 * ReleaseAll can undo a failed read.
 */
#include <component/uvo/serialization/engine/stream_reader.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/serialization/engine/lifecycle.h>
#include <component/uvo/serialization/engine/stream_writer.h>
#include <component/uvo/serialization/engine/walk_error.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>

#include "plan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace uvo::serialization::engine {

namespace {

// Each step passes along the number of bytes left, so that a sequence cut off at the end is not
// decoded past `count`. The length functions and the decoders all go through here, which keeps
// their counts equal for malformed text too.
template <class Visit>
void ForEachCodePoint(const char* text, std::uint32_t count, Visit&& visit) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  std::uint32_t offset = 0;
  while (offset < count) {
    const text::Utf8Character point = text::DecodeUtf8Character(bytes + offset, count - offset, false);
    visit(point.codePoint);
    offset += point.length;
  }
}

}  // namespace

StreamReader::StreamReader(IIO* stream) noexcept : stream_(stream) {
  Resync();
}

// Drops whatever is buffered and asks the stream anew where it stands. Needed at the start and
// whenever other code has moved the stream; unread bytes must have been returned first, or they
// are lost.
void StreamReader::Resync() noexcept {
  pos_ = end_ = buffer_;
  readAhead_ = false;
  afterBuffer_ = kUnknownRemaining;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  if (stream_ == nullptr || UVO_FAILED(stream_->GetSize(&size)) || UVO_FAILED(stream_->GetPosition(&position)))
    return;
  afterBuffer_ = position < size ? size - position : 0;
  // Reading ahead needs the way back.
  std::uint64_t here = 0;
  // The test is a seek by zero, which must succeed and report the position already known.
  // Otherwise Fill asks for no more than is missing.
  readAhead_ = UVO_SUCCEEDED(stream_->Seek(kIoSeekCurrent, 0, &here)) && here == position;
}

// Seeks back over the bytes that were read ahead but not consumed: with 100 buffered and 30 of
// them taken, by -70. The buffer is emptied even if the seek fails.
result_t StreamReader::ReturnUnread() noexcept {
  const std::uint32_t unread = Buffered();
  pos_ = end_ = buffer_;
  if (unread == 0) return sOk;
  if (afterBuffer_ != kUnknownRemaining) afterBuffer_ += unread;
  const result_t result = stream_->Seek(kIoSeekCurrent, -static_cast<std::int64_t>(unread), nullptr);
  return UVO_FAILED(result) ? result : sOk;
}

// Makes at least `count` unread bytes contiguous from pos_. It appends at end_ and does not move
// data down, so the caller must leave room for the missing bytes behind end_.
result_t StreamReader::Fill(std::uint32_t count) noexcept {
  while (Buffered() < count) {
    const std::uint32_t missing = count - Buffered();
    std::uint32_t request = missing;
    if (readAhead_) {
      const auto room = static_cast<std::uint32_t>(buffer_ + kBufferSize - end_);
      // Asks for as much as fits and the stream still has, but at least for what is missing. With
      // 4 bytes missing, 500 free and 60 left in the stream the request is 60; if the stream
      // claims to have 0 left, it is still 4.
      request = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, afterBuffer_));
      request = std::max(request, missing);
    }
    std::uint32_t read = 0;
    const result_t result = stream_->Read(end_, request, &read);
    if (UVO_FAILED(result)) {
      // The failure may lie only in the bytes read ahead: ask again for just those needed.
      if (request > missing) {
        // Reading ahead stays off until the next Resync, so the retry asks for exactly the missing
        // bytes and a second failure is returned.
        readAhead_ = false;
        continue;
      }
      return result;
    }
    // A stream may deliver less than asked, hence the loop; only no bytes at all is taken as its
    // end.
    if (read == 0) return eBufferTooSmall;
    // A larger figure than requested would move end_ past bytes that were never asked for.
    if (read > request) return eUnexpected;
    end_ += read;
    if (afterBuffer_ != kUnknownRemaining) afterBuffer_ -= std::min<std::uint64_t>(read, afterBuffer_);
  }
  return sOk;
}

result_t StreamReader::ReadBytesSlow(void* buffer, std::uint32_t count) noexcept {
  if (count > Remaining()) return eBufferTooSmall;
  auto* target = static_cast<std::uint8_t*>(buffer);
  const std::uint32_t buffered = Buffered();
  if (buffered != 0) std::memcpy(target, pos_, buffered);
  target += buffered;
  count -= buffered;
  // With the buffer empty, Fill below has its full length as room, and a direct read continues
  // exactly where the buffered bytes ended.
  pos_ = end_ = buffer_;
  // Small rests go through the buffer so that the values after them are read ahead in the same
  // call. Half the buffer or more is read directly, which saves a copy, and so is any size when
  // reading ahead is off.
  if (readAhead_ && count < kBufferSize / 2) {
    const result_t result = Fill(count);
    if (UVO_FAILED(result)) return result;
    std::memcpy(target, pos_, count);
    pos_ += count;
    return sOk;
  }
  // Large blocks go straight to their target.
  while (count > 0) {
    std::uint32_t read = 0;
    const result_t result = stream_->Read(target, count, &read);
    if (UVO_FAILED(result)) return result;
    if (read == 0) return eBufferTooSmall;
    if (read > count) return eUnexpected;
    target += read;
    count -= read;
    if (afterBuffer_ != kUnknownRemaining) afterBuffer_ -= std::min<std::uint64_t>(read, afterBuffer_);
  }
  return sOk;
}

result_t StreamReader::ReadVarUInt32(std::uint32_t& value) noexcept {
  std::uint64_t wide = 0;
  const result_t result = ReadVarUInt64(wide);
  if (UVO_SUCCEEDED(result)) value = static_cast<std::uint32_t>(wide);
  return result;
}

result_t StreamReader::ReadCountSlow(std::uint32_t& count, std::uint32_t minBytesPerItem) noexcept {
  std::uint64_t wide = 0;
  const result_t result = ReadVarUInt64(wide);
  if (UVO_FAILED(result)) return result;
  if (wide > std::numeric_limits<std::uint32_t>::max()) return eUnspecified;
  // At most 2^32 x 2^32: no overflow in 64 bits except at the very top, which no stream reaches.
  const std::uint64_t remaining = Remaining();
  // Each item takes at least minBytesPerItem, so with 100 bytes left and 4 per item a count of 26
  // fails before any memory is set aside for it. A minimum of 0 or an unknown stream size skips
  // the test.
  if (minBytesPerItem != 0 && remaining != kUnknownRemaining && wide > remaining / minBytesPerItem)
    return eBufferTooSmall;
  count = static_cast<std::uint32_t>(wide);
  return sOk;
}

// Multiplies in 64 bits: 0x20000000 elements of 8 bytes need 2^32 bytes and fail, while one
// element fewer gives 0xFFFFFFF8 and fits.
result_t CheckedByteSize(std::uint32_t count, std::uint32_t elementSize, std::uint32_t& bytes) noexcept {
  const std::uint64_t wide = static_cast<std::uint64_t>(count) * elementSize;
  if (wide > std::numeric_limits<std::uint32_t>::max()) return eUnspecified;
  bytes = static_cast<std::uint32_t>(wide);
  return sOk;
}

std::uint32_t Utf8DecodedLength16(const char* text, std::uint32_t count) noexcept {
  std::uint32_t units = 0;
  ForEachCodePoint(text, count, [&units](char32_t codePoint) { units += codePoint > 0xFFFF ? 2 : 1; });
  return units;
}

std::uint32_t Utf8DecodedLength32(const char* text, std::uint32_t count) noexcept {
  std::uint32_t units = 0;
  ForEachCodePoint(text, count, [&units](char32_t) { ++units; });
  return units;
}

// Writes without a bound or a terminator: `target` needs room for as many units as
// Utf8DecodedLength16 gives for the same text.
void DecodeUtf8(const char* text, std::uint32_t count, char16_t* target) noexcept {
  ForEachCodePoint(text, count, [&target](char32_t codePoint) {
    if (codePoint > 0xFFFF) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
      // (0x3D) give 0xD83D and whose lower ten (0x200) give 0xDE00.
      const char32_t offset = codePoint - 0x10000;
      *target++ = static_cast<char16_t>(0xD800 | (offset >> 10));
      *target++ = static_cast<char16_t>(0xDC00 | (offset & 0x3FF));
    } else {
      *target++ = static_cast<char16_t>(codePoint);
    }
  });
}

void DecodeUtf8(const char* text, std::uint32_t count, char32_t* target) noexcept {
  ForEachCodePoint(text, count, [&target](char32_t codePoint) { *target++ = codePoint; });
}

}  // namespace uvo::serialization::engine

// ---- allocation keeper ----

namespace uvo {

// Takes ownership of `value` whatever the result: on failure it is freed here, so callers must not
// free it again. A `referrer` must stay writable until ReleaseAll has run or the value is
// disowned.
result_t SerAllocationKeeper::Keep(const TypeNode& node, void* value, void* referrer, std::uint32_t referrerBytes,
                                   std::uint32_t* index) noexcept {
  const result_t kept = Guarded([&] {
    if (entries_.size() >= kMaxEntries) throw std::bad_alloc();
    entries_.push_back(Entry{node, value, referrer, referrerBytes});
    return sOk;
  });
  if (UVO_FAILED(kept)) {
    serialization::engine::FreeValue(node, value);
    return kept;
  }
  ++live_;
  if (index != nullptr) *index = entries_.size() - 1;
  return sOk;
}

// Keeps the entry and only clears its value, so that indexes handed out for other entries stay
// right. A second call for the same index returns null.
void* SerAllocationKeeper::Disown(std::uint32_t index) noexcept {
  Entry& entry = entries_[index];
  void* value = std::exchange(entry.value, nullptr);
  if (value != nullptr) --live_;
  return value;
}

void SerAllocationKeeper::ReleaseAll() noexcept {
  // All referrers first: some lie inside kept values.
  for (Entry& entry : entries_) {
    // Zeroing turns a pointer, text reference or span into its null or empty form. Doing this
    // after the first FreeValue could write into freed memory.
    if (entry.value != nullptr && entry.referrer != nullptr) std::memset(entry.referrer, 0, entry.referrerBytes);
  }
  // Newest first: a later value may have been read into an earlier one.
  for (std::uint32_t i = entries_.size(); i > 0; --i) {
    Entry& entry = entries_[i - 1];
    if (entry.value != nullptr) serialization::engine::FreeValue(entry.node, entry.value);
  }
  entries_.clear();
  live_ = 0;
}

}  // namespace uvo

// ---- reading walk ----

namespace uvo::serialization::engine {

namespace {

constexpr std::uint32_t kMinBytesNestingLimit = 8;

// The storage a count from a stream of unknown size gets before its elements arrive.
constexpr std::uint32_t kUntrustedBytes = 64 * 1024;

// These bodies need static storage: the nodes held by the keeper point at them long after the read
// function has returned.
constexpr std::uint8_t kString8Body[] = {static_cast<std::uint8_t>(Kind::kPrimitive), primitive::kString8};
constexpr std::uint8_t kString16Body[] = {static_cast<std::uint8_t>(Kind::kPrimitive), primitive::kString16};
constexpr std::uint8_t kString32Body[] = {static_cast<std::uint8_t>(Kind::kPrimitive), primitive::kString32};

// The node of a string object that keeps a text reference's characters.
template <class String>
TypeNode KeptStringNode(const std::uint8_t (&body)[2]) noexcept {
  return TypeNode{nullptr, static_cast<std::uint32_t>(sizeof(String)), 0, body, 2};
}

// Clamps at the maximum, since a wrapped total would turn a huge minimum into a tiny one.
std::uint32_t SaturatingAdd(std::uint32_t a, std::uint32_t b) noexcept {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

std::uint32_t MinPrimitiveBytes(std::uint8_t code) noexcept {
  switch (ClassifyPrimitive(code)) {
    case PrimitiveClass::kVoid:
    case PrimitiveClass::kUnknown:
      return 0;
    case PrimitiveClass::kScalar16:
      return 2;
    case PrimitiveClass::kBytes16:
      return 16;
    default:
      return 1;  // one byte, or a varint, a length or a type id
  }
}

std::uint32_t MinMemberBytes(TypeTable table, ByteCursor entries, std::uint32_t nesting) noexcept;

// Gives a lower bound: a figure above the real one would make ReadCount reject valid streams. So
// whatever is uncertain, such as a node that does not resolve or is nested too deep, counts as 0,
// which merely weakens the check.
std::uint32_t MinStreamBytesAt(TypeNode node, std::uint32_t nesting) noexcept {
  if (nesting > kMinBytesNestingLimit || !ResolveNode(node)) return 0;
  switch (NodeKind(node)) {
    case Kind::kPrimitive:
      return MinPrimitiveBytes(PrimitiveCode(node));
    case Kind::kPointer:
    case Kind::kFixedArray:
    case Kind::kVector:
    case Kind::kOptional:
    case Kind::kSpan:
      return 1;  // the presence byte or the count
    case Kind::kMemberList:
      return MinMemberBytes(node.table, MemberListEntries(node), nesting + 1);
    case Kind::kStructWithDefaults: {
      const StructWithDefaults lists = DecodeStructWithDefaults(node);
      return SaturatingAdd(MinMemberBytes(node.table, lists.first, nesting + 1),
                           MinMemberBytes(node.table, lists.second, nesting + 1));
    }
    default:
      return 0;  // object references take what their handler writes
  }
}

// Members follow each other in the stream without padding, so their minimums simply add up: a
// 16-bit scalar and a string give 2 + 1 = 3.
std::uint32_t MinMemberBytes(TypeTable table, ByteCursor entries, std::uint32_t nesting) noexcept {
  std::uint32_t total = 0;
  MemberCursor members(table, entries);
  Member member{};
  while (members.Next(member)) total = SaturatingAdd(total, MinStreamBytesAt(member.node, nesting));
  return total;
}

using detail::MemberStep;
using detail::Op;
using detail::Plan;
using detail::PlanCache;

// One read: the buffered stream, the plans of the call and how deep the walk is.
class ValueReader {
 public:
  ValueReader(IIO* stream, PlanCache& plans) noexcept : reader_(stream), plans_(plans) {}

  StreamReader& Stream() noexcept { return reader_; }

  // Bounds the recursion, so that deeply nested data ends in an error and not in an exhausted
  // stack. An exception skips the decrement, but Buffered starts no further walk on this reader.
  result_t Read(Plan& plan, const SerWalkContext& context, void* value) {
    if (nesting_ >= kMaxReadNesting) return eUnspecified;
    ++nesting_;
    const result_t result = ReadResolved(plan, context, value);
    --nesting_;
    return result;
  }

 private:
  // The members of a member list or structure with defaults, at the nesting
  // of their structure (each member is one level deeper).
  result_t ReadMembers(Plan& plan, const SerWalkContext& context, void* value) {
    // Records of plain primitives (most elements of large vectors) go without a walk step each.
    if (PlanCache::AllMembersPlain(plan)) {
      // Members count as one level deeper than their structure, so this repeats the test that Read
      // would make for them; a structure without members passes even at the limit.
      if (nesting_ >= kMaxReadNesting && plan.memberCount != 0) return eUnspecified;
      for (std::uint32_t i = 0; i < plan.memberCount; ++i) {
        const MemberStep& member = plan.members[i];
        const result_t result = ReadPlain(member.op, static_cast<std::uint8_t*>(value) + member.offset);
        if (UVO_FAILED(result)) return result;
      }
      return sOk;
    }
    for (std::uint32_t i = 0; i < plan.memberCount; ++i) {
      MemberStep& member = plan.members[i];
      // Of also sets member.op, which the next test reads. Once this loop has run to its end every
      // member has a plan, so the next record of the same type can take the short way above.
      if (member.plan == nullptr) plans_.Of(member);
      void* address = static_cast<std::uint8_t*>(value) + member.offset;
      result_t result = sOk;
      if (detail::IsPlainPrimitive(member.op)) {
        result = nesting_ >= kMaxReadNesting ? eUnspecified : ReadPlain(member.op, address);
      } else {
        // The path element lives in this stack frame and links to its parent, so it is valid only
        // while the nested Read runs.
        const SerPathElement path{member.name, context.path};
        result = Read(*member.plan, context.Child(path), address);
      }
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  }

  result_t ReadResolved(Plan& plan, const SerWalkContext& context, void* value) {
    if (detail::IsPlainPrimitive(plan.op)) return ReadPlain(plan.op, value);
    switch (plan.op) {
      case Op::kTextRef8:
        return ReadTextReference<types::string_t, char>(context, value, kString8Body);
      case Op::kTextRef16:
        return ReadTextReference<types::u16string_t, char16_t>(context, value, kString16Body);
      case Op::kTextRef32:
        return ReadTextReference<U32String, char32_t>(context, value, kString32Body);
      case Op::kAny:
        return ReadAny(context, *static_cast<types::any_t*>(value));
      case Op::kPointer:
        return ReadPointer(plan, context, value);
      case Op::kFixedArray:
        return ReadFixedArray(plan, context, value);
      case Op::kMembers:
        return ReadMembers(plan, context, value);
      case Op::kObjectRef:
        return ReadObjectRef(plan, context, value);
      case Op::kVector:
        return ReadVector(plan, context, value);
      case Op::kOptional:
        return ReadOptional(plan, context, value);
      case Op::kSpan:
        return ReadSpan(plan, context, value);
      default:
        return ReportUnknownType(context);
    }
  }

  // `count` elements from `first`, each as a child "[]" at depth 0.
  result_t ReadElements(Plan& plan, const SerWalkContext& context, void* first, std::uint32_t count) {
    if (count == 0) return sOk;
    // Elements of a byte block are one byte each, so the element count is also the byte count.
    if (plan.subIsByteBlock) return reader_.ReadBytes(first, count);
    return ReadEach(plan, context, static_cast<std::uint8_t*>(first), count, [](std::uint8_t*) noexcept {});
  }

  // As ReadElements for elements not yet constructed: each is constructed
  // just before it is read, so that the storage is walked once. Those that a
  // failure leaves unread are constructed all the same.
  result_t ReadNewElements(Plan& plan, const SerWalkContext& context, std::uint8_t* first, std::uint32_t count) {
    const std::uint32_t stride = plan.sub.size;
    // The destructor runs on every way out, exceptions included. The vector's end already covers
    // the whole range, so an element left raw here would later be destroyed as if it were an
    // object.
    struct Rest {
      Plan& plan;
      std::uint8_t* next;
      std::uint8_t* end;
      ~Rest() { ConstructSteps(plan, next, end); }
    } rest{plan, first, first + std::size_t{count} * stride};
    if (count == 0) return sOk;
    return ReadEach(plan, context, first, count, [&rest, stride](std::uint8_t* item) noexcept {
      // `next` moves on only after the construction, so Rest neither repeats nor skips an element:
      // if reading element 3 of 0 to 9 fails, Rest constructs 4 to 9.
      ConstructSteps(rest.plan, item, item + stride);
      rest.next = item + stride;
    });
  }

  template <class Before>
  result_t ReadEach(Plan& plan, const SerWalkContext& context, std::uint8_t* item, std::uint32_t count,
                    Before&& before) {
    Plan& element = *plans_.Sub(plan);
    const std::uint32_t stride = plan.sub.size;
    if (detail::IsPlainPrimitive(element.op)) {
      if (nesting_ >= kMaxReadNesting) return eUnspecified;
      for (std::uint32_t i = 0; i < count; ++i, item += stride) {
        before(item);
        const result_t result = ReadPlain(element.op, item);
        if (UVO_FAILED(result)) return result;
      }
      return sOk;
    }
    const SerPathElement path{kPathElement, context.path};
    // Depth restarts at 0 for elements, which makes ReadPointer expect a pointer that is already
    // set and not allocate one.
    const SerWalkContext child = context.Child(path, 0);
    if (element.op == Op::kMembers) {
      // As Read for each element, with the nesting taken once.
      if (nesting_ >= kMaxReadNesting) return eUnspecified;
      ++nesting_;
      result_t result = sOk;
      for (std::uint32_t i = 0; i < count && UVO_SUCCEEDED(result); ++i, item += stride) {
        before(item);
        // The first record usually goes member by member and completes the member plans; the ones
        // after it can then use the short way in ReadMembers.
        result = ReadMembers(element, child, item);
      }
      --nesting_;
      return result;
    }
    for (std::uint32_t i = 0; i < count; ++i, item += stride) {
      before(item);
      const result_t result = Read(element, child, item);
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  }

  // Primitives that need no walk context. Inlined where the record loops call it: a call per
  // value costs about what the value does.
  [[gnu::always_inline]] result_t ReadPlain(Op op, void* value) {
    switch (op) {
      case Op::kVoid:
        return sOk;
      case Op::kScalar8:
        return reader_.ReadByte(*static_cast<std::uint8_t*>(value));
      // Any nonzero byte is stored as 1, since a bool object holding another bit pattern is not
      // valid in C++.
      case Op::kBool: {
        std::uint8_t byte = 0;
        const result_t result = reader_.ReadByte(byte);
        if (UVO_SUCCEEDED(result)) *static_cast<std::uint8_t*>(value) = byte != 0 ? 1 : 0;
        return result;
      }
      case Op::kScalar16: {
        std::uint16_t scalar = 0;
        const result_t result = reader_.ReadUInt16(scalar);
        if (UVO_SUCCEEDED(result)) std::memcpy(value, &scalar, sizeof(scalar));
        return result;
      }
      case Op::kScalar32: {
        std::uint64_t scalar = 0;
        const result_t result = reader_.ReadVarUInt64(scalar);
        if (UVO_SUCCEEDED(result)) {
          const auto low = static_cast<std::uint32_t>(scalar);
          std::memcpy(value, &low, sizeof(low));
        }
        return result;
      }
      case Op::kScalar64: {
        std::uint64_t scalar = 0;
        const result_t result = reader_.ReadVarUInt64(scalar);
        if (UVO_SUCCEEDED(result)) std::memcpy(value, &scalar, sizeof(scalar));
        return result;
      }
      case Op::kBytes16:
        return reader_.ReadBytes(value, 16);
      case Op::kString8:
        return ReadString(*static_cast<types::string_t*>(value));
      case Op::kString16:
        return ReadString(*static_cast<types::u16string_t*>(value));
      case Op::kString32:
        return ReadString(*static_cast<U32String*>(value));
      default:
        return eUnexpected;
    }
  }

  // The stream's UTF-8 bytes into a new 8-bit string.
  result_t ReadUtf8(types::string_t& text) {
    std::uint32_t length = 0;
    // A minimum of one byte per item bounds the length by what remains in a stream of known size.
    const result_t result = reader_.ReadCount(length, 1);
    if (UVO_FAILED(result)) return result;
    // The pointer leads into the reader's own buffer, so the text must be copied before the next
    // read reuses it.
    if (const std::uint8_t* buffered = reader_.TakeBuffered(length)) {
      text = types::string_t(reinterpret_cast<const char*>(buffered), length);
      return sOk;
    }
    return ReadUtf8Bytes(text, length);
  }

  // `length` bytes into a new string. A length from a stream that cannot tell
  // its size is not trusted with memory: the string grows as the bytes arrive.
  result_t ReadUtf8Bytes(types::string_t& text, std::uint32_t length) {
    const bool untrusted = reader_.Remaining() == StreamReader::kUnknownRemaining;
    types::string_t bytes;
    std::uint32_t done = 0;
    while (done < length) {
      // For 200000 untrusted bytes the chunks are 65536, 65536 and 68928: after the first, a chunk
      // at most doubles what has already arrived.
      const std::uint32_t chunk = untrusted ? std::min(length - done, std::max(kUntrustedBytes, done)) : length - done;
      bytes.append(chunk, '\0');
      // data() is fetched after the append, which may have moved the characters.
      const result_t read = reader_.ReadBytes(bytes.data() + done, chunk);
      if (UVO_FAILED(read)) return read;
      done += chunk;
    }
    // Assigned only when complete, so a failed read leaves `text` as it was.
    text = std::move(bytes);
    return sOk;
  }

  // The target takes over a new string (process heap) with the stream's text;
  // its previous buffer is freed through its previous allocator.
  result_t ReadString(types::string_t& target) {
    std::uint32_t length = 0;
    const result_t result = reader_.ReadCount(length, 1);
    if (UVO_FAILED(result)) return result;
    const std::uint8_t* buffered = reader_.TakeBuffered(length);
    if (buffered != nullptr && length <= types::string_t::inline_capacity) {
      // Built in place: a text this short cannot fail to fit.
      target.~basic_string_t();
      ::new (&target) types::string_t(reinterpret_cast<const char*>(buffered), length);
      return sOk;
    }
    // Whatever can fail works on `text`; the target is destroyed only when its replacement is
    // ready, so that an early return cannot leave it without a live object.
    types::string_t text;
    if (buffered != nullptr) {
      text = types::string_t(reinterpret_cast<const char*>(buffered), length);
    } else if (const result_t read = ReadUtf8Bytes(text, length); UVO_FAILED(read)) {
      return read;
    }
    target.~basic_string_t();
    ::new (&target) types::string_t(std::move(text));
    return sOk;
  }

  result_t ReadString(types::u16string_t& target) {
    types::string_t utf8;
    const result_t result = ReadUtf8(utf8);
    if (UVO_FAILED(result)) return result;
    // Measured first so that one allocation fits exactly; DecodeUtf8 then overwrites the zeros.
    types::u16string_t text(Utf8DecodedLength16(utf8.data(), utf8.size()), u'\0');
    DecodeUtf8(utf8.data(), utf8.size(), text.data());
    target = std::move(text);
    return sOk;
  }

  result_t ReadString(U32String& target) {
    types::string_t utf8;
    const result_t result = ReadUtf8(utf8);
    if (UVO_FAILED(result)) return result;
    const std::uint32_t length = Utf8DecodedLength32(utf8.data(), utf8.size());
    const auto units = std::make_unique<char32_t[]>(length);
    DecodeUtf8(utf8.data(), utf8.size(), units.get());
    U32String text;
    text.assign(units.get(), length);
    target = std::move(text);
    return sOk;
  }

  // The characters live in a kept string object; the reference points at them.
  template <class String, class CharT>
  result_t ReadTextReference(const SerWalkContext& context, void* value, const std::uint8_t (&body)[2]) {
    // The reference itself owns nothing, so without a keeper the characters would have no owner.
    if (context.keeper == nullptr) return eInvalidArgument;
    String text;
    // Read before any storage is allocated, so a failed read adds no entry to the keeper.
    const result_t result = ReadString(text);
    if (UVO_FAILED(result)) return result;
    const TypeNode node = KeptStringNode<String>(body);
    void* storage = AllocateValue(node);
    if (storage == nullptr) return eOutOfMemory;
    auto& reference = *static_cast<TextReference<CharT>*>(value);
    const result_t kept = context.keeper->Keep(node, storage, &reference, sizeof(reference));
    if (UVO_FAILED(kept)) return kept;
    auto& keptText = *static_cast<String*>(storage);
    keptText = std::move(text);
    // Taken from the kept object after the move: a short text sits inside the string object
    // itself, so an address taken from `text` would die with this function.
    reference.data = keptText.data();
    reference.length = keptText.size();
    return sOk;
  }

  result_t ReadAny(const SerWalkContext& context, types::any_t& target) {
    std::uint32_t typeId = 0;
    result_t result = reader_.ReadVarUInt32(typeId);
    if (UVO_FAILED(result) || typeId == 0) return result;
    TypeNodeLookup lookup{};
    if (context.resolver != nullptr) context.resolver->ResolveTypeNode(&lookup, typeId);
    if (context.resolver == nullptr || lookup.found == 0) return ReportUnresolvedTypeId(context, typeId);
    if (context.keeper == nullptr) return eInvalidArgument;
    void* storage = AllocateValue(lookup.node);
    if (storage == nullptr) return eOutOfMemory;
    // Kept while it is read, so that a failure releases it after whatever refers into it.
    std::uint32_t index = 0;
    // No referrer is passed, since the target is not changed until the value is complete.
    result = context.keeper->Keep(lookup.node, storage, nullptr, 0, &index);
    if (UVO_FAILED(result)) return result;
    const SerPathElement path{kPathAnyValue, context.path};
    result = Read(*plans_.Get(lookup.node), context.Child(path, context.depth + 1), storage);
    if (UVO_FAILED(result)) return result;
    // From here on the target owns the value, so the keeper must let go of it or ReleaseAll would
    // free it as well.
    context.keeper->Disown(index);
    const types::any_t previous = target;
    target.node = lookup.node;
    target.value = storage;
    target.typeId = typeId;
    // The old value is freed last, when the target already holds the new one, and by its own node,
    // since the two may differ in type.
    if (previous.value != nullptr) FreeValue(previous.node, previous.value);
    return sOk;
  }

  result_t ReadPointer(Plan& plan, const SerWalkContext& context, void* value) {
    std::uint8_t flag = 0;
    const result_t result = reader_.ReadByte(flag);
    if (UVO_FAILED(result)) return result;
    const bool streamValid = flag == 1;
    const TypeNode& pointee = plan.sub;
    void*& pointer = *static_cast<void**>(value);
    const SerPathElement path{kPathDeref, context.path};
    const SerWalkContext child = context.Child(path, context.depth + 1);
    // At depth 0 the caller supplies the pointee and the stream must agree with it: a value for a
    // null pointer, or none for a set one, is an error. A const pointee counts as absent because
    // it cannot be written to. Deeper pointers get new storage, and their previous value is
    // overwritten.
    if (context.depth == 0) {
      const bool objectValid = pointer != nullptr && (pointee.flags & kNodeConst) == 0;
      if (streamValid != objectValid) return ReportInvalidIndirection(child, streamValid);
      if (!streamValid) return sOk;
    } else {
      if (!streamValid) {
        pointer = nullptr;
        return sOk;
      }
      if (context.keeper == nullptr) return eInvalidArgument;
      void* storage = AllocateValue(pointee);
      if (storage == nullptr) return eOutOfMemory;
      // Registered before the pointer is set, so that a refusal leaves the pointer alone; Keep has
      // then already freed the storage.
      const result_t kept = context.keeper->Keep(pointee, storage, &pointer, sizeof(pointer));
      if (UVO_FAILED(kept)) return kept;
      pointer = storage;
    }
    return Read(*plans_.Sub(plan), child, pointer);
  }

  result_t ReadFixedArray(Plan& plan, const SerWalkContext& context, void* value) {
    std::uint32_t count = 0;
    const result_t result = reader_.ReadCount(count, 0);
    if (UVO_FAILED(result)) return result;
    if (count != plan.arrayCount) return eInvalidType;
    return ReadElements(plan, context, value, count);
  }

  result_t ReadObjectRef(const Plan& plan, const SerWalkContext& context, void* value) {
    if (context.handler == nullptr) return ReportMissingObjectRefHandler(context, plan.operands.identifier);
    // The handler reads from the stream itself, from where this read stands.
    const result_t returned = reader_.ReturnUnread();
    if (UVO_FAILED(returned)) return returned;
    // Starts out as failed, so that a handler that writes nothing is not taken for a success.
    ObjectRefReadResult read{1, eUnexpected, nullptr};
    context.handler->Read(&read, plan.operands, context.stream);
    // Runs after a failure too, because the handler may have moved the stream and the known
    // position no longer holds.
    reader_.Resync();
    if (read.failed != 0) return UVO_FAILED(read.code) ? read.code : eUnexpected;
    IObject*& slot = *static_cast<IObject**>(value);
    // The slot gets the new object before the old one is released, so code run by Release finds no
    // dangling pointer there.
    IObject* previous = std::exchange(slot, read.object);
    if (previous != nullptr) previous->Release();
    return sOk;
  }

  // The element count of the stream, checked against what remains and against the byte size it needs.
  result_t ReadElementCount(Plan& plan, std::uint32_t& count, std::uint32_t& bytes) {
    // Worked out once per plan: a vector of vectors comes here again for each inner vector.
    if (!plan.subMinBytesKnown) {
      plan.subMinBytes = MinStreamBytes(plan.sub);
      plan.subMinBytesKnown = true;
    }
    const result_t result = reader_.ReadCount(count, plan.subMinBytes);
    if (UVO_FAILED(result)) return result;
    // Elements of size 0 would let any count pass the byte check below, so only an empty
    // collection is accepted.
    if (plan.sub.size == 0 && count != 0) return eUnspecified;
    return CheckedByteSize(count, plan.sub.size, bytes);
  }

  // Whether `sub` elements are built by construction steps, which cannot throw.
  bool HasConstructSteps(Plan& plan) {
    // Byte blocks are read whole and zero-constructed elements are built as a range, so neither
    // gains from steps. Size 0 must not get through, as the loop in ConstructSteps would not
    // advance.
    if (plan.subIsByteBlock || plan.sub.size == 0 || (plan.sub.flags & kNodeZeroConstruct) != 0) return false;
    plans_.PrepareSubConstruction(plan);
    return plan.subConstruction == Plan::Construction::kSteps;
  }

  // Up to 16 bytes are zeroed by two plain (possibly overlapping) stores rather than a call.
  static void ZeroFill(std::uint8_t* target, std::uint32_t size) noexcept {
    constexpr std::uint64_t kZero[2] = {0, 0};
    // Two stores cover every size in a branch: 12 bytes by 8-byte stores at 0 and 4, 5 bytes by
    // 4-byte stores at 0 and 1.
    if (size >= 8 && size <= 16) {
      std::memcpy(target, kZero, 8);
      std::memcpy(target + size - 8, kZero, 8);
    } else if (size >= 4 && size < 8) {
      std::memcpy(target, kZero, 4);
      std::memcpy(target + size - 4, kZero, 4);
    } else if (size >= 2 && size < 4) {
      std::memcpy(target, kZero, 2);
      std::memcpy(target + size - 2, kZero, 2);
    } else if (size == 1) {
      *target = 0;
    } else if (size > 16) {
      std::memset(target, 0, size);
    }
  }

  // The `sub` elements of [first, last) by the plan's construction steps.
  static void ConstructSteps(const Plan& plan, std::uint8_t* first, std::uint8_t* last) noexcept {
    using What = detail::ConstructStep::What;
    const detail::ConstructStep* steps = plan.constructSteps;
    for (std::uint8_t* item = first; item < last; item += plan.sub.size) {
      for (std::uint32_t i = 0; i < plan.constructStepCount; ++i) {
        std::uint8_t* target = item + steps[i].offset;
        switch (steps[i].what) {
          case What::kZero:
            ZeroFill(target, steps[i].size);
            break;
          case What::kString8:
            ::new (target) types::string_t();
            break;
          case What::kString16:
            ::new (target) types::u16string_t();
            break;
          case What::kString32:
            ::new (target) U32String();
            break;
          case What::kEmptyAny:
            ::new (target) types::any_t(MakeEmptyAny());
            break;
        }
      }
    }
  }

  // Makes the vector hold exactly `bytes` of elements, its old elements
  // destroyed. The new elements are default-constructed unless `deferred`:
  // then the caller must construct every one (ReadNewElements).
  result_t ResetVector(Plan& plan, VectorLayout& vector, std::uint32_t bytes, bool deferred) {
    const TypeNode& element = plan.sub;
    DestroyRange(element, vector.begin, vector.end);
    // The vector is empty and consistent from here on, so a failed allocation leaves it valid with
    // its old storage.
    vector.end = vector.begin;
    if (bytes > static_cast<std::size_t>(vector.storageEnd - vector.begin)) {
      auto* storage = static_cast<std::uint8_t*>(vector.allocator.try_allocate(bytes));
      if (storage == nullptr) return eOutOfMemory;
      if (vector.begin != nullptr) vector.allocator.deallocate(vector.begin);
      vector.begin = vector.end = storage;
      vector.storageEnd = storage + bytes;
    }
    if (!deferred) DefaultConstructRange(element, vector.begin, vector.begin + bytes);
    // With `deferred` this range covers elements that do not exist yet, so no step that can fail
    // may come between here and ReadNewElements.
    vector.end = vector.begin + bytes;
    return sOk;
  }

  // Fills the vector with `count` elements from the stream. A stream that
  // cannot tell its size cannot vouch for the count either: there the storage
  // starts at kUntrustedBytes and doubles as elements arrive, so that a few
  // bytes cannot make the read allocate gigabytes. (Cut short, such a vector
  // holds the elements of its last growth.)
  result_t FillVector(Plan& plan, const SerWalkContext& context, VectorLayout& vector, std::uint32_t count,
                      std::uint32_t bytes) {
    const bool deferred = HasConstructSteps(plan);
    const std::uint32_t size = plan.sub.size;
    // A count that needs 64 KB or less is served at once, whatever the stream knows of its size.
    // This also keeps element size 0 away from the divisions below, because it makes `bytes` 0.
    if (reader_.Remaining() != StreamReader::kUnknownRemaining || bytes <= kUntrustedBytes) {
      const result_t result = ResetVector(plan, vector, bytes, deferred);
      if (UVO_FAILED(result)) return result;
      return deferred ? ReadNewElements(plan, context, vector.begin, count)
                      : ReadElements(plan, context, vector.begin, count);
    }
    // Rounded down to whole elements: at 24 bytes each the storage starts with 2730 (65520 bytes),
    // and a count of 10000 then grows it to 5460 and 10000.
    result_t result = ResetVector(plan, vector, kUntrustedBytes / size * size, deferred);
    std::uint32_t done = 0;
    for (;;) {
      if (UVO_FAILED(result)) return result;
      const auto held = static_cast<std::uint32_t>((vector.end - vector.begin) / size);
      std::uint8_t* next = vector.begin + std::size_t{done} * size;
      result = deferred ? ReadNewElements(plan, context, next, held - done) : ReadElements(plan, context, next, held - done);
      if (UVO_FAILED(result) || held == count) return result;
      done = held;
      // The product is formed in 64 bits and capped by `count`, so it does not exceed `bytes`,
      // which is known to fit in 32.
      result = GrowVector(plan, vector, std::min<std::uint64_t>(std::uint64_t{held} * 2, count) * size, deferred);
    }
  }

  // Moves the elements into storage of `bytes`; the new elements are
  // default-constructed unless `deferred`.
  result_t GrowVector(Plan& plan, VectorLayout& vector, std::uint64_t bytes, bool deferred) {
    const TypeNode& element = plan.sub;
    auto* storage = static_cast<std::uint8_t*>(vector.allocator.try_allocate(static_cast<std::uint32_t>(bytes)));
    if (storage == nullptr) return eOutOfMemory;
    const std::size_t held = static_cast<std::size_t>(vector.end - vector.begin);
    MoveConstructRange(element, vector.begin, vector.end, storage);
    vector.allocator.deallocate(vector.begin);
    vector.begin = storage;
    vector.end = storage + held;
    vector.storageEnd = storage + bytes;
    if (!deferred) DefaultConstructRange(element, vector.end, vector.storageEnd);
    vector.end = vector.storageEnd;
    return sOk;
  }

  result_t ReadVector(Plan& plan, const SerWalkContext& context, void* value) {
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
    const result_t result = ReadElementCount(plan, count, bytes);
    if (UVO_FAILED(result)) return result;
    return FillVector(plan, context, *static_cast<VectorLayout*>(value), count, bytes);
  }

  result_t ReadOptional(Plan& plan, const SerWalkContext& context, void* value) {
    std::uint8_t streamPresence = 0;
    const result_t result = reader_.ReadByte(streamPresence);
    if (UVO_FAILED(result)) return result;
    const TypeNode& valueNode = plan.sub;
    std::uint8_t& presence = *OptionalPresence(valueNode, value);
    if (streamPresence == 0) {
      if (presence != 0) {
        Destroy(valueNode, value);
        presence = 0;
      }
      return sOk;
    }
    // A value already present is read over, not rebuilt. Presence is set after the construction
    // and before the read, so a failure midway leaves a live value that is marked as present and
    // will be destroyed as such.
    if (presence == 0) {
      DefaultConstruct(valueNode, value);
      presence = 1;
    }
    const SerPathElement path{kPathOptionalValue, context.path};
    return Read(*plans_.Sub(plan), context.Child(path, context.depth + 1), value);
  }

  result_t ReadSpan(Plan& plan, const SerWalkContext& context, void* value) {
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
    result_t result = ReadElementCount(plan, count, bytes);
    if (UVO_FAILED(result)) return result;
    auto& span = *static_cast<SpanLayout*>(value);
    const auto held = static_cast<std::size_t>(span.end - span.begin);
    // The span's own elements are reused when they suffice: with 40 bytes held and 16 needed only
    // `end` moves, and no keeper is required.
    if (held >= bytes) {
      span.end = span.begin + bytes;
    } else {
      if (context.keeper == nullptr) return eInvalidArgument;
      TypeNode storageNode = plan.storage;
      if (!ResolveNode(storageNode) || NodeKind(storageNode) != Kind::kVector) return ReportUnknownType(context);
      void* storage = AllocateValue(storageNode);
      if (storage == nullptr) return eOutOfMemory;
      result = context.keeper->Keep(storageNode, storage, &span, sizeof(span));
      if (UVO_FAILED(result)) return result;
      auto& vector = *static_cast<VectorLayout*>(storage);
      result = FillVector(plan, context, vector, count, bytes);
      // Set only after the filling, since growth moves the elements, but after a failed one too:
      // the span then views kept storage, and ReleaseAll clears it through the referrer given to
      // Keep. `begin` is null here only if no storage was obtained.
      if (vector.begin != nullptr) {
        span.begin = vector.begin;
        span.end = vector.end;
      }
      return result;
    }
    return ReadElements(plan, context, span.begin, count);
  }

  StreamReader reader_;
  PlanCache& plans_;
  std::uint32_t nesting_ = 0;
};

// Runs `walk` on a fresh reader and plan cache and leaves the stream just
// behind the bytes it took.
template <class Walk>
result_t Buffered(const SerWalkContext& context, Walk&& walk) noexcept {
  if (context.stream == nullptr) return eInvalidArgument;
  return Guarded([&] {
    PlanCache plans;
    ValueReader reader(context.stream, plans);
    // The inner Guarded turns an exception of the walk into a result, so that unread bytes go back
    // to the stream either way. An error of the walk takes precedence over one from returning
    // them.
    const result_t result = Guarded([&] { return walk(reader, plans); });
    const result_t returned = reader.Stream().ReturnUnread();
    return UVO_FAILED(result) ? result : returned;
  });
}

}  // namespace

std::uint32_t MinStreamBytes(TypeNode node) noexcept {
  return MinStreamBytesAt(node, 0);
}

result_t ReadValue(TypeNode node, const SerWalkContext& context, void* value) noexcept {
  if (value == nullptr) return eInvalidArgument;
  return Buffered(context, [&](ValueReader& reader, PlanCache& plans) {
    return reader.Read(*plans.Get(node), context, value);
  });
}

result_t ReadStream(TypeNode node, const SerWalkContext& context, void* value) noexcept {
  if (value == nullptr) return eInvalidArgument;
  return Buffered(context, [&](ValueReader& reader, PlanCache& plans) {
    std::uint8_t header[kStreamHeaderSize];
    const result_t result = reader.Stream().ReadBytes(header, sizeof(header));
    if (UVO_FAILED(result)) return result;
    // The header must match byte for byte before any value is read; a mismatch leaves the value
    // untouched and the stream just behind the header.
    if (std::memcmp(header, kStreamHeader, sizeof(header)) != 0) return eInvalidVersion;
    return reader.Read(*plans.Get(node), context, value);
  });
}

// Reads consecutive elements with no count in front of them: the range alone decides how many.
// They share one plan and one context, and a failure leaves the elements before it as read.
result_t ReadRange(TypeNode node, const SerWalkContext& context, void* first, void* last) noexcept {
  if (context.stream == nullptr) return eInvalidArgument;
  // Returns before the division by node.size below and without touching the stream.
  if (node.size == 0 || first == last) return sOk;
  return Buffered(context, [&](ValueReader& reader, PlanCache& plans) {
    Plan& plan = *plans.Get(node);
    const auto bytes = static_cast<std::size_t>(static_cast<std::uint8_t*>(last) - static_cast<std::uint8_t*>(first));
    auto* item = static_cast<std::uint8_t*>(first);
    for (std::size_t i = 0; i < bytes / node.size; ++i, item += node.size) {
      const result_t result = reader.Read(plan, context, item);
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  });
}

}  // namespace uvo::serialization::engine
