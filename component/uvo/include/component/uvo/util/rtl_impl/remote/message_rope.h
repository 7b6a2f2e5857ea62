#pragma once
// Message ropes: a remoting message is a tree of chunk nodes whose leaves are
// byte ranges tagged with a stream id. Senders link the pieces of a request
// without copying them; receivers read one stream sequentially in place.
//
//   rope_v1::ChunkNode parts[] = {rope_v1::MakeLeaf(args, argsEnd, stream_ids::RequestData),
//                                 rope_v1::MakeEmptyNode()};
//   const rope_v1::ChunkNode request = rope_v1::MakeComposite(parts, parts + 2);
//
//   SequentialRopeStreamReader reader;
//   if (UVO_FAILED(reader.Assign(&request, stream_ids::RequestData))) ...
//
// A rope's bytes may come from another process: every length and position is
// checked against what the stream holds before anything is read or allocated.
// Nodes themselves are built by this process and are trusted to be well formed
// (a leaf whose end lies before its start reads as empty). Ropes, packets and
// readers are single-thread objects owned by one call; no operation throws.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/types/vector.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace uvo::remoting::stream_ids {

// All remoting data travels in this stream.
inline constexpr std::uint32_t RequestData = 1;
// The second leaf that the flat-buffer stub entry puts over a request's bytes.
inline constexpr std::uint32_t FlatRequestCopy = 999;

}  // namespace uvo::remoting::stream_ids

namespace uvo::rope_v1 {

// Bit 31 of a tag marks a skip marker: its chunk's length is the number of
// bytes to drop from the front of the following chunks of stream (tag & kStreamMask).
inline constexpr std::uint32_t kSkipMarkerBit = 0x80000000u;
inline constexpr std::uint32_t kStreamMask = 0x7FFFFFFFu;

template <class Iterator, class Extra>
struct IChunkVisitorTemplate {
  // One leaf's bytes [first, second) and its tag.
  virtual void OnChunk(Iterator first, Iterator second, Extra tag) = 0;

 protected:
  ~IChunkVisitorTemplate() = default;
};

using IChunkVisitor = IChunkVisitorTemplate<const unsigned char*, std::uint32_t>;

struct ChunkNode;

// Called with the node's own tag (children of a composite get theirs).
using VisitFunction = void (*)(IChunkVisitor* visitor, const ChunkNode* node, const std::uint32_t* tag);

struct ChunkNode {
  // Leaf: the data bytes [first, second). Composite: the child nodes [first, second).
  const void* first;
  const void* second;
  VisitFunction visit;
  std::uint32_t reserved;
  // Leaf: the stream of its bytes, or a skip marker. Composite: 0.
  std::uint32_t tag;
};

void VisitLeaf(IChunkVisitor* visitor, const ChunkNode* node, const std::uint32_t* tag) noexcept;
void VisitComposite(IChunkVisitor* visitor, const ChunkNode* node, const std::uint32_t* tag) noexcept;
void VisitNothing(IChunkVisitor* visitor, const ChunkNode* node, const std::uint32_t* tag) noexcept;

// Runs the root's visit function; a null root visits nothing.
void VisitRope(const ChunkNode* root, IChunkVisitor* visitor) noexcept;

constexpr ChunkNode MakeLeaf(const void* first, const void* second, std::uint32_t tag) noexcept {
  return ChunkNode{first, second, &VisitLeaf, 0, tag};
}
// A marker that drops `count` bytes of `stream`; its range is never read.
inline ChunkNode MakeSkipMarker(std::uint32_t stream, std::uintptr_t count) noexcept {
  return ChunkNode{nullptr, reinterpret_cast<const void*>(count), &VisitLeaf, 0, kSkipMarkerBit | (stream & kStreamMask)};
}
constexpr ChunkNode MakeComposite(const ChunkNode* first, const ChunkNode* second) noexcept {
  return ChunkNode{first, second, &VisitComposite, 0, 0};
}
constexpr ChunkNode MakeEmptyNode() noexcept { return ChunkNode{nullptr, nullptr, &VisitNothing, 0, 0}; }

}  // namespace uvo::rope_v1

