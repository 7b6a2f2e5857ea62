/*
 * Builds outgoing messages as ropes of tagged chunks and reads one tagged stream back out of a
 * rope. OutPacket owns or references the bytes and lists them as leaf nodes under one composite
 * root. On the reading side, simple ropes are recognised by their shape and read directly, while
 * others are walked by visitors that filter by tag and apply skip markers, first counting and
 * then, if needed, collecting. SequentialRopeStreamReader keeps the resulting chunk addresses and
 * a cursor over them, so the rope's bytes must outlive the reader's use of them. Trailer words are
 * taken from the end of the stream before the rest is read.
 */
#include <component/uvo/util/rtl_impl/remote/message_rope.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace uvo::rope_v1 {

namespace {

// Lengths are taken as address differences, so that skip markers (whose range
// is only a count) and backwards ranges never reach pointer arithmetic.
std::uint64_t RangeLength(const void* first, const void* second) noexcept {
  const auto begin = reinterpret_cast<std::uintptr_t>(first);
  const auto end = reinterpret_cast<std::uintptr_t>(second);
  return end > begin ? end - begin : 0;
}

}  // namespace

void VisitLeaf(IChunkVisitor* visitor, const ChunkNode* node, const std::uint32_t* tag) noexcept {
  visitor->OnChunk(static_cast<const unsigned char*>(node->first), static_cast<const unsigned char*>(node->second),
                   *tag);
}

// The children are one contiguous array, visited in order, which keeps each stream's bytes in
// sequence. A null or backwards range has length 0 and so no children. Nested composites recurse,
// and the composite's own tag plays no part.
void VisitComposite(IChunkVisitor* visitor, const ChunkNode* node, const std::uint32_t* /*tag*/) noexcept {
  const auto* child = static_cast<const ChunkNode*>(node->first);
  for (std::uint64_t count = RangeLength(node->first, node->second) / sizeof(ChunkNode); count != 0; --count, ++child) {
    if (child->visit != nullptr) child->visit(visitor, child, &child->tag);
  }
}

void VisitNothing(IChunkVisitor*, const ChunkNode*, const std::uint32_t*) noexcept {}

void VisitRope(const ChunkNode* root, IChunkVisitor* visitor) noexcept {
  if (root != nullptr && root->visit != nullptr) root->visit(visitor, root, &root->tag);
}

namespace rope_detail {

// Passes on the bytes of one stream, with the skip markers of that stream applied.
class PartialChunkVisitor : public IChunkVisitor {
 public:
  explicit PartialChunkVisitor(std::uint32_t stream) noexcept : stream_(stream) {}

  // A skip marker's range length is a count of bytes to drop from later chunks of the same stream;
  // chunks already passed on are not affected. For example, a marker of 6 before chunks of 4 and 5
  // bytes drops the first whole (6 - 4 leaves 2), then drops 2 of the second and passes on its
  // last 3.
  void OnChunk(const unsigned char* first, const unsigned char* second, std::uint32_t tag) final {
    std::uint64_t length = RangeLength(first, second);
    if ((tag & kSkipMarkerBit) != 0) {
      if ((tag & kStreamMask) == stream_) {
        // The sum saturates at the maximum, since a wrapped count would let through bytes that
        // were to be dropped.
        skip_ = length > std::numeric_limits<std::uint64_t>::max() - skip_ ? std::numeric_limits<std::uint64_t>::max()
                                                                             : skip_ + length;
      }
      return;
    }
    if (tag != stream_) return;
    const std::uint64_t dropped = std::min(skip_, length);
    skip_ -= dropped;
    length -= dropped;
    if (length != 0) OnPart(first + dropped, first + dropped + length);
  }

 protected:
  ~PartialChunkVisitor() = default;
  // Called with non-empty ranges only, so the derived visitors need no check for length 0.
  virtual void OnPart(const unsigned char* first, const unsigned char* second) noexcept = 0;

