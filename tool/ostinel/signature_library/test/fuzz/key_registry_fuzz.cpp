// Key registries come from outside the program: the header checks and the content reader must stay
// inside the data and give back every block, whatever the bytes.
#include <signature_library/registry.h>

#include "../counting_hooks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TRUV_AllocateHook = truv_test::CountingAllocate;
  TRUV_FreeHook = truv_test::CountingFree;
  const auto length = static_cast<std::uint32_t>(size);
  const TRUV_RESULT header = TRUV_ReadRegistry(&TRUV_Gost2012Provider, data, length, nullptr, nullptr, 0, nullptr);
  TRUV_PARLIST* content = nullptr;
  const TRUV_RESULT result = TRUV_ReadRegistry(&TRUV_Gost2012Provider, data, length, nullptr, nullptr, 0, &content);
  if ((result == TRUV_OK) != (content != nullptr)) std::abort();
  // The content cannot be read where the header is refused.
  if (header != TRUV_OK && result == TRUV_OK) std::abort();
  if (content != nullptr && TRUV_FindParam(content, TRUV_ID_REG_TYPE) == nullptr) std::abort();
  TRUV_DeleteParList(content);
  if (truv_test::Counters().live != 0) std::abort();
  return 0;
}
