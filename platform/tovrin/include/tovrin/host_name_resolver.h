#pragma once
// The host's host-name resolver: the addresses a host name stands for, as text.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

namespace tovrin {

struct IHostNameResolver : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x7996082A;

  // The IPv4 and IPv6 addresses of a UTF-8 host name, appended to `addresses` in the order the
  // resolver gives them, each once. eNotFound when the name stands for none, eInvalidArgument for
  // an empty name.
  virtual uvo::result_t ResolveHostName(const uvo::types::string_t& host,
                                        uvo::types::vector_t<uvo::types::string_t>& addresses) = 0;

 protected:
  ~IHostNameResolver() = default;
};

// The class of tovrin.so that answers IHostNameResolver.
inline constexpr uvo::clsid_t kHostNameResolverClassId = 0xEB5102DC;

// While this environment variable is set, the resolver asks no name service: it answers from the
// variable's "name=address,address;name=..." entries (names compared exactly), and none for a
// name it does not list.
inline constexpr char kHostNameResolverTestMap[] = "TOVRIN_TEST_HOSTS";

}  // namespace tovrin
