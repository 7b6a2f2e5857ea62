/*
 * Turns a value in memory into stream bytes by walking it along a plan built from its type. The
 * functions at the end start a walk through Buffered, which makes one ValueWriter and one
 * PlanCache for the call. ValueWriter::Write branches on the plan's op and calls itself for nested
 * values, linking one path element per level for error reports. The bytes gather in Writer and
 * reach the IIO through WriteAll. A failed result ends the walk at once, and what was buffered
 * must be flushed before a handler writes or a report is traced.
 */
#include <component/uvo/serialization/engine/stream_writer.h>

#include "plan.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/serialization/binary_stream.h>
#include <component/uvo/serialization/engine/walk_error.h>
#include <component/uvo/types/basic_string.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace uvo::serialization::engine {

namespace {

using types::any_t;

const std::uint8_t* Bytes(const void* value) noexcept {
  return static_cast<const std::uint8_t*>(value);
}

// Reads the value in place, so the address must hold a T and be aligned for it; WritePlain copies
// multi-byte scalars with memcpy instead.
template <class T>
const T& As(const void* value) noexcept {
  return *static_cast<const T*>(value);
}

constexpr char32_t kReplacement = 0xFFFD;

// UTF-8 of one code point into `out`; code points above 0x10FFFF are not checked.
std::uint32_t EncodeUtf8(char32_t cp, std::uint8_t* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<std::uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  // Twelve to sixteen bits take three bytes: 0x20AC becomes 0xE2, 0x82, 0xAC.
  if (cp <= 0xFFFF) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

// The limits must match EncodeUtf8, because Writer::Text sends the sum of these lengths ahead of
// the encoded bytes.
std::uint32_t Utf8Length(char32_t cp) noexcept {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  return cp <= 0xFFFF ? 3 : 4;
}

// Code points of UTF-16 text: a surrogate unit followed by any unit forms a
// pair without checking which surrogates they are; a surrogate as the last
// unit is U+FFFD.
template <class Visit>
void ForEachCodePoint(const char16_t* text, std::uint32_t count, Visit&& visit) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const char16_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      visit(char32_t{unit});
    } else if (i + 1 < count) {
      // Ten bits come from each unit, and ++i consumes the second one. For 0xD83D 0xDE00 that is
      // (0x3D << 10) | 0x200 = 0xF600, plus 0x10000 = 0x1F600.
      visit(static_cast<char32_t>((((unit & 0x3FFu) << 10) | (text[++i] & 0x3FFu)) + 0x10000));
    } else {
      visit(kReplacement);
    }
  }
}

// UTF-32 needs no pairing: each unit is visited as it stands, so Writer::Text can treat both
// widths alike.
template <class Visit>
void ForEachCodePoint(const char32_t* text, std::uint32_t count, Visit&& visit) {
  for (std::uint32_t i = 0; i < count; ++i) visit(text[i]);
}

// Collects the stream in a local buffer and hands it to the IIO in large
// blocks. The walk flushes before anything else sees the stream (a handler, an
// error report) and at its end, so the stream receives the same bytes, and
// stops at the same failure, as if every chunk had been written at once.
class Writer {
 public:
  // Also the size from which Bytes stops copying and hands the caller's memory straight to the
  // stream.
  static constexpr std::size_t kBufferSize = 4096;