 private:
  std::uint32_t stream_;
  std::uint64_t skip_ = 0;
};

// Counts the stream's chunks and bytes and keeps the first few chunks, so that a message of a
// few chunks needs no second walk.
class CountingChunkVisitor final : public PartialChunkVisitor {
 public:
  using PartialChunkVisitor::PartialChunkVisitor;

  // Assign asserts that this equals the reader's inline chunk count, as it copies the kept chunks
  // straight into the inline array.
  static constexpr std::uint32_t kKept = 4;
  std::uint64_t chunks = 0;
  std::uint64_t bytes = 0;
  bool overflow = false;
  remoting::SequentialRopeStreamReader::ChunkRange kept[kKept];

 private:
  void OnPart(const unsigned char* first, const unsigned char* second) noexcept override {
    const auto length = static_cast<std::uint64_t>(second - first);
    if (chunks < kKept) kept[chunks] = remoting::SequentialRopeStreamReader::ChunkRange{first, second};
    ++chunks;
    // The sum wraps here, so bytes means nothing once overflow is set.
    if (length > std::numeric_limits<std::uint64_t>::max() - bytes) overflow = true;
    bytes += length;
  }
};

// Fills an array sized by an earlier counting walk.
class CollectingChunkVisitor final : public PartialChunkVisitor {
 public:
  CollectingChunkVisitor(std::uint32_t stream, remoting::SequentialRopeStreamReader::ChunkRange* ranges,
                         std::uint64_t capacity) noexcept
      : PartialChunkVisitor(stream), ranges_(ranges), capacity_(capacity) {}

  // More chunks than counted: the rope changed between the two walks.
  bool overrun = false;
  std::uint64_t count = 0;

 private:
  void OnPart(const unsigned char* first, const unsigned char* second) noexcept override {
    // Stopping here keeps the write inside the array; the caller sees overrun and rejects the
    // result.
    if (count == capacity_) {
      overrun = true;
      return;
    }
    ranges_[count++] = remoting::SequentialRopeStreamReader::ChunkRange{first, second};
  }

  remoting::SequentialRopeStreamReader::ChunkRange* ranges_;
  std::uint64_t capacity_;
};

// Appends the stream's bytes to a vector whose room a counting walk reserved; more bytes than
// that room (the rope changed between the walks) are not taken.
class AppendingChunkVisitor final : public PartialChunkVisitor {
 public:
  AppendingChunkVisitor(std::uint32_t stream, types::byte_vector_t& target) noexcept
      : PartialChunkVisitor(stream), target_(target) {}

 private:
  void OnPart(const unsigned char* first, const unsigned char* second) noexcept override {
    // A part is taken whole or not at all. Staying within the reserved room also means append has
    // no need to allocate, which could throw out of this noexcept method.
    if (static_cast<std::uint64_t>(second - first) > target_.capacity() - target_.size()) return;
    target_.append(first, second);
  }

  types::byte_vector_t& target_;
};

}  // namespace rope_detail
}  // namespace uvo::rope_v1

namespace uvo::remoting {

namespace {

using rope_v1::ChunkNode;

// Expects first not to lie after second; a backwards range would turn into a huge length.
std::uint64_t ChunkLength(const SequentialRopeStreamReader::ChunkRange& range) noexcept {
  return static_cast<std::uint64_t>(range.second - range.first);
}

// Room for `extra` more elements, growing as appending would. Throws
// std::bad_alloc / std::length_error.
template <class T>
void ReserveFor(types::vector_t<T>& vector, std::uint32_t extra) {
  const std::uint32_t size = vector.size();
  // Checked first so that the 32-bit sum on the next line cannot wrap.
  if (extra > types::vector_t<T>::max_size() - size) throw std::length_error("vector::reserve");
  if (size + extra <= vector.capacity()) return;
  const std::uint64_t doubled = std::uint64_t{size} * 2;
  // Doubling keeps repeated small appends from reallocating each time: size 5, capacity 5 and
  // extra 1 give max(6, 10, 4) = 10. The sums are 64-bit so that doubling a large size does not
  // wrap before it is cut to max_size.
  const std::uint64_t wanted = std::max<std::uint64_t>({std::uint64_t{size} + extra, doubled, 4});
  vector.reserve(static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, types::vector_t<T>::max_size())));
}

