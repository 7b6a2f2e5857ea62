// Byte buffers on the root heap: cMemChunk, and cBuff<T, N> / cCharBuff<N>, which start in N
// elements of inline storage and move to the heap only when they outgrow it.
#pragma once

#include <product/common/root_client.h>

#include <cstddef>
#include <cstring>

struct tag_MemChunk {
  void* data = nullptr;
  tDWORD used = 0;       // bytes in use
  tDWORD allocated = 0;  // bytes allocated
};

class cMemChunk : public tag_MemChunk {
 public:
  // The heap is the given system interface, else the root's at construction, else none.
  explicit cMemChunk(IQuindleSystem* heap = nullptr) noexcept
      : heap_(heap != nullptr ? heap : product::RootHeap()) {}
  cMemChunk(const cMemChunk&) = delete;
  cMemChunk& operator=(const cMemChunk&) = delete;
  virtual ~cMemChunk();

  // At least n bytes: used becomes n. Without keep the old contents are not carried over. The
  // data, or null when no block could be had (the chunk is then as it was).
  virtual void* Reserve(tDWORD n, bool keep);
  // Exactly n bytes (0xFFFFFFFF: the used size); 0 frees. The data, or null on failure.
  virtual void* Resize(tDWORD n, bool keep);
  virtual void Free();

  // The wide text (count characters; none when text is null) converted into the code page as the
  // chunk's bytes, the block grown once when short. 0x80000046 without a heap, 0x80000041 when the
  // block cannot grow, else the string service's answer.
  tERROR AssignConverted(const char16_t* text, tDWORD count, tCODEPAGE codePage);

  IQuindleSystem* Heap() const noexcept { return heap_; }

 protected:
  // A block of n bytes in place of the current one (carrying the contents when keep); the chunk
  // is unchanged on failure.
  bool Replace(tDWORD n, bool keep);
  void FreeBlock(void* block) noexcept;

 private:
  IQuindleSystem* heap_;
};

template <class T, std::size_t N>
class cBuff : public cMemChunk {
  static_assert(N > 0 && N * sizeof(T) <= 0xFFFFFFFFu);

 public:
  static constexpr tDWORD kInlineBytes = static_cast<tDWORD>(N * sizeof(T));

  explicit cBuff(IQuindleSystem* heap = nullptr) noexcept : cMemChunk(heap) {
    std::memset(inline_, 0, sizeof(inline_));
    PointAtInline(0);
  }
  ~cBuff() override {
    if (!IsInline()) FreeBlock(data);
    data = nullptr;  // the base frees nothing
    used = allocated = 0;
  }

  void* Reserve(tDWORD n, bool keep) override {
    if (n > 0xFFFFFFFEu) return data;
    if (n <= allocated) {
      used = n;
      return data;
    }
    if (!IsInline()) return cMemChunk::Reserve(n, keep);
    // The inline storage is never handed to the heap: take a fresh block and copy out of it.
    const tDWORD oldUsed = used;
    data = nullptr;
    allocated = used = 0;
    if (!Replace(n, false)) {
      PointAtInline(oldUsed);
      return nullptr;
    }
    if (keep && oldUsed != 0) std::memcpy(data, inline_, oldUsed);
    return data;
  }

  void* Resize(tDWORD n, bool keep) override {
    if (n == 0xFFFFFFFFu) n = used;
    if (n == 0) {
      cBuff::Free();
      return nullptr;
    }
    // Inline storage never shrinks; only the used size follows.
    if (IsInline() && n <= allocated) {
      used = n;
      return data;
    }
    return cMemChunk::Resize(n, keep);
  }

  void Free() override {
    if (!IsInline()) FreeBlock(data);
    PointAtInline(0);
  }

  bool IsInline() const noexcept { return data == static_cast<const void*>(inline_); }
  T* Items() noexcept { return static_cast<T*>(data); }
  const T* Items() const noexcept { return static_cast<const T*>(data); }

 private:
  void PointAtInline(tDWORD inUse) noexcept {
    data = inline_;
    used = inUse;
    allocated = kInlineBytes;
  }

  alignas(T) unsigned char inline_[kInlineBytes];
};

template <std::size_t N>
class cCharBuff : public cBuff<char, N> {
 public:
  using cBuff<char, N>::cBuff;
  // Filled with the wide text converted into the code page; empty when that fails.
  cCharBuff(const char16_t* text, tDWORD count, tCODEPAGE codePage) : cBuff<char, N>() {
    if (this->AssignConverted(text, count, codePage) < 0) this->used = 0;
  }

  const char* Text() const noexcept { return this->Items(); }
};
