#pragma once
// The module's PS map: proxies and stubs of the product interfaces that cross processes.

#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

namespace meta_info {

// Rows in lookup order: IModifyTaskFacade, IJyProductEvents, IJyProductEventsSubscription,
// ILocalizationProvider.
extern const uvo::remoting::detail::PSMap proxy_factory_ProductPsFactoryRegistry;

using ProductPsFactory = uvo::remoting::detail::ProxyStubStaticFactory<proxy_factory_ProductPsFactoryRegistry>;

}  // namespace meta_info