// The bytes of `stream` when the rope is one non-empty leaf of it, alone or as the only node of a
// composite: the shape of nearly every packet and request, read without a walk. False for any
// other rope, which the caller then walks.
bool OneLeafOf(const ChunkNode* rope, std::uint32_t stream, const unsigned char** first,
               const unsigned char** second) noexcept {
  if (rope == nullptr) return false;
  const ChunkNode* leaf = rope;
  // The visit function's address serves as the node's type, so a node with any other visit
  // function takes the slow path.
  if (rope->visit == &rope_v1::VisitComposite) {
    if (rope_v1::RangeLength(rope->first, rope->second) != sizeof(ChunkNode)) return false;
    leaf = static_cast<const ChunkNode*>(rope->first);
  }
  // The outputs are written only once all tests have passed. Assign relies on this, because it
  // passes the reader's own inline slot as the output.
  if (leaf->visit != &rope_v1::VisitLeaf || leaf->tag != stream || (stream & rope_v1::kSkipMarkerBit) != 0 ||
      rope_v1::RangeLength(leaf->first, leaf->second) == 0)
    return false;
  *first = static_cast<const unsigned char*>(leaf->first);
  *second = static_cast<const unsigned char*>(leaf->second);
  return true;
}

}  // namespace

// ----- OutPacket -----

namespace packet_detail {

// Makes room for extra more elements, moving from the inline slots to a heap vector the first
// time. False means the room could not be made.
template <class T, std::uint32_t N>
bool InlineList<T, N>::Grow(std::uint32_t extra, const abi_v1_allocator& allocator) noexcept {
  try {
    if (items_ != Inline()) {
      ReserveFor(*heap_, extra);
      // Growing may move the vector's block, so the cached pointer has to be taken again.
      items_ = heap_->data();
      return true;
    }
    types::vector_t<T> heap(allocator);
    if (extra > types::vector_t<T>::max_size() - count_) throw std::length_error("vector::reserve");
    // Reserving before any element is moved means that running out of memory here leaves the
    // inline elements as they were. The first heap block holds at least twice the inline count:
    // with N = 4, four elements and one extra give max(5, 8) = 8.
    heap.reserve(std::max<std::uint32_t>({count_ + extra, 2 * N}));
    for (std::uint32_t i = 0; i != count_; ++i) heap.emplace_back(std::move(items_[i]));
    // The moved-from inline elements are ended by hand, since items_ is about to leave those slots
    // for good.
    std::destroy(items_, items_ + count_);
    heap_.emplace().swap(heap);
    items_ = heap_->data();
    return true;
  } catch (...) {
    return false;
  }
}

// Grow's body is in this source file, so a list of another type or size needs its own
// instantiation here to link.
template class InlineList<ChunkNode, 4>;
template class InlineList<types::byte_vector_t, 2>;
template class InlineList<void*, 2>;

}  // namespace packet_detail

OutPacket::OutPacket(IAllocator* allocator) noexcept
    : root_(rope_v1::MakeComposite(nullptr, nullptr)), given_(allocator) {}

OutPacket::~OutPacket() {
  // allocator_ is used directly: a block exists only if AddBlankNode got it through Allocator(),
  // so the allocator is already held. The loop does nothing for a packet without blocks.
  for (void* block : blocks_) allocator_.deallocate(block);
}

// The allocator is made at first use and then kept, so later allocations and the final
// deallocations go through the same one.
const abi_v1_allocator& OutPacket::Allocator() noexcept {
  if (!allocatorHeld_) {
    allocator_ = abi_v1_allocator(given_);
    allocatorHeld_ = true;
  }
  return allocator_;
}

result_t OutPacket::AddNodes(std::uint32_t n) noexcept {
  // Room for all n nodes is made first, so a failure adds none of them.
  if (!nodes_.Reserve(n, AllocatorSource())) return eOutOfMemory;
  for (std::uint32_t i = 0; i != n; ++i) nodes_.Push(rope_v1::MakeEmptyNode());
  // New nodes change the range the root covers, and growth may have moved the array.
  RefreshRoot();
  return sOk;
}

