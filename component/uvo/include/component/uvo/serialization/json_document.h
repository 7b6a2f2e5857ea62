#pragma once
// The JSON document tree of the JSON storage: objects, arrays and leaf values
// with their reader and writer. Leaf texts are kept as read (typing is the
// storage's business); all texts are narrow, in practice UTF-8.
//
//   uvo::json::RangeSource source(text);
//   uvo::json::Holder document = nullptr;
//   uvo::result_t result = uvo::json::ReadValue(source, document, 0);
//   uvo::json::node_ptr_t<uvo::json::Node> owner(document);  // a failed read leaves a partial tree
//
//   uvo::types::string_t out;
//   uvo::json::StringSink sink(out);          // or IoSink, straight to a stream
//   result = document->Write(sink, false, 0, uvo::json::WriterOptions{});
//
// The reader takes two liberties: a comma right before "]" or "}" is ignored,
// and a bare token is kept unvalidated ("null" alone gives an empty holder).
// The writer may separate names and values with "=>", which the reader refuses.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/types/basic_string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace uvo::json {

class Node;
class Value;
class Array;
class Object;

// One node pointer; an empty holder stands for null. Containers own the
// nodes in their holders, and holder addresses stay valid until the entry
// is removed or the container destroyed.
using Holder = Node*;

namespace detail {

// The entries of a container: cells whose addresses stay fixed while entries
// come and go (node objects of the storage keep holder addresses), reached by
// position. Cells come from blocks that double in size; removed cells are
// reused. The first block lives in the container itself, and while a
// container was only appended to within it, it needs no table of positions.
inline constexpr std::uint32_t kFirstBlockCells = 8;

template <class T>
class StableSequence {
 public:
  StableSequence() = default;
  StableSequence(const StableSequence&) = delete;
  StableSequence& operator=(const StableSequence&) = delete;
  ~StableSequence();

  std::uint32_t size() const noexcept {
    return spread_ == nullptr ? blockUsed_ : static_cast<std::uint32_t>(spread_->order.size());
  }
  T& operator[](std::uint32_t position) const noexcept {
    return spread_ == nullptr ? Cells(blocks_)[position] : *spread_->order[position];
  }

  // A new default cell at `position` (at most size()). Throws std::bad_alloc
  // and then changes nothing.
  T& Insert(std::uint32_t position);
  // Takes the entry at `position` out and resets its cell. Throws
  // std::bad_alloc and then changes nothing.
  void Erase(std::uint32_t position);

 private:
  // A block of cells, chained to the older ones; its cells follow it.
  struct Block {
    Block* next;
    std::uint32_t size;
  };
  static constexpr std::size_t kCellsOffset = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
  static T* Cells(Block* block) noexcept {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(block) + kCellsOffset);
  }
  struct FirstBlock {
    Block block;
    alignas(T) unsigned char cells[sizeof(T) * kFirstBlockCells];
  };

  // Where the cells are once entries were taken out, or inserted before
  // others, or there are more than the first block holds.
  struct Positions {
    std::vector<T*> order;
    std::vector<T*> free;
  };

  T* TakeCell();
  // Leaves the ordered state: the positions go into spread_.
  void Spread();

  // Null while the entries are the first blockUsed_ cells of the first block, in order.
  std::unique_ptr<Positions> spread_;
  // The newest block, of which the first blockUsed_ cells are made.
  Block* blocks_ = nullptr;
  std::uint32_t blockUsed_ = 0;
  FirstBlock first_;
};

// A block of nodes made together, freed with the last of them.
struct NodeSlab;

// Where the last Entry answer of a container was, so that walking the entries
// of one kind in order costs one step per entry.
struct EntryCursor {
  bool valid = false;
  std::uint8_t kind = 0;
  std::uint32_t index = 0;
  std::uint32_t position = 0;
};

}  // namespace detail

