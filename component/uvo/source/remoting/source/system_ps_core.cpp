#include "system_ps_core.h"

namespace uvo::remoting::detail {

using namespace signatures;

result_t TaskHandleProxy::Wait() {
  return Call<Signature9>(0);
}

result_t TaskHandleProxy::WaitFor(std::uint32_t milliseconds) {
  return Call<Signature36>(1, milliseconds);
}

result_t TaskHandleProxy::Cancel() {
  return Call<Signature9>(2);
}

result_t TaskHandleStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                                  IConnection* connection) noexcept {
  switch (descriptor.methodId & kMethodIndexMask) {
    case 0:
      return InvokeMethod<Signature9>(descriptor, 0, +[](ITaskHandle* target) { return target->Wait(); }, request,
                                      reply, connection);
    case 1:
      return InvokeMethod<Signature36>(
          descriptor, 0, +[](ITaskHandle* target, const std::uint32_t& milliseconds) { return target->WaitFor(milliseconds); },
          request, reply, connection);
    case 2:
      return InvokeMethod<Signature9>(descriptor, 0, +[](ITaskHandle* target) { return target->Cancel(); }, request,
                                      reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace uvo::remoting::detail