// Gives a buffer owned by the packet but adds no node for it; its bytes join the message only when
// a node refers to them. The address stays good when buffers_ grows, because moving a vector hands
// over its block. Null means out of memory.
void* OutPacket::Allocate(std::uint32_t size) noexcept {
  try {
    types::byte_vector_t buffer(Allocator());
    // A block even for size 0, so that success always gives an address.
    buffer.reserve(std::max<std::uint32_t>(size, 1));
    buffer.resize(size);
    if (!buffers_.Reserve(1, AllocatorSource())) return nullptr;
    buffers_.Push(std::move(buffer));
    return buffers_.Back().data();
  } catch (...) {
    return nullptr;
  }
}

// An empty buffer adds no node and stays with the caller, as does any buffer when memory runs out.
result_t OutPacket::AddNodeWithData(types::byte_vector_t&& buffer, std::uint32_t tag) noexcept {
  if (buffer.empty()) return sOk;
  if (!nodes_.Reserve(1, AllocatorSource()) || !buffers_.Reserve(1, AllocatorSource())) return eOutOfMemory;
  // Neither append can fail now; the buffer's block moves without being copied.
  buffers_.Push(std::move(buffer));
  const types::byte_vector_t& owned = buffers_.Back();
  // The leaf takes its addresses from the stored vector, not from the moved-from argument.
  PushLeaf(owned.begin(), owned.end(), tag);
  return sOk;
}

result_t OutPacket::AppendCopy(const void* first, std::uint32_t size, std::uint32_t tag) noexcept {
  if (size == 0) return sOk;
  if (first == nullptr) return eInvalidArgument;
  if (!nodes_.Reserve(1, AllocatorSource())) return eOutOfMemory;
  // bytesUsed_ does not exceed kInlineBytes, so the subtraction cannot wrap. A piece that does not
  // fit whole gets a block of its own, and a later, smaller piece may still use the inline space
  // left.
  if (size <= kInlineBytes - bytesUsed_) {
    unsigned char* copy = bytes_ + bytesUsed_;
    bytesUsed_ += size;
    std::memcpy(copy, first, size);
    PushLeaf(copy, copy + size, tag);
    return sOk;
  }
  void* copy = AddBlankNode(size, tag);
  if (copy == nullptr) return eOutOfMemory;
  std::memcpy(copy, first, size);
  return sOk;
}

// Keeps the address without copying, so the caller's bytes must stay alive and unchanged for as
// long as the packet's rope is read.
result_t OutPacket::AppendReference(const void* first, std::uint32_t size, std::uint32_t tag) noexcept {
  if (size == 0) return sOk;
  if (first == nullptr) return eInvalidArgument;
  if (!nodes_.Reserve(1, AllocatorSource())) return eOutOfMemory;
  const auto* bytes = static_cast<const unsigned char*>(first);
  PushLeaf(bytes, bytes + size, tag);
  return sOk;
}

// The block is not initialised; the caller must fill it before the rope is read. Null stands for
// both size 0 and out of memory.
void* OutPacket::AddBlankNode(std::uint32_t size, std::uint32_t tag) noexcept {
  if (size == 0) return nullptr;
  // Both lists get their room before the block is allocated, so nothing can fail between the
  // allocation and the push that records its owner.
  if (!nodes_.Reserve(1, AllocatorSource()) || !blocks_.Reserve(1, AllocatorSource())) return nullptr;
  auto* block = static_cast<unsigned char*>(Allocator().try_allocate(size));
  if (block == nullptr) return nullptr;
  blocks_.Push(block);
  PushLeaf(block, block + size, tag);
  return block;
}

// ----- SequentialRopeStreamReader -----

result_t SequentialRopeStreamReader::QueryInterface(iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  if (iid != IObject::Iid && iid != IIO::Iid) {
    *out = nullptr;
    return eNoInterface;
  }
  *out = static_cast<IIO*>(this);
  AddRef();
  return sOk;
}

