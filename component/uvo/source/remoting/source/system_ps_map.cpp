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
    ProxyStubRow<DiskPartitionProxy, DiskPartitionStub>(),
    ProxyStubRow<DiskPartitionEnumeratorProxy, DiskPartitionEnumeratorStub>(),
    ProxyStubRow<DiskSystemProxy, DiskSystemStub>(),
    ProxyStubRow<LogicalDriveProxy, LogicalDriveStub>(),
    ProxyStubRow<LogicalDriveEnumeratorProxy, LogicalDriveEnumeratorStub>(),
    ProxyStubRow<PhysicalDiskProxy, PhysicalDiskStub>(),
    ProxyStubRow<PhysicalDiskEnumeratorProxy, PhysicalDiskEnumeratorStub>(),
    // Rows of system_ps_core.h.
    ProxyStubRow<ValueSettingProxy, ValueSettingStub>(),
    ProxyStubRow<SourceProxy, SourceStub>(),
    ProxyStubRow<ItemPropertiesProxy, ItemPropertiesStub>(),
    ProxyStubRow<RefreshableProxy, RefreshableStub>(),
    ProxyStubRow<PropertyContainerProxy, PropertyContainerStub>(),
    ProxyStubRow<PropertyEnumeratorProxy, PropertyEnumeratorStub>(),
    // The row of by_value.h.
    ByValueRow(),  // objects marshalled by value
};

}  // namespace

const PSMap SystemPSMap{kSystemRows, static_cast<std::uint32_t>(std::size(kSystemRows))};

}  // namespace uvo::remoting::detail
