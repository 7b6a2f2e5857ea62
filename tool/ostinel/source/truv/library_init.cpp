/*
 * Points the signature library's allocation and free hooks at malloc and free, or throws if
 * different hooks are in place.
 */
#include "truv/library_init.h"

#include "truv/exception.h"

#include <signature_library/truv.h>

#include <cstdlib>

namespace ostinel::truv {

namespace {

// Hooks someone else installed are left alone: their blocks must not reach our free.
TRUV_RESULT InstallStandardHooks() noexcept {
  const TRUV_ALLOCATE_HOOK allocate = &::malloc;
  const TRUV_FREE_HOOK release = &::free;
  // Both hooks are tested before either is set, so a refusal changes nothing. Finding malloc and
  // free already there is fine, which lets further holders be created.
  if ((TRUV_AllocateHook != nullptr && TRUV_AllocateHook != allocate) ||
      (TRUV_FreeHook != nullptr && TRUV_FreeHook != release))
    return TRUV_ERR_INVALID_PARAMETERS;
  TRUV_AllocateHook = allocate;
  TRUV_FreeHook = release;
  return TRUV_OK;
}

}  // namespace

// Defined ahead of the destructor, because unique_ptr needs the complete type to delete it.
struct LibraryInit::Token {};

LibraryInit::LibraryInit() {
  const TRUV_RESULT result = InstallStandardHooks();
  if (result != TRUV_OK) throw Exception(__LINE__, result, "Can't initialize TRUV2 library");
  token_ = std::make_unique<Token>();
}

LibraryInit::~LibraryInit() = default;

}  // namespace ostinel::truv
