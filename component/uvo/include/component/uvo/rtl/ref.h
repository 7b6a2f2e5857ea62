#pragma once
// The short name code outside the framework writes for a holder: `using uvo::Ref;`.

#include <component/uvo/rtl/iface_ptr.h>

namespace uvo {

template <class T>
using Ref = iface_ptr_t<T>;

}  // namespace uvo
