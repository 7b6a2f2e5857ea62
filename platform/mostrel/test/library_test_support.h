#pragma once
// Catching the library's errors in tests.

#include <mostrel/qnerr.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <string>

namespace mostrel::test {

template <class T>
using Ref = uvo::iface_ptr_t<T>;

// The error that `body` throws, or null when it throws none.
template <class Body>
Ref<QNERR::Error> CaughtError(Body&& body) {
  Ref<QNERR::Error> caught;
  try {
    body();
  } catch (QNERR::Error* error) {
    caught.attach(error);
  }
  return caught;
}

}  // namespace mostrel::test
