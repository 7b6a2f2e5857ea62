#pragma once
// The plug-in's error trace lines as the host reads them: while the plug-in is loaded, a channel of
// the host's sits in front of the channel the plug-in's tracer writes to (its trace file, or none)
// and keeps each line of an error's level or less (uvo::trace::LevelError, as the runtime's lines
// the host shows); every line the tracer wrote before goes on as before.

#include <agent/stand_in_object.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/tracer/channel.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <thread_safety/thread_safety.h>

#include <cstdint>
#include <string>
#include <vector>

namespace console {

class PluginTraceTap {
 public:
  PluginTraceTap() = default;
  ~PluginTraceTap() { Detach(); }
  PluginTraceTap(const PluginTraceTap&) = delete;
  PluginTraceTap& operator=(const PluginTraceTap&) = delete;

  // Sits in front of the tracer's channel; nothing when the tracer is null, has no control or the
  // tap sits already.
  void Attach(uvo::ITracer* tracer);
  // The tracer's channel and level as they were; before the plug-in unloads, which ends its tracer.
  void Detach() noexcept;
  bool Attached() const noexcept { return static_cast<bool>(control_); }

  // The lines kept since the last call, oldest first.
  std::vector<std::string> TakeLines();

 private:
  class Channel final : public agent::StandInObject<uvo::tracer::IChannel> {
   public:
    explicit Channel(PluginTraceTap& tap) noexcept : tap_(tap) {}
    uvo::result_t Write(const uvo::tracer::TraceRecord* record) override;

   private:
    PluginTraceTap& tap_;
  };

  Channel channel_{*this};
  uvo::iface_ptr_t<uvo::tracer::ITracerControl> control_;
  tsa::Mutex mutex_;
  uvo::iface_ptr_t<uvo::tracer::IChannel> previous_ TSA_GUARDED_BY(mutex_);
  std::uint32_t previousLevel_ TSA_GUARDED_BY(mutex_) = 0;
  std::vector<std::string> lines_ TSA_GUARDED_BY(mutex_);
};

}  // namespace console
