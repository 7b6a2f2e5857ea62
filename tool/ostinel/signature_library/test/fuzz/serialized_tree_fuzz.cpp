// Key registry bodies: a "QNsw" stream carrying a serialized tree with CRC-32 checkpoints. Reading
// must stay inside the data and give back every block, whatever the bytes.
#include <signature_library/stream.h>

#include <cstdint>
#include <cstdlib>

namespace {

long gLive = 0;

void* CountingAllocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++gLive;
  return block;
}

void CountingFree(void* block) {
  if (block == nullptr) return;
  --gLive;
  std::free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TRUV_AllocateHook = CountingAllocate;
  TRUV_FreeHook = CountingFree;
  TRUV_PARLIST* tree = nullptr;
  const TRUV_RESULT result = TRUV_ReadSerializedStream(data, size, &tree);
  if ((result == TRUV_OK) != (tree != nullptr)) std::abort();
  TRUV_DeleteParList(tree);
  if (gLive != 0) std::abort();
  return 0;
}
