#include "library_calls.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/iface_ptr.h>

namespace params_converter {

LibraryNames::LibraryNames(const QNPAR::Params& params) {
  // The library fills only an empty array.
  QNSTD_FreeArrayWSTR(names_);
  params.GetNames(names_);
}

void ThrowLibraryError(std::int32_t code, const char16_t* param, const char* file, std::int32_t line) {
  QNERR_throwError("QNSTD", code, file, line, param);
}

void RethrowAsFrameworkError(QNERR::Error* error, const char* file, std::int32_t line) {
  uvo::iface_ptr_t<QNERR::Error> held;
  held.attach(error);
  if (!held) QNERR_CreateError(held.put(), "QNSTD", QNSTD::STDE_UNEXPECTED, file, line, nullptr);
  QNERR::SayFailure(kLibraryFailureLevel, held.get(), kLibraryComponentName, file, line);
  // Library errors record static file texts, which the framework exception may keep.
  const char* error_file = held->GetFileName();
  throw uvo::RuntimeError(error_file != nullptr ? error_file : "", held->GetLine(),
                          uvo::types::u16string_t(held->GetMsg()));
}

}  // namespace params_converter