// Restores the cursor rule: chunkIndex_ names a chunk with unread bytes, or equals chunkCount_
// with offset 0 at the end. CopyOut indexes chunks_ on the strength of this.
void SequentialRopeStreamReader::SettleOnChunk() noexcept {
  while (chunkIndex_ < chunkCount_ && chunkOffset_ >= ChunkLength(chunks_[chunkIndex_])) {
    ++chunkIndex_;
    chunkOffset_ = 0;
  }
}

void SequentialRopeStreamReader::CopyOut(unsigned char* target, std::uint64_t count) noexcept {
  // remaining_ equals the bytes from the cursor to the end, so this limit keeps the loop inside
  // the chunks. With chunks of 3 and 5 bytes, a count of 6 copies 3 and then 3, leaving the cursor
  // at index 1, offset 3.
  count = std::min(count, remaining_);
  remaining_ -= count;
  while (count != 0) {
    const ChunkRange& chunk = chunks_[chunkIndex_];
    const std::uint64_t take = std::min(ChunkLength(chunk) - chunkOffset_, count);
    std::memcpy(target, chunk.first + chunkOffset_, take);
    target += take;
    count -= take;
    chunkOffset_ += take;
    SettleOnChunk();
  }
}

// A short read is a success: at the end it returns sOk with 0 bytes. A null buffer is refused only
// when there are bytes to copy.
result_t SequentialRopeStreamReader::Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept {
  if (read != nullptr) *read = 0;
  const std::uint64_t n = std::min<std::uint64_t>(count, remaining_);
  if (n != 0 && buffer == nullptr) return eInvalidArgument;
  CopyOut(static_cast<unsigned char*>(buffer), n);
  if (read != nullptr) *read = static_cast<std::uint32_t>(n);
  return sOk;
}

result_t SequentialRopeStreamReader::Write(const void*, std::uint32_t, std::uint32_t* written) noexcept {
  if (written != nullptr) *written = 0;
  return eNotSupported;
}

// Refused through the interface; the cursor is moved by SeekTo and Skip instead.
result_t SequentialRopeStreamReader::Seek(std::uint32_t, std::int64_t, std::uint64_t*) noexcept {
  return eNotSupported;
}

result_t SequentialRopeStreamReader::GetPosition(std::uint64_t* position) noexcept {
  if (position == nullptr) return eInvalidArgument;
  *position = Position();
  return sOk;
}

// The size shrinks with DropTail, so a trailer already taken is not counted.
result_t SequentialRopeStreamReader::GetSize(std::uint64_t* size) noexcept {
  if (size == nullptr) return eInvalidArgument;
  *size = total_;
  return sOk;
}

result_t SequentialRopeStreamReader::SetSize(std::uint64_t) noexcept { return eNotSupported; }

result_t SequentialRopeStreamReader::Flush() noexcept { return sOk; }

namespace {

// The chunks of `stream` in a rope of the shape every packet and flat request has (one leaf, or
// a composite of leaves and empty nodes, no skip marker), at most `capacity` of them, without
// walking it through visitors. False for any other rope.
bool CollectShallow(const ChunkNode* rope, std::uint32_t stream, SequentialRopeStreamReader::ChunkRange* ranges,
                    std::uint32_t capacity, std::uint32_t* count, std::uint64_t* bytes) noexcept {
  // On false the outputs may be partly filled, so the caller must not use them.
  if (rope == nullptr) return false;
  const ChunkNode* node = rope;
  std::uint64_t nodes = 1;
  if (rope->visit == &rope_v1::VisitComposite) {
    node = static_cast<const ChunkNode*>(rope->first);
    nodes = rope_v1::RangeLength(rope->first, rope->second) / sizeof(ChunkNode);
  }
  *count = 0;
  *bytes = 0;
  for (; nodes != 0; --nodes, ++node) {
    if (node->visit == nullptr || node->visit == &rope_v1::VisitNothing) continue;
    // A nested composite or a skip marker, even one of another stream, is left to the visitors.
    if (node->visit != &rope_v1::VisitLeaf || (node->tag & rope_v1::kSkipMarkerBit) != 0) return false;
    if (node->tag != stream) continue;
    const std::uint64_t length = rope_v1::RangeLength(node->first, node->second);
    if (length == 0) continue;
    if (*count == capacity || length > std::numeric_limits<std::uint64_t>::max() - *bytes) return false;
    const auto* first = static_cast<const unsigned char*>(node->first);
    ranges[(*count)++] = SequentialRopeStreamReader::ChunkRange{first, first + length};
    *bytes += length;
  }
  return true;
}

}  // namespace

