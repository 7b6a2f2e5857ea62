#pragma once
// A loopback end seen without its rope form, so that proxies over it send through the flat
// SendReceive: tests and benchmarks run one connection in both forms.

#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <atomic>
#include <cstdint>

namespace uvo::loopback {

// Borrows the end, which must outlive it; the count only shows what callers still hold.
class FlatOnlyConnection final : public remoting::IConnection {
 public:
  explicit FlatOnlyConnection(remoting::IConnection* end) : end_(end) {}

  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (iid == remoting::IRopeTransport::Iid) {
      *out = nullptr;
      return eNoInterface;
    }
    if (iid == 0 || iid == remoting::IConnection::Iid) {
      AddRef();
      *out = static_cast<remoting::IConnection*>(this);
      return sOk;
    }
    return end_->QueryInterface(iid, out);
  }
  result_t Reserved1() override { return eNotImplemented; }
  result_t Reserved2() override { return eNotImplemented; }
  result_t SendReceive(std::uint32_t low, std::uint32_t high, std::uint32_t methodId, std::uint32_t size,
                       const void* data, remoting::ByteVector* reply) override {
    return end_->SendReceive(low, high, methodId, size, data, reply);
  }
  result_t ReleaseHandle(std::uint32_t low, std::uint32_t high, std::uint32_t count) override {
    return end_->ReleaseHandle(low, high, count);
  }
  std::int32_t RefCount() const { return refs_; }

 private:
  remoting::IConnection* end_;
  std::atomic<std::int32_t> refs_{1};
};

}  // namespace uvo::loopback