// Entry kinds of Count and Entry.
inline constexpr std::uint8_t kValueEntries = 0;      // entries whose node is a Value
inline constexpr std::uint8_t kContainerEntries = 1;  // arrays, objects and empty holders

// Containers may nest this deep (in reader depth units: two per level).
inline constexpr std::uint32_t kMaxReadDepth = 3000;

// The characters the reader skips between tokens.
inline constexpr std::string_view kBlanks = " \r\n\t";

// Writer layout. A negative valueIndent selects the compact layout; otherwise
// it is added to the indentation of a member's value. A negative indentStep
// means no line breaks (and, compact, no blanks). A non-zero arrow writes
// "=>" between names and values.
struct WriterOptions {
  std::int32_t valueIndent = 4;
  std::int32_t indentStep = 2;
  std::int32_t arrow = 0;
};

// The writer's character sink. Each operation answers the number of
// characters taken; taking fewer than offered clears good().
class ISink {
 public:
  virtual ~ISink() = default;

  virtual std::uint32_t Put(char c) noexcept = 0;
  virtual std::uint32_t PutRepeated(std::uint32_t count, char c) noexcept = 0;
  virtual std::uint32_t Write(const char* text, std::uint32_t count) noexcept = 0;

  bool good() const noexcept { return good_; }

  // What the writer calls: straight into the sink's buffer window when it
  // offers one, else the operations above.
  std::uint32_t Add(char c) noexcept {
    if (next_ == limit_) return Put(c);
    *next_++ = c;
    return 1;
  }
  std::uint32_t Add(const char* text, std::uint32_t count) noexcept {
    if (static_cast<std::size_t>(limit_ - next_) < count) return Write(text, count);
    std::char_traits<char>::copy(next_, text, count);
    next_ += count;
    return count;
  }
  std::uint32_t AddRepeated(std::uint32_t count, char c) noexcept {
    if (static_cast<std::size_t>(limit_ - next_) < count) return PutRepeated(count, c);
    std::char_traits<char>::assign(next_, count, c);
    next_ += count;
    return count;
  }

  // The sink's buffer window when it has room for `count` characters, for the
  // writer to fill directly and hand back with Commit (the end of what it
  // wrote); null when the window is smaller or the sink has none.
  char* Reserve(std::size_t count) noexcept {
    return static_cast<std::size_t>(limit_ - next_) >= count ? next_ : nullptr;
  }
  void Commit(char* end) noexcept { next_ = end; }

 protected:
  void set_bad() noexcept { good_ = false; }

  // The free part of a buffer the writer may fill directly; empty when the
  // sink has none.
  char* next_ = nullptr;
  char* limit_ = nullptr;

 private:
  bool good_ = true;
};

// Counts the characters a write produces and keeps none of them: the size of
// a document before it is written.
class CountingSink final : public ISink {
 public:
  CountingSink() noexcept {
    next_ = window_;
    limit_ = window_ + sizeof window_;
  }
  CountingSink(const CountingSink&) = delete;
  CountingSink& operator=(const CountingSink&) = delete;

  std::uint32_t Put(char c) noexcept override;
  std::uint32_t PutRepeated(std::uint32_t count, char c) noexcept override;
  std::uint32_t Write(const char* text, std::uint32_t count) noexcept override;

  std::uint64_t count() const noexcept { return counted_ + static_cast<std::uint64_t>(next_ - window_); }

 private:
  // The writer fills the window; a full window is counted and used again.
  void Reset() noexcept;

  std::uint64_t counted_ = 0;
  char window_[0x1000];
};

// Keeps a whole text in memory, so that a tree whose size must be known before it goes out is
// walked once. The text lies in blocks of the memory the document's nodes come from (which a
// large document has touched already); a failed allocation takes nothing and clears good().
class BufferSink final : public ISink {
 public:
  // A text that would take more than `most` characters of blocks clears good().
  explicit BufferSink(std::uint64_t most = UINT64_MAX) noexcept : most_(most) {}
  BufferSink(const BufferSink&) = delete;
  BufferSink& operator=(const BufferSink&) = delete;
  ~BufferSink() override;

