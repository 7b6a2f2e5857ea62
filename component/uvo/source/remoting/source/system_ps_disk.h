#pragma once
// Proxies and stubs of the disk objects: volumes, partitions, physical disks and their
// enumerators.

#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

namespace uvo::remoting::detail {}  // namespace uvo::remoting::detail