namespace uvo::remoting {

// Words inside messages are little-endian whatever the host.
constexpr std::uint32_t LoadLittleEndian32(const unsigned char* bytes) noexcept {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}
constexpr std::uint64_t LoadLittleEndian64(const unsigned char* bytes) noexcept {
  return std::uint64_t{LoadLittleEndian32(bytes + 4)} << 32 | LoadLittleEndian32(bytes);
}
constexpr void StoreLittleEndian32(unsigned char* bytes, std::uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

namespace packet_detail {

// The items of one list of a packet: the first N lie in place, more move to a heap vector of the
// packet's allocator. Neither copied nor moved: Data() may point into it. Only the items pushed
// are ever constructed, so that an unused list costs nothing to make and to drop.
template <class T, std::uint32_t N>
class InlineList {
 public:
  InlineList() noexcept = default;
  InlineList(const InlineList&) = delete;
  InlineList& operator=(const InlineList&) = delete;
  ~InlineList() {
    if (items_ == Inline()) std::destroy(items_, items_ + count_);
  }

  T* Data() noexcept { return items_; }
  const T* Data() const noexcept { return items_; }
  std::uint32_t Size() const noexcept { return count_; }
  T& Back() noexcept { return items_[count_ - 1]; }
  const T* begin() const noexcept { return items_; }
  const T* end() const noexcept { return items_ + count_; }

  // Room for `extra` more items; false (the list unchanged) when the heap has none. `allocator`
  // is asked for only when the items leave their place.
  template <class Allocator>
  bool Reserve(std::uint32_t extra, Allocator&& allocator) noexcept {
    if (items_ == Inline() && extra <= N - count_) return true;
    return Grow(extra, items_ == Inline() ? allocator() : abi_v1_allocator());
  }
  // Within room reserved before. A byte vector's storage and allocator are taken by swapping,
  // without touching the allocator's count.
  void Push(T&& item) noexcept {
    if (items_ == Inline()) {
      T* slot = ::new (static_cast<void*>(items_ + count_)) T();
      using std::swap;
      swap(*slot, item);
    } else {
      heap_->emplace_back(std::move(item));
      items_ = heap_->data();
    }
    ++count_;
  }

 private:
  T* Inline() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  // Moves the items to the heap (with `allocator` the first time), room for `extra` more.
  bool Grow(std::uint32_t extra, const abi_v1_allocator& allocator) noexcept;

  alignas(T) unsigned char inline_[N * sizeof(T)];
  // Made only when the items leave their place.
  std::optional<types::vector_t<T>> heap_;
  T* items_ = Inline();
  std::uint32_t count_ = 0;
};

}  // namespace packet_detail

// A rope under construction that owns every buffer moved or copied into it.
// Its root is a composite over its node list, kept current by every append;
// nodes may also point outside the packet (a sender's stack variables, or a
// caller's buffer linked by AppendReference), which must then outlive its use.
// A call's few nodes, buffers and small copies lie in the packet itself.
// Neither copied nor moved: the root points into it.
class OutPacket {
 public:
  // A null allocator means the process heap; the allocator must outlive the packet.
  explicit OutPacket(IAllocator* allocator = nullptr) noexcept;
  OutPacket(const OutPacket&) = delete;
  OutPacket& operator=(const OutPacket&) = delete;
  ~OutPacket();

  const rope_v1::ChunkNode* Root() const noexcept { return &root_; }
  // The node list; a later append may move it.
  rope_v1::ChunkNode* Nodes() noexcept { return nodes_.Data(); }
  const rope_v1::ChunkNode* Nodes() const noexcept { return nodes_.Data(); }
  std::uint32_t NodeCount() const noexcept { return nodes_.Size(); }
  // Byte vectors the packet took or made (AddNodeWithData, Allocate).
  std::uint32_t BufferCount() const noexcept { return buffers_.Size(); }

  // Appends n empty nodes for the caller to fill; eOutOfMemory when the list cannot grow.
  result_t AddNodes(std::uint32_t n) noexcept;
  // A new owned buffer of exactly size bytes (zeroed; size 0 still gives an
  // address), not linked as a node; null when no memory is left.
  void* Allocate(std::uint32_t size) noexcept;
  // Takes the buffer and links it as a leaf of `tag`. An empty buffer adds
  // nothing. On failure (eOutOfMemory) the buffer stays with the caller and
  // the packet is unchanged.
  result_t AddNodeWithData(types::byte_vector_t&& buffer, std::uint32_t tag) noexcept;
  // Links a copy of [first, first + size) as a leaf of `tag`. An empty range adds
  // nothing; eOutOfMemory leaves the packet unchanged.
  result_t AppendCopy(const void* first, std::uint32_t size, std::uint32_t tag) noexcept;
  // Links [first, first + size) as it lies, as a leaf of `tag`: the bytes stay the caller's,
  // are not copied, and must stay alive and unchanged while the rope is used. An empty range
  // adds nothing; eOutOfMemory leaves the packet unchanged.
  result_t AppendReference(const void* first, std::uint32_t size, std::uint32_t tag) noexcept;
  // Links a new owned block of size (> 0) bytes as a leaf of `tag` and hands it
  // back unfilled: the caller writes every byte before the rope is read. Null
  // (the packet unchanged) when no memory is left.
  void* AddBlankNode(std::uint32_t size, std::uint32_t tag) noexcept;

 private:
  static constexpr std::uint32_t kInlineNodes = 4;
  static constexpr std::uint32_t kInlineBuffers = 2;
  // Copies up to this size, together, lie in the packet.
  static constexpr std::uint32_t kInlineBytes = 128;

  // The allocator as the packet's lists and blocks hold it: the packet's reference is taken when
  // something is first allocated, not for every packet.
  const abi_v1_allocator& Allocator() noexcept;
  auto AllocatorSource() noexcept {
    return [this]() noexcept -> const abi_v1_allocator& { return Allocator(); };
  }
  // Appends a leaf; room for it was reserved.
  void PushLeaf(const void* first, const void* second, std::uint32_t tag) noexcept {
    nodes_.Push(rope_v1::MakeLeaf(first, second, tag));
    RefreshRoot();
  }
  void RefreshRoot() noexcept { root_ = rope_v1::MakeComposite(nodes_.Data(), nodes_.Data() + nodes_.Size()); }

  rope_v1::ChunkNode root_;
  packet_detail::InlineList<rope_v1::ChunkNode, kInlineNodes> nodes_;
  packet_detail::InlineList<types::byte_vector_t, kInlineBuffers> buffers_;
  // Blocks of the allocator that AddBlankNode and AppendCopy handed out.
  packet_detail::InlineList<void*, kInlineBuffers> blocks_;
  IAllocator* const given_;
  abi_v1_allocator allocator_;
  bool allocatorHeld_ = false;
  std::uint32_t bytesUsed_ = 0;
  alignas(std::max_align_t) unsigned char bytes_[kInlineBytes];
};

// The null-flag word of a call: bit i set means the pointer at argument
// position i is null. Only `word` travels; `counter` is the next position.
struct NullFlags {
  std::uint32_t word = 0;
  std::uint32_t counter = 0;
};

// Reads one stream of a rope as one sequence of bytes, walking the chunks in
// place. The rope must stay alive and unchanged while the reader is used. A
// stack object: AddRef and Release answer 0 and never free it.
class SequentialRopeStreamReader final : public IIO {
 public:
  struct ChunkRange {
    const unsigned char* first;
    const unsigned char* second;
  };

  SequentialRopeStreamReader() noexcept = default;
  SequentialRopeStreamReader(const SequentialRopeStreamReader&) = delete;
  SequentialRopeStreamReader& operator=(const SequentialRopeStreamReader&) = delete;
  ~SequentialRopeStreamReader() = default;

  // uvo::IObject: answers 0 and uvo::IIO.
  std::int32_t AddRef() noexcept override { return 0; }
  std::int32_t Release() noexcept override { return 0; }
  result_t QueryInterface(iid_t iid, void** out) noexcept override;

  // uvo::IIO. Read copies what is left up to count; Write, Seek and SetSize give
  // eNotSupported (use SeekTo).
  result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept override;
  result_t Write(const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept override;
  result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) noexcept override;
  result_t GetPosition(std::uint64_t* position) noexcept override;
  result_t GetSize(std::uint64_t* size) noexcept override;
  result_t SetSize(std::uint64_t size) noexcept override;
  result_t Flush() noexcept override;

  // Replaces the chunk list by the chunks of `stream` in `rope` (skip markers
  // applied) at position 0. eOutOfMemory leaves the reader as it was.
  result_t Assign(const rope_v1::ChunkNode* rope, std::uint32_t stream) noexcept;
  // eInvalidArgument for a position beyond the end.
  result_t SeekTo(std::uint64_t position) noexcept;
  // Moves forward by count bytes; eInvalidArgument when fewer remain.
  result_t Skip(std::uint64_t count) noexcept;
  // Removes count bytes from the end of the stream; eInvalidArgument when fewer remain.
  result_t DropTail(std::uint64_t count) noexcept;
  // Little-endian; eNotFound (nothing consumed) when fewer bytes remain.
  result_t ReadU32(std::uint32_t* value) noexcept;
  result_t ReadU64(std::uint64_t* value) noexcept;

  // True when the unread bytes lie in one chunk (or there are none): *first and *second then
  // bound them where they lie (both null for none).
  bool RemainingInOneChunk(const unsigned char** first, const unsigned char** second) const noexcept {
    *first = *second = nullptr;
    if (remaining_ == 0) return true;
    const ChunkRange& chunk = chunks_[chunkIndex_];
    if (static_cast<std::uint64_t>(chunk.second - chunk.first) - chunkOffset_ != remaining_) return false;
    *first = chunk.first + chunkOffset_;
    *second = chunk.second;
    return true;
  }
  // The unread bytes as one range: in place when they lie in one chunk, else
  // copied into `scratch` (eOutOfMemory when that fails). The reader does not
  // move; Skip the bytes consumed afterwards.
  result_t GetRemainingRange(types::byte_vector_t& scratch, const unsigned char** first,
                             const unsigned char** second) noexcept;

  std::uint64_t Position() const noexcept { return total_ - remaining_; }
  std::uint64_t Remaining() const noexcept { return remaining_; }
  std::uint64_t Total() const noexcept { return total_; }
  std::uint32_t ChunkCount() const noexcept { return chunkCount_; }

 private:
  // Copies count bytes (at most Remaining()) from the position and advances.
  void CopyOut(unsigned char* target, std::uint64_t count) noexcept;
  template <class T, T (*Load)(const unsigned char*)>
  result_t ReadWord(T* value) noexcept;
  // Steps over an exhausted chunk so that an unread byte, if any, is at the current chunk.
  void SettleOnChunk() noexcept;

  // The chunks of one stream in rope order: a call's few chunks lie in place, more go to the
  // process heap; chunks_ points at whichever holds them.
  static constexpr std::uint32_t kInlineChunks = 4;
  ChunkRange inline_[kInlineChunks];
  types::vector_t<ChunkRange> spilled_;
  ChunkRange* chunks_ = inline_;
  std::uint32_t chunkCount_ = 0;
  std::uint32_t chunkIndex_ = 0;
  std::uint64_t chunkOffset_ = 0;
  std::uint64_t remaining_ = 0;
  std::uint64_t total_ = 0;
};

// True when the bytes of `stream` lie in at most one chunk of the rope: *first and *second then
// bound them where they lie (both null when there are none).
bool StreamInOneChunk(const rope_v1::ChunkNode* rope, std::uint32_t stream, const unsigned char** first,
                      const unsigned char** second) noexcept;

// The bytes of `stream`, concatenated into `out` (cleared for an empty
// stream); eOutOfMemory when the vector cannot be resized.
result_t ReadStreamToVector(const rope_v1::ChunkNode* rope, std::uint32_t stream, types::byte_vector_t& out) noexcept;

// Reads the last 4 bytes of the stream as a little-endian word and drops them,
// leaving the position where it was: eInvalidSize when fewer than 4 bytes remain
// after the position, eNotFound for a short read. The reader is unchanged on failure.
result_t ReadTrailerU32(SequentialRopeStreamReader& reader, std::uint32_t* value) noexcept;

// The null-flag word at the end of the stream, read and dropped as a trailer;
// flags are cleared first. A word with bit 31 set gives eInvalidVersion and
// leaves the reader unchanged.
result_t ReadNullFlags(SequentialRopeStreamReader& reader, NullFlags* flags) noexcept;

}  // namespace uvo::remoting
