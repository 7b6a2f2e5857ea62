#include <product/common/mem_chunk.h>

cMemChunk::~cMemChunk() { cMemChunk::Free(); }

void cMemChunk::FreeBlock(void* block) noexcept {
  if (block != nullptr && heap_ != nullptr) heap_->Free(block);
}

bool cMemChunk::Replace(tDWORD n, bool keep) {
  if (heap_ == nullptr) return false;
  void* block = nullptr;
  if (keep && data != nullptr) {
    if (heap_->Realloc(&block, data, n) < 0 || block == nullptr) return false;
  } else {
    // The new block first, so that a failure leaves the old one in place.
    if (heap_->Alloc(&block, n) < 0 || block == nullptr) return false;
    FreeBlock(data);
  }
  data = block;
  allocated = used = n;
  return true;
}

void* cMemChunk::Reserve(tDWORD n, bool keep) {
  if (n > 0xFFFFFFFEu) return data;
  if (n <= allocated) {
    used = n;
    return data;
  }
  return Replace(n, keep) ? data : nullptr;
}

void* cMemChunk::Resize(tDWORD n, bool keep) {
  if (n == 0xFFFFFFFFu) n = used;
  if (n == 0) {
    Free();
    return nullptr;
  }
  if (n == allocated) return data;
  if (n > allocated) return Reserve(n, keep);
  return Replace(n, keep) ? data : nullptr;
}

void cMemChunk::Free() {
  FreeBlock(data);
  data = nullptr;
  used = allocated = 0;
}
