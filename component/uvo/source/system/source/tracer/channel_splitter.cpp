#include <component/uvo/tracer/channels.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>

namespace uvo::trace {

ChannelSplitter::ChannelSplitter(IServiceLocator* /*locator*/) noexcept {}

result_t ChannelSplitter::Write(const tracer::TraceRecord* record) noexcept {
  if (record == nullptr) return eInvalidArgument;
  return Guarded([&] {
    // Holding the read side while the channels write makes list changes wait for running writes.
    sync::ReadLock hold(lock_);
    for (const iface_ptr_t<tracer::IChannel>& channel : channels_) (void)channel->Write(record);
    return sOk;
  });
}

result_t ChannelSplitter::AddChannel(tracer::IChannel* channel) noexcept {
  if (channel == nullptr) return eInvalidArgument;
  return Guarded([&] {
    sync::WriteLock hold(lock_);
    channels_.emplace_back(channel);
    return sOk;
  });
}

result_t ChannelSplitter::RemoveChannel(tracer::IChannel* channel) noexcept {
  if (channel == nullptr) return eInvalidArgument;
  iface_ptr_t<tracer::IChannel> removed;
  return Guarded([&] {
    sync::WriteLock hold(lock_);
    auto found = std::find_if(channels_.begin(), channels_.end(),
                              [channel](const iface_ptr_t<tracer::IChannel>& entry) { return entry.get() == channel; });
    if (found == channels_.end()) return eNotFound;
    // The reference goes outside the lock: the channel's destruction may take its own time.
    removed = std::move(*found);
    channels_.erase(found);
    return sOk;
  });
}

}  // namespace uvo::trace