  std::uint32_t Put(char c) noexcept override;
  std::uint32_t PutRepeated(std::uint32_t count, char c) noexcept override;
  std::uint32_t Write(const char* text, std::uint32_t count) noexcept override;

  std::uint64_t size() const noexcept;
  // Hands the text to `io` from its current position: sOk, the IO's failure, or eOutOfMemory
  // when it took fewer bytes than given.
  result_t WriteTo(IIO& io) const noexcept;

 private:
  // A new block for the window; false when there is no memory for it.
  bool NewBlock() noexcept;

  // Every block is full but the last, whose free part is the window.
  std::vector<detail::NodeSlab*> blocks_;
  std::uint64_t fullBytes_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t most_;
};

// Appends to a narrow string; a failed allocation takes nothing.
class StringSink final : public ISink {
 public:
  explicit StringSink(types::string_t& target) noexcept : target_(target) {}

  std::uint32_t Put(char c) noexcept override;
  std::uint32_t PutRepeated(std::uint32_t count, char c) noexcept override;
  std::uint32_t Write(const char* text, std::uint32_t count) noexcept override;

 private:
  types::string_t& target_;
};

// Writes through to an IIO from its current position, in pieces of at most
// kBufferSize bytes, so that a large document is never held whole in memory.
// A failing or short IO write clears good() and is kept in failure().
class IoSink final : public ISink {
 public:
  static constexpr std::uint32_t kBufferSize = 0x8000;

  explicit IoSink(IIO* io) noexcept : io_(io) {
    next_ = buffer_;
    limit_ = buffer_ + kBufferSize;
  }
  IoSink(const IoSink&) = delete;
  IoSink& operator=(const IoSink&) = delete;

  std::uint32_t Put(char c) noexcept override;
  std::uint32_t PutRepeated(std::uint32_t count, char c) noexcept override;
  std::uint32_t Write(const char* text, std::uint32_t count) noexcept override;

  // Hands what is buffered to the IO. sOk, or the failure: the IO's code, or
  // eOutOfMemory when it took fewer bytes than given.
  result_t Flush() noexcept;
  result_t failure() const noexcept { return failure_; }

 private:
  // Room for at least one character; false after a failure.
  bool MakeRoom() noexcept;

  iface_ptr_t<IIO> io_;
  result_t failure_ = sOk;
  // The characters not yet handed to the IO are [buffer_, next_).
  char buffer_[kBufferSize];
};

// The reader's character source. At the end of the input Get and Peek answer
// eInvalidState (0x8000006A).
class ISource {
 public:
  virtual ~ISource() = default;

  virtual result_t Get(char& c) noexcept = 0;
  virtual result_t Peek(char& c) noexcept = 0;
  // Consumes characters while they are in `set`.
  virtual result_t Skip(std::string_view set) noexcept = 0;
  // Appends to `text` up to the first character of `stopSet`; a double quote
  // behind an unpaired backslash does not stop. With includeStop the stop
  // character is appended and consumed. Answers sFalse (1) when the input
  // ended before a stop character, sOk otherwise.
  virtual result_t ReadUntil(types::string_t& text, bool includeStop, std::string_view stopSet) noexcept = 0;
  // Consumes `literal`; when the input does not continue with it, eNotFound
  // (range source) or eUnexpected (IO source).
  virtual result_t Expect(std::string_view literal) noexcept = 0;
  // The characters the source holds in memory now, which the reader may scan
  // in place (empty: none, or the source keeps no buffer); Consume takes
  // `count` of them. A Peek refills the buffer.
  virtual std::string_view Buffered() noexcept { return {}; }
  virtual void Consume(std::uint32_t) noexcept {}
};

// Reads a character range in memory; the range must outlive the source.
class RangeSource final : public ISource {
 public:
  RangeSource(const char* begin, const char* end) noexcept : position_(begin), end_(end) {}
  explicit RangeSource(std::string_view text) noexcept : RangeSource(text.data(), text.data() + text.size()) {}