// Tries the cheapest route first: one leaf, then a flat rope of few chunks, then the counting
// walk. The reader's cursor and totals are set only after a route has succeeded.
result_t SequentialRopeStreamReader::Assign(const ChunkNode* rope, std::uint32_t stream) noexcept {
  // Collected apart: a rope of another shape is walked again below, and a failure there must
  // leave the reader as it was.
  ChunkRange shallow[kInlineChunks];
  std::uint32_t count = 0;
  std::uint64_t bytes = 0;
  if (OneLeafOf(rope, stream, &inline_[0].first, &inline_[0].second)) {
    spilled_.clear();
    chunks_ = inline_;
    count = 1;
    bytes = ChunkLength(inline_[0]);
  } else if (CollectShallow(rope, stream, shallow, kInlineChunks, &count, &bytes)) {
    std::copy(shallow, shallow + count, inline_);
    spilled_.clear();
    chunks_ = inline_;
  } else {
    rope_v1::rope_detail::CountingChunkVisitor counter(stream);
    rope_v1::VisitRope(rope, &counter);
    if (counter.overflow) return eInvalidArgument;

    static_assert(rope_v1::rope_detail::CountingChunkVisitor::kKept == kInlineChunks);
    // The counting walk has already kept all the chunks in this case, so no second walk is needed.
    if (counter.chunks <= kInlineChunks) {
      std::copy(counter.kept, counter.kept + counter.chunks, inline_);
      spilled_.clear();
      chunks_ = inline_;
    } else {
      // This bound also makes the narrowing cast to 32 bits below lossless.
      if (counter.chunks > types::vector_t<ChunkRange>::max_size()) return eOutOfMemory;
      types::vector_t<ChunkRange> ranges;
      try {
        ranges.resize(static_cast<std::uint32_t>(counter.chunks));
      } catch (...) {
        return eOutOfMemory;
      }
      rope_v1::rope_detail::CollectingChunkVisitor collector(stream, ranges.data(), counter.chunks);
      rope_v1::VisitRope(rope, &collector);
      // Fewer chunks than counted is refused as well, since the tail of the array would hold no
      // real ranges. The reader has not been touched yet.
      if (collector.overrun || collector.count != counter.chunks) return eUnexpected;
      // chunks_ may still point into the old spilled block, which ranges frees on leaving the
      // scope, so it is set again right after the swap.
      spilled_.swap(ranges);
      chunks_ = spilled_.data();
    }
    count = static_cast<std::uint32_t>(counter.chunks);
    bytes = counter.bytes;
  }
  chunkCount_ = count;
  // Each route stores non-empty chunks only, so index 0 with offset 0 is already a settled cursor,
  // also for an empty stream.
  chunkIndex_ = 0;
  chunkOffset_ = 0;
  remaining_ = total_ = bytes;
  return sOk;
}

// Counts from the start of the stream, so it can go backwards too. With chunks of 3 and 5 bytes,
// position 4 gives index 1, offset 1, and position 8, the end, gives index 2, offset 0.
result_t SequentialRopeStreamReader::SeekTo(std::uint64_t position) noexcept {
  if (position > total_) return eInvalidArgument;
  remaining_ = total_ - position;
  chunkIndex_ = 0;
  chunkOffset_ = position;
  while (chunkIndex_ < chunkCount_ && chunkOffset_ >= ChunkLength(chunks_[chunkIndex_])) {
    chunkOffset_ -= ChunkLength(chunks_[chunkIndex_]);
    ++chunkIndex_;
  }
  return sOk;
}

