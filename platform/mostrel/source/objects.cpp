/*
 * Answers queries by interface name for the library's objects and provides the atomic counting
 * functions, both raising an error on a null pointer.
 */
#include "library_object.h"

#include <component/uvo/text/digits.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace mostrel {

bool AnswerQuery(QNSTD::QNBaseQI* object, const char* own_name, const char* name, void** out, const char* file,
                 std::int32_t line) {
  if (out == nullptr) {
    std::u16string pointer = u"0x";
    uvo::text::AppendHex(pointer, reinterpret_cast<std::uintptr_t>(out), uvo::text::HexCase::Upper, 2 * sizeof(void*));
    QNERR_throwError("QNSTD", QNSTD::STDE_RANGE, file, line, nullptr, pointer.c_str(), u"ppObject");
  }
  // A null `name` is treated as an unknown one.
  if (name != nullptr && (std::strcmp(name, "QNSTD::QNBaseQI") == 0 || std::strcmp(name, own_name) == 0)) {
    // The added reference is the caller's to release.
    object->AddRef();
    *out = object;
    return true;
  }
  *out = nullptr;
  return false;
}

}  // namespace mostrel

// fetch_add answers the old value, so 1 is added again for the result; 2147483647 becomes
// -2147483648.
std::int32_t QNSTD_InterlockedIncrement(std::int32_t* count) {
  mostrel::CheckOut(count);
  // Wraps as the atomic does, without a signed overflow.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::atomic_ref<std::int32_t>(*count).fetch_add(1)) + 1u);
}

std::int32_t QNSTD_InterlockedDecrement(std::int32_t* count) {
  mostrel::CheckOut(count);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::atomic_ref<std::int32_t>(*count).fetch_sub(1)) - 1u);
}
