#pragma once
// uvo::trace::Tracer: the process-wide trace service. Producers obtain a
// buffer for a level, write into it and commit it; the tracer stamps the
// message and hands one record to its single channel.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/sync/lock_traits.h>
#include <component/uvo/tracer/channel.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <cstdint>

namespace uvo::tracer {

struct ITracerControl : IObject {
  static constexpr iid_t Iid = 0xFA0CE748;
  // Replaces the channel (null detaches); the tracer keeps a reference.
  virtual result_t SetChannel(IChannel* channel) = 0;
  // The current channel with a new reference, or null.
  virtual result_t GetChannel(IChannel** out) = 0;
  virtual result_t SetLevel(std::uint32_t level) = 0;
  virtual result_t GetLevel(std::uint32_t* out) = 0;

 protected:
  ~ITracerControl() = default;
};

}  // namespace uvo::tracer

namespace uvo::trace {

inline constexpr clsid_t kTracerClassId = 0x16FAFD30;

class Tracer : public ITracer, public tracer::ITracerControl {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, ITracer>, InterfaceEntry<ITracer::Iid, ITracer>,
                                     InterfaceEntry<tracer::ITracerControl::Iid, tracer::ITracerControl>>;

  // Takes the locator's allocator, through which every buffer goes.
  explicit Tracer(IServiceLocator* locator);
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Creates the semaphores of the lock.
  result_t FinalConstruct() noexcept { return lock_.Init(); }

  result_t GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) noexcept override;
  result_t CommitTraceBuffer(char* text, std::int32_t length) noexcept override;

  result_t SetChannel(tracer::IChannel* channel) noexcept override;
  result_t GetChannel(tracer::IChannel** out) noexcept override;
  result_t SetLevel(std::uint32_t level) noexcept override;
  result_t GetLevel(std::uint32_t* out) noexcept override;

 protected:
  ~Tracer();

 private:
  iface_ptr_t<IAllocator> allocator_;
  // Both are read without the lock on the filtering path; changes take the lock.
  std::atomic<std::uint32_t> maxLevel_{trace::LevelAny};
  std::atomic<tracer::IChannel*> channel_{nullptr};  // one reference
  sync::RwLock lock_;
};

}  // namespace uvo::trace
