// The framework's own PS map. Lookups scan it from the first row, in this order.

#include "system_ps_core.h"
#include "system_ps_disk.h"
#include "by_value.h"

#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <iterator>

namespace uvo::remoting::detail {
namespace {

constexpr PSMapRow kSystemRows[] = {
    // Rows of system_ps_core.h.
    ProxyStubRow<ServiceLocatorProxy, ServiceLocatorStub>(),
    ProxyStubRow<ObjectProxy, ObjectStub>(),
    ProxyStubRow<SchedulerProxy, SchedulerStub>(),
    ProxyStubRow<TaskHandleProxy, TaskHandleStub>(),
    ProxyStubRow<NotificationSinkProxy, NotificationSinkStub>(),
    // Rows of system_ps_disk.h.
    UnboundRow(0xC37CF79A), UnboundRow(0x9215F5EC), UnboundRow(0xBA90AFAD), UnboundRow(0xBCCF76D2),
    UnboundRow(0xF3C0101D), UnboundRow(0x9890BE5D), UnboundRow(0xAC667D1A),
    // Rows of system_ps_core.h.
    ProxyStubRow<ValueSettingProxy, ValueSettingStub>(),
    ProxyStubRow<SourceProxy, SourceStub>(),
    ProxyStubRow<ItemPropertiesProxy, ItemPropertiesStub>(),
    ProxyStubRow<RefreshableProxy, RefreshableStub>(),
    ProxyStubRow<PropertyContainerProxy, PropertyContainerStub>(),
    ProxyStubRow<PropertyEnumeratorProxy, PropertyEnumeratorStub>(),
    // The row of by_value.h.
    UnboundRow(0x3D9008F7),  // objects marshalled by value
};

}  // namespace

const PSMap SystemPSMap{kSystemRows, static_cast<std::uint32_t>(std::size(kSystemRows))};

}  // namespace uvo::remoting::detail
