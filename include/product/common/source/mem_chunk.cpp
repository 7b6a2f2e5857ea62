/*
 * Manages a resizable block from a heap, tracking its allocated size and the part in use. Reserve
 * and Resize go through Replace when a new block is needed, and AssignConverted fills the block
 * with converted text.
 */
#include <product/common/mem_chunk.h>

#include "string_service.h"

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

// Never shrinks the block: a smaller request only lowers used. The value 0xFFFFFFFF leaves
// everything unchanged.
void* cMemChunk::Reserve(tDWORD n, bool keep) {
  if (n > 0xFFFFFFFEu) return data;
  if (n <= allocated) {
    used = n;
    return data;
  }
  return Replace(n, keep) ? data : nullptr;
}

// Fits the block to the exact size. Passing 0xFFFFFFFF trims it to the used part, and 0 frees it.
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

// Converts straight into the present block and retries once, after growing to the size the first
// run reported. Null text is converted as an empty string.
tERROR cMemChunk::AssignConverted(const char16_t* text, tDWORD count, tCODEPAGE codePage) {
  if (heap_ == nullptr) return quindle::kErrInvalidArgument;
  const QlStringExportFunction exporter = product::strings::Export();
  if (exporter == nullptr) return g_QuindleRoot == nullptr ? product::kErrNoRoot : product::kErrNotSupported;
  const char16_t* const source = text != nullptr ? text : u"";
  const tDWORD bytes = text != nullptr ? count * static_cast<tDWORD>(sizeof(char16_t)) : 0;
  tDWORD written = 0;
  const auto run = [&] {
    return exporter(data, data != nullptr ? allocated : 0, codePage, source, bytes, quindle::kCodePageUtf16,
                    quindle::kStringWithTerminator, &written);
  };
  tERROR result = run();
  // A chunk without a block was only measured.
  if (result == quindle::kErrBufferTooSmall || (result >= 0 && data == nullptr && written != 0)) {
    if (Reserve(written, false) == nullptr) return quindle::kErrOutOfMemory;
    result = run();
  }
  if (result >= 0) used = written;
  return result;
}