  result_t Get(char& c) noexcept override;
  result_t Peek(char& c) noexcept override;
  result_t Skip(std::string_view set) noexcept override;
  result_t ReadUntil(types::string_t& text, bool includeStop, std::string_view stopSet) noexcept override;
  result_t Expect(std::string_view literal) noexcept override;
  std::string_view Buffered() noexcept override;
  void Consume(std::uint32_t count) noexcept override;

 private:
  const char* position_;
  const char* end_;
};

// Reads an IIO from its current position in chunks of 16 KiB (few calls on
// a file). A failing Read ends the operation with its code; a read of 0 bytes
// ends the input.
class IoSource final : public ISource {
 public:
  static constexpr std::uint32_t kChunkSize = 0x4000;

  explicit IoSource(IIO* io) noexcept : io_(io) {}

  result_t Get(char& c) noexcept override;
  result_t Peek(char& c) noexcept override;
  result_t Skip(std::string_view set) noexcept override;
  result_t ReadUntil(types::string_t& text, bool includeStop, std::string_view stopSet) noexcept override;
  result_t Expect(std::string_view literal) noexcept override;
  std::string_view Buffered() noexcept override;
  void Consume(std::uint32_t count) noexcept override;

 private:
  // sOk with at least one buffered character, sFalse at the end, or the IO's failure.
  result_t Fill() noexcept;

  iface_ptr_t<IIO> io_;
  char buffer_[kChunkSize] = {};
  std::uint32_t position_ = 0;
  std::uint32_t size_ = 0;
  bool ended_ = false;
};

// A node of the tree. Nodes are created with New* (or new) and freed with
// Destroy, which frees every node below too. The reader makes its nodes in
// shared blocks, each freed with the last of its nodes; a node taken out of
// a read tree may outlive the rest of it.
class Node {
 public:
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual void Destroy() noexcept = 0;

  virtual Value* AsValue() noexcept { return nullptr; }
  virtual Array* AsArray() noexcept { return nullptr; }
  virtual Object* AsObject() noexcept { return nullptr; }

  // Adds an entry named `name` with an empty holder; *holder receives its address.
  virtual result_t Insert(std::string_view name, Holder** holder) noexcept = 0;
  virtual result_t Remove(std::string_view name) noexcept = 0;
  virtual result_t Find(std::string_view name, Holder** holder) noexcept = 0;
  // Counts the entries of one kind (kValueEntries or kContainerEntries).
  virtual result_t Count(std::uint32_t* count, std::uint8_t kind) noexcept = 0;
  // The index-th entry (from 0) among those of `kind`. Arrays write the
  // entry's position ("0000", "0001", ...) into *name and point *nameRange at
  // it; objects leave *name alone and point *nameRange at the member's name.
  // Containers remember where the last answer was: asking for the entries of
  // a kind in order is linear. Putting a node of the other kind into one of a
  // container's holders (a value where a container or null was, or back)
  // must be followed by the container's EntriesChanged before its next Entry.
  virtual result_t Entry(std::uint32_t index, std::uint8_t kind, types::string_t* name, std::string_view* nameRange,
                         Holder** holder) noexcept = 0;
  // Writes the node's text. sOk, eOutOfMemory when the sink failed, or the
  // first failing child's code.
  virtual result_t Write(ISink& sink, bool newlineFirst, std::int32_t indent,
                         const WriterOptions& options) const noexcept = 0;

  // Forgets where the last Entry answer was (see Entry).
  void EntriesChanged() noexcept;

 protected:
  Node() = default;
  virtual ~Node() = default;

  // Runs the destructor and frees the node's memory, wherever it came from.
  static void Dispose(Node* node) noexcept;

 private:
  friend class NodeArena;

  // The slab of a node the reader made; null for one of its own allocation.
  detail::NodeSlab* slab_ = nullptr;
};

