#pragma once
// tovrin.so's own classes, ahead of the framework's in its dispatch.

#include <component/uvo/rtl/module_entry.h>

#include <string>
#include <string_view>

namespace tovrin {

uvo::result_t GetTovrinObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out);

// The encoder's rule on plain texts: false for a label that has no IDNA2008 form.
bool EncodeHost(std::string_view host, std::string_view extra, std::string& encoded);

}  // namespace tovrin