// Going past the end is refused and leaves the cursor in place. A partial skip walks the chunks
// again from the first one.
result_t SequentialRopeStreamReader::Skip(std::uint64_t count) noexcept {
  if (count > remaining_) return eInvalidArgument;
  if (count == remaining_) {
    // Where SeekTo(Total()) lands, without walking the chunks.
    remaining_ = 0;
    chunkIndex_ = chunkCount_;
    chunkOffset_ = 0;
    return sOk;
  }
  return SeekTo(Position() + count);
}

// Shortens the reader's view and leaves the rope itself alone. Only unread bytes can go: with
// chunks of 3 and 5 bytes and nothing read, a count of 6 drops the second chunk and cuts the first
// to 2 bytes.
result_t SequentialRopeStreamReader::DropTail(std::uint64_t count) noexcept {
  if (count > remaining_) return eInvalidArgument;
  remaining_ -= count;
  total_ -= count;
  while (count != 0) {
    // count is not 0 here and was at most remaining_, so at least one chunk is left.
    ChunkRange& last = chunks_[chunkCount_ - 1];
    const std::uint64_t length = ChunkLength(last);
    if (count >= length) {
      --chunkCount_;
      count -= length;
    } else {
      last.second -= count;
      count = 0;
    }
  }
  // The cut may end exactly at the cursor: after reading 6 of 10 bytes in one chunk, dropping 4
  // leaves offset 6 in a chunk of 6, which must step on to the end.
  SettleOnChunk();
  return sOk;
}

template <class T, T (*Load)(const unsigned char*)>
result_t SequentialRopeStreamReader::ReadWord(T* value) noexcept {
  if (value == nullptr) return eInvalidArgument;
  // A word cut short by the end gives eNotFound and consumes nothing.
  if (remaining_ < sizeof(T)) return eNotFound;
  // A word may straddle chunks or lie unaligned, so its bytes are gathered here before they are
  // decoded.
  unsigned char bytes[sizeof(T)];
  CopyOut(bytes, sizeof(T));
  *value = Load(bytes);
  return sOk;
}

result_t SequentialRopeStreamReader::ReadU32(std::uint32_t* value) noexcept {
  return ReadWord<std::uint32_t, LoadLittleEndian32>(value);
}

result_t SequentialRopeStreamReader::ReadU64(std::uint64_t* value) noexcept {
  return ReadWord<std::uint64_t, LoadLittleEndian64>(value);
}

// Gives the unread bytes as one range without moving the cursor. The range lies either in the
// rope, with scratch untouched, or in scratch, so callers must use the returned pointers and keep
// both alive.
result_t SequentialRopeStreamReader::GetRemainingRange(types::byte_vector_t& scratch, const unsigned char** first,
                                                       const unsigned char** second) noexcept {
  if (first == nullptr || second == nullptr) return eInvalidArgument;
  if (RemainingInOneChunk(first, second)) return sOk;
  if (remaining_ > types::byte_vector_t::max_size()) return eOutOfMemory;
  // The chunks are appended into room made once, never zeroed first: a scratch vector kept
  // between calls keeps its pages.
  scratch.clear();
  try {
    scratch.reserve(static_cast<std::uint32_t>(remaining_));
  } catch (...) {
    return eOutOfMemory;
  }
  std::uint64_t left = remaining_;
  std::uint64_t offset = chunkOffset_;
  // The cursor's offset applies to the first chunk only. With chunks of 3 and 5 bytes and 2 bytes
  // read, this appends 1 byte and then 5.
  for (std::uint32_t index = chunkIndex_; left != 0 && index < chunkCount_; ++index, offset = 0) {
    const ChunkRange& part = chunks_[index];
    const std::uint64_t take = std::min(ChunkLength(part) - offset, left);
    scratch.append(part.first + offset, part.first + offset + take);
    left -= take;
  }
  *first = scratch.data();
  *second = scratch.data() + scratch.size();
  return sOk;
}

// ----- free functions -----

