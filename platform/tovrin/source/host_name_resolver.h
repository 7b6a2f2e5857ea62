#pragma once
// tovrin.so's resolver class, in its own dispatch beside the encoder's.

#include <component/uvo/rtl/module_entry.h>

namespace tovrin {

uvo::result_t GetTovrinResolverFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out);

}  // namespace tovrin
