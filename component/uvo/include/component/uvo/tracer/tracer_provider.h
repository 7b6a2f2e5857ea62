#pragma once
// The part of an object that traces: one counted reference to the tracer, taken when the object
// is built and dropped when it is destroyed.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/tracer/tracer.h>

namespace uvo {

class TracerProvider {
 public:
  // A null tracer is allowed: records are then not written.
  explicit TracerProvider(ITracer* tracer) noexcept : tracer_(tracer) {}

  ITracer* Tracer() const noexcept { return tracer_.get(); }

 protected:
  TracerProvider(const TracerProvider&) = default;
  TracerProvider& operator=(const TracerProvider&) = default;
  ~TracerProvider() = default;

 private:
  iface_ptr_t<ITracer> tracer_;
};

}  // namespace uvo
