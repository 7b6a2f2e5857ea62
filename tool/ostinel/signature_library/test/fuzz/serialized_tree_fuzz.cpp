// Key registry bodies: a "QNsw" stream carrying a serialized tree with CRC-32 checkpoints. Reading
// must stay inside the data and give back every block, whatever the bytes.
#include <signature_library/stream.h>

#include "../counting_hooks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TRUV_AllocateHook = truv_test::CountingAllocate;
  TRUV_FreeHook = truv_test::CountingFree;
  TRUV_PARLIST* tree = nullptr;
  const TRUV_RESULT result = TRUV_ReadSerializedStream(data, size, &tree);
  if ((result == TRUV_OK) != (tree != nullptr)) std::abort();
  TRUV_DeleteParList(tree);
  if (truv_test::Counters().live != 0) std::abort();
  return 0;
}
