#pragma once
// Proxies and stubs of the framework's own interfaces that are not disk objects, and of the
// service locator and IObject rows.

#include <component/uvo/system/threading/runnable.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

namespace uvo::remoting::detail {

class TaskHandleProxy : public ProxyImpl<ITaskHandle> {
 public:
  result_t Wait() override;
  result_t WaitFor(std::uint32_t milliseconds) override;
  result_t Cancel() override;
};

class TaskHandleStub : public StubBase6<ITaskHandle> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

}  // namespace uvo::remoting::detail