struct NodeDestroyer {
  void operator()(Node* node) const noexcept {
    if (node != nullptr) node->Destroy();
  }
};

// Owns a node (and its tree) outside a container.
template <class T>
using node_ptr_t = std::unique_ptr<T, NodeDestroyer>;

// Makes the nodes of a document that makes many of them (the reader, a storage) in shared
// blocks, each freed with the last of its nodes, instead of one heap block per node; the nodes
// are destroyed like any other. The blocks double from 64 KiB to 2 MiB, which the system may
// back with large pages. An arena and its nodes are used by one thread at a time.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena();

  // Default nodes. Throw std::bad_alloc.
  Value* NewValue();
  Array* NewArray();
  Object* NewObject();

 private:
  template <class T>
  T* Make();

  detail::NodeSlab* slab_ = nullptr;
  std::size_t used_ = 0;
};

// A leaf: a JSON string when quoted, else bare text (number, true, false).
// Insert and Remove answer eNotSupported; Find, Count and Entry clear their
// outs and answer eNotSupported (Entry: eInvalidArgument for a null out).
class Value final : public Node {
 public:
  Value() = default;
  // Throws std::bad_alloc.
  Value(std::string_view text, bool quoted) : text(text), quoted(quoted ? 1 : 0) {}

  void Destroy() noexcept override;
  Value* AsValue() noexcept override { return this; }
  result_t Insert(std::string_view name, Holder** holder) noexcept override;
  result_t Remove(std::string_view name) noexcept override;
  result_t Find(std::string_view name, Holder** holder) noexcept override;
  result_t Count(std::uint32_t* count, std::uint8_t kind) noexcept override;
  result_t Entry(std::uint32_t index, std::uint8_t kind, types::string_t* name, std::string_view* nameRange,
                 Holder** holder) noexcept override;
  // eInvalidState for an unquoted empty text.
  result_t Write(ISink& sink, bool newlineFirst, std::int32_t indent,
                 const WriterOptions& options) const noexcept override;

  types::string_t text;
  std::uint8_t quoted = 1;

 private:
  ~Value() override = default;
};

// Slots named by position: names are decimal indexes (ASCII digits, an index
// too large for 32 bits counts as past the end); anything else gives
// eInvalidArgument. Insert at or past the end appends; Remove and Find past
// the end answer sFalse (Find with a null holder). Find is direct.
class Array final : public Node {
 public:
  Array() = default;

  void Destroy() noexcept override;
  Array* AsArray() noexcept override { return this; }
  result_t Insert(std::string_view name, Holder** holder) noexcept override;
  result_t Remove(std::string_view name) noexcept override;
  result_t Find(std::string_view name, Holder** holder) noexcept override;
  result_t Count(std::uint32_t* count, std::uint8_t kind) noexcept override;
  result_t Entry(std::uint32_t index, std::uint8_t kind, types::string_t* name, std::string_view* nameRange,
                 Holder** holder) noexcept override;
  result_t Write(ISink& sink, bool newlineFirst, std::int32_t indent,
                 const WriterOptions& options) const noexcept override;

  // Appends an empty slot; eOutOfMemory when that fails.
  result_t Append(Holder** holder) noexcept;
  std::uint32_t size() const noexcept { return slots_.size(); }
  void ForgetCursor() noexcept { cursor_.valid = false; }

 private:
  ~Array() override;

  detail::StableSequence<Holder> slots_;
  detail::EntryCursor cursor_;
};

// Members in insertion order; names need not be unique (the first one wins
// in Find and Remove). A missing member gives eNotFound. A large object finds
// names through an index of first members by name.
class Object final : public Node {
 public:
  Object() = default;

