#pragma once
// The proxy and stub of objects marshalled by value.

#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

namespace uvo::remoting::detail {}  // namespace uvo::remoting::detail