  explicit Writer(IIO* stream) noexcept : stream_(stream) {}
  // pos_ points into the object's own buffer_, so a member-wise copy would write into the buffer
  // of the object it was copied from.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  result_t Flush() noexcept {
    const std::size_t used = static_cast<std::size_t>(pos_ - buffer_);
    // Reset before the write, so that the bytes of a failed flush are dropped and the closing
    // flush in Buffered does not offer them a second time.
    pos_ = buffer_;
    return WriteAll(stream_, buffer_, used);
  }

  result_t Byte(std::uint8_t value) noexcept {
    if (pos_ == buffer_ + kBufferSize) {
      const result_t result = Flush();
      if (UVO_FAILED(result)) return result;
    }
    *pos_++ = value;
    return sOk;
  }

  result_t Varint(std::uint64_t value) noexcept {
    // A 64-bit value may need ten bytes, the size EncodeStreamVarint also asks for. The check is
    // made for the longest case, so up to nine free bytes can be left unused at a flush.
    if (Room() < 10) {
      const result_t result = Flush();
      if (UVO_FAILED(result)) return result;
    }
    pos_ += stream_detail::EncodeVarUInt(value, pos_);
    return sOk;
  }

  result_t Bytes(const void* bytes, std::size_t count) noexcept {
    // A count of zero always ends here without touching `bytes`, which may then be null, as it is
    // for a null kTextRef8.
    if (count <= Room()) {
      if (count <= 16) {
        // Short texts and scalars: cheaper than a call.
        const auto* from = static_cast<const std::uint8_t*>(bytes);
        for (std::size_t i = 0; i < count; ++i) pos_[i] = from[i];
      } else {
        std::memcpy(pos_, bytes, count);
      }
      pos_ += count;
      return sOk;
    }
    // The buffered bytes must go first to keep the order. With 4000 bytes buffered, 200 more do
    // not fit in the remaining 96: the 4000 are flushed and the 200 start the buffer anew.
    result_t result = Flush();
    if (UVO_FAILED(result)) return result;
    // A block that would fill the whole buffer gains nothing from a copy, so it goes out directly;
    // the buffer is empty at this point.
    if (count >= kBufferSize) return WriteAll(stream_, bytes, count);
    std::memcpy(pos_, bytes, count);
    pos_ += count;
    return sOk;
  }

  // Byte count, then the UTF-8 bytes, encoded straight into the buffer.
  template <class CharT>
  result_t Text(const CharT* text, std::uint32_t count) noexcept {
    if (text == nullptr) count = 0;
    std::uint64_t length = 0;
    // The length stands before the text, so the text is walked twice: once to add up the bytes and
    // once to encode them. U+00E9 and U+20AC add up to 2 + 3 = 5.
    ForEachCodePoint(text, count, [&](char32_t cp) noexcept { length += Utf8Length(cp); });
    result_t result = Varint(length);
    ForEachCodePoint(text, count, [&](char32_t cp) noexcept {
      // The visitor cannot stop the loop, so after a failure the remaining code points are visited
      // without effect.
      if (UVO_FAILED(result)) return;
      // Four bytes is the longest code point, so EncodeUtf8 never runs past the buffer and no code
      // point is split by a flush.
      if (Room() < 4) {
        result = Flush();
        if (UVO_FAILED(result)) return;
      }
      pos_ += EncodeUtf8(cp, pos_);
    });
    return result;
  }

 private:
  std::size_t Room() const noexcept { return static_cast<std::size_t>(buffer_ + kBufferSize - pos_); }

  IIO* stream_;
  std::uint8_t* pos_ = buffer_;
  // Left uninitialised: only the bytes before pos_ are ever read.
  std::uint8_t buffer_[kBufferSize];
};

using detail::MemberStep;
using detail::Op;
using detail::Plan;
using detail::PlanCache;

// One write: the buffered stream and the plans of the call.
class ValueWriter {
 public:
  // The plan cache is held by reference and must outlive the writer; Buffered declares it first
  // for that reason.
  ValueWriter(IIO* stream, PlanCache& plans) noexcept : out_(stream), plans_(plans) {}

  Writer& Out() noexcept { return out_; }