  void Destroy() noexcept override;
  Object* AsObject() noexcept override { return this; }
  result_t Insert(std::string_view name, Holder** holder) noexcept override;
  result_t Remove(std::string_view name) noexcept override;
  result_t Find(std::string_view name, Holder** holder) noexcept override;
  result_t Count(std::uint32_t* count, std::uint8_t kind) noexcept override;
  result_t Entry(std::uint32_t index, std::uint8_t kind, types::string_t* name, std::string_view* nameRange,
                 Holder** holder) noexcept override;
  result_t Write(ISink& sink, bool newlineFirst, std::int32_t indent,
                 const WriterOptions& options) const noexcept override;

  std::uint32_t size() const noexcept { return members_.size(); }
  void ForgetCursor() noexcept { cursor_.valid = false; }
  // The member at `position` in member order, whatever its kind: its name and holder (valid as
  // Entry's). eNotFound past the end, eInvalidArgument for a null out.
  result_t MemberAt(std::uint32_t position, std::string_view* name, Holder** holder) noexcept;

 private:
  // A member in 32 bytes: a short name in place, a longer one in a block of its own.
  class Member {
   public:
    Member() noexcept = default;
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;
    // Takes the other's name and node; the other is left empty.
    Member& operator=(Member&& other) noexcept;
    ~Member() { FreeName(); }

    std::string_view name() const noexcept { return {size_ > kShortName ? LongName() : short_, size_}; }
    // Whether the member is named `name`: the sizes first, the characters only when they agree.
    bool Named(std::string_view name) const noexcept;
    // Gives the member `name`; a long one must come in `block` (a new[] array of its
    // characters), which the member then owns.
    void TakeName(std::string_view name, char* block) noexcept;
    static bool IsLong(std::string_view name) noexcept { return name.size() > kShortName; }
    // Whether the name is written as it is, without escapes.
    bool plain() const noexcept { return plain_; }

    Holder node = nullptr;

   private:
    static constexpr std::uint32_t kShortName = 19;
    const char* LongName() const noexcept;
    void FreeName() noexcept;

    std::uint32_t size_ = 0;
    // The characters of a short name, or the address of a long name's block.
    char short_[kShortName];
    bool plain_ = true;
  };
  // The first member of each name.
  using NameIndex = std::unordered_map<std::string_view, Member*>;

  ~Object() override;

  // Position of the first member named `name` at or after `from`, or size().
  std::uint32_t Scan(std::string_view name, std::uint32_t from) const noexcept;
  // The index when the object is large enough to need one and there is
  // memory for it; null otherwise.
  NameIndex* Index() noexcept;
  // Lists `member` when it is the first of its name.
  void IndexFirst(Member& member) noexcept;

  detail::StableSequence<Member> members_;
  detail::EntryCursor cursor_;
  std::unique_ptr<NameIndex> index_;
};

// Throw std::bad_alloc.
node_ptr_t<Value> NewValue(std::string_view text, bool quoted);
node_ptr_t<Array> NewArray();
node_ptr_t<Object> NewObject();

// Reads one value into `holder` (whose old node is destroyed first), then
// skips blanks; the top value starts at depth 0. Malformed input gives
// eMediaError (0x80000059), a bad \u escape eUnexpected, input ending early
// the source's end code; the partial tree stays in `holder` for the caller
// to destroy. Text after the value is not read.
result_t ReadValue(ISource& source, Holder& holder, std::uint32_t depth) noexcept;
// Reads the members of an object whose "{" was consumed.
result_t ReadObjectMembers(ISource& source, Object& object, std::uint32_t depth) noexcept;
// Reads a string whose opening quote was consumed, up to and including the
// closing quote, replacing escapes. A \u surrogate pair becomes one code
// point; a surrogate escape without its partner becomes U+FFFD.
result_t ReadString(ISource& source, types::string_t& text) noexcept;

// Writes `text` with JSON escapes (control characters as \u00XX with
// upper-case digits; "/" as "\/"); bytes from 0x80 pass unchanged.
// eOutOfMemory when the sink takes less than offered.
result_t WriteString(std::string_view text, ISink& sink) noexcept;

}  // namespace uvo::json