bool StreamInOneChunk(const ChunkNode* rope, std::uint32_t stream, const unsigned char** first,
                      const unsigned char** second) noexcept {
  // True with both pointers null means the stream is empty; false means that its bytes lie in
  // several chunks.
  if (OneLeafOf(rope, stream, first, second)) return true;
  rope_v1::rope_detail::CountingChunkVisitor counter(stream);
  rope_v1::VisitRope(rope, &counter);
  *first = *second = nullptr;
  if (counter.chunks > 1) return false;
  if (counter.chunks == 1) {
    *first = counter.kept[0].first;
    *second = counter.kept[0].second;
  }
  return true;
}

// Replaces the contents of out with the stream's bytes, joined in rope order.
result_t ReadStreamToVector(const ChunkNode* rope, std::uint32_t stream, types::byte_vector_t& out) noexcept {
  const unsigned char* first = nullptr;
  const unsigned char* second = nullptr;
  if (OneLeafOf(rope, stream, &first, &second)) {
    try {
      out.AssignRange(first, second);
    } catch (...) {
      return eOutOfMemory;
    }
    return sOk;
  }
  rope_v1::rope_detail::CountingChunkVisitor counter(stream);
  rope_v1::VisitRope(rope, &counter);
  // Tested before out is cleared, so a stream too large leaves the old contents. It also makes the
  // 32-bit cast below lossless.
  if (counter.overflow || counter.bytes > types::byte_vector_t::max_size()) return eOutOfMemory;
  out.clear();
  if (counter.bytes == 0) return sOk;
  // The chunks are appended into exact room, without zeroing it first.
  try {
    out.reserve(static_cast<std::uint32_t>(counter.bytes));
  } catch (...) {
    return eOutOfMemory;
  }
  if (counter.chunks <= rope_v1::rope_detail::CountingChunkVisitor::kKept) {
    for (std::uint64_t i = 0; i != counter.chunks; ++i) out.append(counter.kept[i].first, counter.kept[i].second);
    return sOk;
  }
  rope_v1::rope_detail::AppendingChunkVisitor appender(stream, out);
  rope_v1::VisitRope(rope, &appender);
  // A different size means the second walk did not match the first, so the partial copy is thrown
  // away.
  if (out.size() == counter.bytes) return sOk;
  out.clear();
  return eUnexpected;
}

namespace {

// The last 4 bytes of the stream, leaving the reader as it was.
result_t PeekTrailerU32(SequentialRopeStreamReader& reader, std::uint32_t* value) noexcept {
  // Tests the unread bytes, not the total, so that a trailer overlapping bytes already read is
  // refused.
  if (reader.Remaining() < 4) return eInvalidSize;
  const std::uint64_t position = reader.Position();
  result_t result = reader.SeekTo(reader.Total() - 4);
  if (UVO_SUCCEEDED(result)) result = reader.ReadU32(value);
  // The cursor goes back even when the read failed; the first error is the one reported.
  const result_t back = reader.SeekTo(position);
  return UVO_FAILED(result) ? result : back;
}

}  // namespace

result_t ReadTrailerU32(SequentialRopeStreamReader& reader, std::uint32_t* value) noexcept {
  if (value == nullptr) return eInvalidArgument;
  *value = 0;
  std::uint32_t word = 0;
  const result_t result = PeekTrailerU32(reader, &word);
  if (UVO_FAILED(result)) return result;
  *value = word;
  // Dropping the word makes the payload end where the trailer began: a 20-byte stream gives bytes
  // 16 to 19 and is then 16 bytes long. The output stays 0 if the word could not be read.
  return reader.DropTail(4);
}

result_t ReadNullFlags(SequentialRopeStreamReader& reader, NullFlags* flags) noexcept {
  if (flags == nullptr) return eInvalidArgument;
  *flags = NullFlags{};
  std::uint32_t word = 0;
  const result_t result = PeekTrailerU32(reader, &word);
  if (UVO_FAILED(result)) return result;
  // A word with its top bit set is refused before the drop, so the reader still holds it and flags
  // stays empty.
  if ((word & 0x80000000u) != 0) return eInvalidVersion;
  flags->word = word;
  return reader.DropTail(4);
}

}  // namespace uvo::remoting