  // Writes one value of any kind. Plain primitives are taken out first because they need neither a
  // path nor a sub-plan; the other ops either write a fixed form here or go on to a helper.
  result_t Write(Plan& plan, const SerWalkContext& context, const void* value) {
    if (detail::IsPlainPrimitive(plan.op)) return WritePlain(plan.op, value);
    switch (plan.op) {
      case Op::kTextRef8: {
        const auto& text = As<TextReference<char>>(value);
        // A null pointer counts as empty text whatever its length field says. These are already
        // single bytes, so no re-encoding is done and the length is the byte count.
        const std::uint32_t length = text.data != nullptr ? text.length : 0;
        const result_t result = out_.Varint(length);
        return UVO_FAILED(result) ? result : out_.Bytes(text.data, length);
      }
      case Op::kTextRef16: {
        const auto& text = As<TextReference<char16_t>>(value);
        return out_.Text(text.data, text.length);
      }
      case Op::kTextRef32: {
        const auto& text = As<TextReference<char32_t>>(value);
        return out_.Text(text.data, text.length);
      }
      case Op::kAny:
        return WriteAny(context, As<any_t>(value));
      case Op::kPointer: {
        const void* pointee = As<const void*>(value);
        // One byte tells whether a value follows; a null pointer is complete with the 0.
        const result_t result = out_.Byte(pointee != nullptr ? 1 : 0);
        if (UVO_FAILED(result) || pointee == nullptr) return result;
        // Path elements live on the stack and link to their parent, so a child context is valid
        // only during the nested call.
        const SerPathElement path{kPathDeref, context.path};
        return Write(*plans_.Sub(plan), context.Child(path), pointee);
      }
      case Op::kFixedArray: {
        // The count is written although the type fixes it, so a fixed array has the same layout as
        // a counted one.
        const result_t result = out_.Varint(plan.arrayCount);
        return UVO_FAILED(result) ? result : WriteElements(plan, context, value, plan.arrayCount);
      }
      case Op::kMembers:
        return WriteMembers(plan, context, value);
      case Op::kObjectRef:
        return WriteObjectRef(plan, context, value);
      case Op::kVector: {
        const auto& vector = As<VectorLayout>(value);
        return WriteCountedElements(plan, context, vector.begin, vector.end);
      }
      case Op::kOptional: {
        // The presence mark is found through the layout of the contained type. The const_cast only
        // satisfies the parameter type, as the mark is just read here. The contained value starts
        // at the address of the optional itself.
        const bool present = *OptionalPresence(plan.sub, const_cast<void*>(value)) != 0;
        const result_t result = out_.Byte(present ? 1 : 0);
        if (UVO_FAILED(result) || !present) return result;
        const SerPathElement path{kPathOptionalValue, context.path};
        return Write(*plans_.Sub(plan), context.Child(path), value);
      }
      case Op::kSpan: {
        const auto& span = As<SpanLayout>(value);
        return WriteCountedElements(plan, context, span.begin, span.end);
      }
      default:
        return Report(context, [&] { return ReportUnknownType(context); });
    }
  }

 private:
  // Primitives that need no walk context. Inlined where the record loops call it: a call per
  // value costs about what the value does.
  [[gnu::always_inline]] result_t WritePlain(Op op, const void* value) {
    // Scalars of 32 and 64 bits are varints, while those of 16 bits always take two bytes. Signs
    // get no special treatment: a 32-bit -1 is written as the varint of 4294967295.
    switch (op) {
      case Op::kVoid:
        return sOk;
      case Op::kScalar8:
      case Op::kBool:
        return out_.Byte(*static_cast<const std::uint8_t*>(value));
      case Op::kScalar16: {
        std::uint16_t scalar = 0;
        // memcpy reads the scalar without asking for an aligned address.
        std::memcpy(&scalar, value, sizeof(scalar));
        // Low byte first whatever the byte order of the machine: 0x1234 goes out as 0x34, 0x12.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(scalar), static_cast<std::uint8_t>(scalar >> 8)};
        return out_.Bytes(bytes, sizeof(bytes));
      }
      case Op::kScalar32: {
        std::uint32_t scalar = 0;
        std::memcpy(&scalar, value, sizeof(scalar));
        return out_.Varint(scalar);
      }
      case Op::kScalar64: {
        std::uint64_t scalar = 0;
        std::memcpy(&scalar, value, sizeof(scalar));
        return out_.Varint(scalar);
      }
      case Op::kBytes16:
        return out_.Bytes(value, 16);
      case Op::kString8: {
        const auto& text = As<types::string_t>(value);
        const result_t result = out_.Varint(text.size());
        return UVO_FAILED(result) ? result : out_.Bytes(text.data(), text.size());
      }
      case Op::kString16: {
        const auto& text = As<types::u16string_t>(value);
        return out_.Text(text.data(), text.size());
      }
      case Op::kString32: {
        const auto& text = As<U32String>(value);
        return out_.Text(text.data(), text.size());
      }
      // Reached only when a caller passes an op for which IsPlainPrimitive does not hold.
      default:
        return eUnexpected;
    }
  }

