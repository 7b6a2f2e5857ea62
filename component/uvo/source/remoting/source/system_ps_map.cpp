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
    UnboundRow(0x84B5BC07),  // IServiceLocator
    UnboundRow(0x00000000),  // IObject
    UnboundRow(0x1DAA4E9A),  // the scheduler
    ProxyStubRow<TaskHandleProxy, TaskHandleStub>(),
    UnboundRow(0xBB80B917),
    // Rows of system_ps_disk.h.
    ProxyStubRow<DiskPartitionProxy, DiskPartitionStub>(),
    ProxyStubRow<DiskPartitionEnumeratorProxy, DiskPartitionEnumeratorStub>(),
    ProxyStubRow<DiskSystemProxy, DiskSystemStub>(),
    ProxyStubRow<LogicalDriveProxy, LogicalDriveStub>(),
    ProxyStubRow<LogicalDriveEnumeratorProxy, LogicalDriveEnumeratorStub>(),
    ProxyStubRow<PhysicalDiskProxy, PhysicalDiskStub>(),
    ProxyStubRow<PhysicalDiskEnumeratorProxy, PhysicalDiskEnumeratorStub>(),
    // Rows of system_ps_core.h.
    UnboundRow(0xB9A5309B),
    UnboundRow(0xDA9951FC),  // memory caches
    UnboundRow(0x79E672F8), UnboundRow(0xBBDF74F6), UnboundRow(0x3A4E9AE4), UnboundRow(0xD7D72096),
    // The row of by_value.h.
    ByValueRow(),  // objects marshalled by value
};

}  // namespace

const PSMap SystemPSMap{kSystemRows, static_cast<std::uint32_t>(std::size(kSystemRows))};

}  // namespace uvo::remoting::detail
