#pragma once
// tovrin.so's own classes, ahead of the framework's in its dispatch.

#include <component/uvo/rtl/module_entry.h>

#include <string>
#include <string_view>

namespace tovrin {

uvo::result_t GetTovrinObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out);

// The encoder's rule on plain texts: false for a label that has no IDNA2008 form.
bool EncodeHost(std::string_view host, std::string_view extra, std::string& encoded);
// The URL with its host so encoded; false for a text that is not a URL or a host without a form.
bool EncodeUrlHost(std::string_view url, std::string& encoded);

}  // namespace tovrin