  // What was written so far reaches the stream before the report is traced;
  // a failing stream ends the walk there, unreported.
  template <class MakeReport>
  result_t Report(const SerWalkContext&, MakeReport&& report) {
    const result_t flushed = out_.Flush();
    return UVO_FAILED(flushed) ? flushed : report();
  }

  // Members follow each other in plan order with no count, name or offset between them, so a
  // reader needs the same type description. A record without members writes nothing.
  result_t WriteMembers(Plan& plan, const SerWalkContext& context, const void* value) {
    // Records of plain primitives (most elements of large vectors) go without a walk step each.
    if (PlanCache::AllMembersPlain(plan)) {
      for (std::uint32_t i = 0; i < plan.memberCount; ++i) {
        const MemberStep& member = plan.members[i];
        const result_t result = WritePlain(member.op, Bytes(value) + member.offset);
        if (UVO_FAILED(result)) return result;
      }
      return sOk;
    }
    for (std::uint32_t i = 0; i < plan.memberCount; ++i) {
      MemberStep& member = plan.members[i];
      // Asked for once per member and per record; the plan decides whether the member needs a path
      // element or can be written directly.
      Plan& memberPlan = *plans_.Of(member);
      const void* address = Bytes(value) + member.offset;
      result_t result = sOk;
      if (detail::IsPlainPrimitive(memberPlan.op)) {
        result = WritePlain(memberPlan.op, address);
      } else {
        const SerPathElement path{member.name, context.path};
        result = Write(memberPlan, context.Child(path), address);
      }
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  }

  // Writes the elements only; the count is the caller's task and must already be in the stream.
  result_t WriteElements(Plan& plan, const SerWalkContext& context, const void* first, std::uint64_t count) {
    const TypeNode& element = plan.sub;
    if (count == 0 || element.size == 0) return sOk;
    const std::size_t bytes = static_cast<std::size_t>(count) * element.size;
    // Elements that are a plain run of bytes go out in one call, before any element plan is
    // needed.
    if (plan.subIsByteBlock) return out_.Bytes(first, bytes);
    Plan& elementPlan = *plans_.Sub(plan);
    if (detail::IsPlainPrimitive(elementPlan.op)) {
      for (std::size_t offset = 0; offset < bytes; offset += element.size) {
        const result_t result = WritePlain(elementPlan.op, Bytes(first) + offset);
        if (UVO_FAILED(result)) return result;
      }
      return sOk;
    }
    const SerPathElement path{kPathElement, context.path};
    // One child context serves all elements, since the path names the element step but not its
    // index.
    const SerWalkContext child = context.Child(path);
    for (std::size_t offset = 0; offset < bytes; offset += element.size) {
      const result_t result = Write(elementPlan, child, Bytes(first) + offset);
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  }

  // Takes the count from the distance between the two pointers: 24 bytes of 8-byte elements give
  // 3, which is written ahead of them. An element size of zero gives a count of 0 instead of a
  // division by zero.
  result_t WriteCountedElements(Plan& plan, const SerWalkContext& context, const void* first, const void* last) {
    const std::uint32_t elementSize = plan.sub.size;
    const std::uint64_t count =
        elementSize != 0 ? static_cast<std::uint64_t>(Bytes(last) - Bytes(first)) / elementSize : 0;
    const result_t result = out_.Varint(count);
    return UVO_FAILED(result) ? result : WriteElements(plan, context, first, count);
  }

  result_t WriteAny(const SerWalkContext& context, const any_t& any) {
    // Without storage nothing could follow the type id: the value is written as empty.
    if (any.value == nullptr) return out_.Varint(0);
    // The type id comes first so that a reader can find the type before it meets the value.
    const result_t result = out_.Varint(any.typeId);
    if (UVO_FAILED(result)) return result;
    const SerPathElement path{kPathAnyValue, context.path};
    return Write(*plans_.Get(any.node), context.Child(path), any.value);
  }

  result_t WriteObjectRef(const Plan& plan, const SerWalkContext& context, const void* value) {
    if (context.handler == nullptr)
      return Report(context, [&] { return ReportMissingObjectRefHandler(context, plan.operands.identifier); });
    // The handler writes to the stream itself, behind what is buffered.
    result_t result = out_.Flush();
    if (UVO_FAILED(result)) return result;
    // The handler gets the object pointer as stored, null included, and the same stream the writer
    // flushes to. Any success code it returns becomes sOk below.
    result = context.handler->Write(plan.operands, As<IObject*>(value), context.stream);
    return UVO_FAILED(result) ? result : sOk;
  }

  Writer out_;
  PlanCache& plans_;
};

// Runs `walk` on a fresh writer and plan cache and flushes what it wrote,
// also after a failure (the bytes before it stay in the stream).
// A null stream fails at the first flush that has bytes, as a first write would.
template <class Walk>
result_t Buffered(const SerWalkContext& context, Walk&& walk) noexcept {
  // The walk has a Guarded of its own, so that its failure ends as a result and the flush after it
  // still runs. The outer one covers the set-up of the cache and the writer.
  return Guarded([&] {
    PlanCache plans;
    ValueWriter writer(context.stream, plans);
    const result_t result = Guarded([&] { return walk(writer, plans); });
    const result_t flushed = writer.Out().Flush();
    // The walk failed first, so its result wins over that of the flush.
    return UVO_FAILED(result) ? result : flushed;
  });
}

}  // namespace

result_t WriteAll(IIO* stream, const void* bytes, std::size_t count) noexcept {
  // Nothing to write succeeds even without a stream, so an empty flush never reports a missing
  // one.
  if (count == 0) return sOk;
  if (stream == nullptr) return eInvalidArgument;
  const auto* position = static_cast<const std::uint8_t*>(bytes);
  while (count != 0) {
    // The stream takes 32-bit counts, so larger blocks are split: 5368709120 bytes go as
    // 4294967295 and then 1073741825, if each call takes all it is offered.
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(count, 0xFFFFFFFFu));
    std::uint32_t written = 0;
    const result_t result = stream->Write(position, chunk, &written);
    if (UVO_FAILED(result)) return result;
    // A stream that takes nothing would never let the write end.
    if (written == 0) return eOutOfSpace;
    // A stream that claims more than it was offered must not push `count` below zero, where it
    // would wrap and keep the loop running.
    written = std::min(written, chunk);
    position += written;
    count -= written;
  }
  return sOk;
}

