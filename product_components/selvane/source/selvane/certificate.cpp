/*
 * Reads the subject alternative names of a certificate through the module's crypto function table
 * and picks out one DNS name.
 */
#include "certificate.h"

#include "crypto_library.h"

#include <component/uvo/rtl/error_handling/guarded.h>

namespace product {

bool Certificate::GetDnsName(uvo::types::string_t& name) const {
  name.clear();
  auto* names = static_cast<GENERAL_NAMES*>(
      selvane::crypto::X509_get_ext_d2i(CheckedX509(), NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) {
    // A malformed extension leaves its reasons on this thread for its next TLS call to find.
    selvane::crypto::ERR_clear_error();
    return false;
  }
  auto* stack = reinterpret_cast<OPENSSL_STACK*>(names);
  // Each converted DNS entry sets this again, so of "a" and "b" the later one, "b", is reported.
  bool found = false;
  (void)uvo::GuardedWithTracer(
      Tracer(), nullptr,
      [&] {
        const int count = selvane::crypto::OPENSSL_sk_num(stack);
        for (int i = 0; i < count; ++i) {
          const auto* entry = static_cast<const GENERAL_NAME*>(selvane::crypto::OPENSSL_sk_value(stack, i));
          if (entry == nullptr || entry->type != GEN_DNS) continue;
          if (certificate_support::AssignUtf8(entry->d.dNSName, name)) found = true;
        }
        return uvo::sOk;
      },
      [&] { found = false; });
  // The decoded list belongs to this method. It is freed after the guarded block, so an exception
  // while copying a name does not leak it.
  selvane::crypto::OPENSSL_sk_pop_free(stack,
                                       reinterpret_cast<OPENSSL_sk_freefunc>(selvane::crypto::GENERAL_NAME_free));
  return found;
}

}  // namespace product
