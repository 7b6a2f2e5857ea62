#pragma once
// Creating the HTTP client's factory and describing its credentials records.

#include <pilvan/http_client.h>

namespace uvo {
struct IMetaInfoProvider;
}

namespace pilvan {

// A new factory with one reference for the caller.
uvo::result_t CreateHttpClientFactory(IHttpClientFactory** factory);

// Adds the descriptors of NtlmCredentials and NegotiateCredentials to a metainfo registry.
uvo::result_t RegisterCredentialDescriptors(uvo::IMetaInfoProvider& registry);

}  // namespace pilvan