std::uint32_t EncodeStreamVarint(std::uint64_t value, std::uint8_t (&out)[10]) noexcept {
  return stream_detail::EncodeVarUInt(value, out);
}

// Writes the bare value, with no header to tell what it is.
result_t WriteValue(TypeNode node, const SerWalkContext& context, const void* value) noexcept {
  return Buffered(context, [&](ValueWriter& writer, PlanCache& plans) {
    return writer.Write(*plans.Get(node), context, value);
  });
}

// The header goes through the same buffer as the value, so a small stream can reach the IIO in a
// single write.
result_t WriteStream(TypeNode node, const SerWalkContext& context, const void* value) noexcept {
  return Buffered(context, [&](ValueWriter& writer, PlanCache& plans) {
    const result_t result = writer.Out().Bytes(kStreamHeader, kStreamHeaderSize);
    return UVO_FAILED(result) ? result : writer.Write(*plans.Get(node), context, value);
  });
}

// Writes the values between `first` and `last` back to back, without a count or header. The plan
// is looked up once and used for each of them.
result_t WriteRange(TypeNode node, const SerWalkContext& context, const void* first, const void* last) noexcept {
  // A step of zero would never reach `last`.
  if (node.size == 0) return sOk;
  return Buffered(context, [&](ValueWriter& writer, PlanCache& plans) {
    Plan& plan = *plans.Get(node);
    for (const std::uint8_t* current = Bytes(first); current < Bytes(last); current += node.size) {
      const result_t result = writer.Write(plan, context, current);
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  });
}

}  // namespace uvo::serialization::engine
