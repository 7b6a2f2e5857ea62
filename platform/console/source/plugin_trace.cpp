/*
 * Keeps a copy of a tracer's error lines while records still go on to the channel that was there
 * before. Attach saves the tracer's channel and level and installs the tap's own; Write then runs
 * on the tracing threads until Detach restores what was saved. The mutex covers the saved channel,
 * the saved level and the lines, but not control_, so Attach and Detach must not overlap.
 */
#include "plugin_trace.h"

#include <algorithm>
#include <string>
#include <utility>

namespace console {

// Records reach the channel on whichever thread traced them: the plug-in's background tasks too.
uvo::result_t PluginTraceTap::Channel::Write(const uvo::tracer::TraceRecord* record) {
  if (record == nullptr) return uvo::sOk;
  // Holds its own reference, so the old channel can be called after the lock is dropped, even if
  // Detach empties previous_ meanwhile.
  uvo::iface_ptr_t<uvo::tracer::IChannel> previous;
  {
    const tsa::Lock<tsa::Mutex> lock(tap_.mutex_);
    if (record->level <= uvo::trace::LevelError && record->textBegin != nullptr) {
      std::string line(record->textBegin, record->textEnd);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
      tap_.lines_.push_back(std::move(line));
    }
    // The plug-in's own channel sees what its level lets through, as without the tap.
    if (record->level <= tap_.previousLevel_) previous = tap_.previous_;
  }
  return previous ? previous->Write(record) : uvo::sOk;
}

void PluginTraceTap::Attach(uvo::ITracer* tracer) {
  if (tracer == nullptr || control_) return;
  uvo::iface_ptr_t<uvo::tracer::ITracerControl> control;
  // The holder takes the answer when the call's full expression ends.
  const uvo::result_t asked = tracer->QueryInterface(uvo::tracer::ITracerControl::Iid, control.put_void());
  if (UVO_FAILED(asked) || !control) return;
  uvo::iface_ptr_t<uvo::tracer::IChannel> previous;
  std::uint32_t level = 0;
  if (UVO_FAILED(control->GetChannel(previous.put())) || UVO_FAILED(control->GetLevel(&level))) return;
  {
    // Saved before SetChannel, since a record may reach the tap as soon as it is installed.
    const tsa::Lock<tsa::Mutex> lock(mutex_);
    previous_ = previous;
    previousLevel_ = level;
  }
  // The level is raised to LevelError if it was lower and otherwise kept.
  if (UVO_FAILED(control->SetChannel(&channel_)) ||
      UVO_FAILED(control->SetLevel(std::max(level, uvo::trace::LevelError)))) {
    static_cast<void>(control->SetChannel(previous.get()));
    static_cast<void>(control->SetLevel(level));
    const tsa::Lock<tsa::Mutex> lock(mutex_);
    previous_.reset();
    return;
  }
  control_ = std::move(control);
}

void PluginTraceTap::Detach() noexcept {
  if (!control_) return;
  uvo::iface_ptr_t<uvo::tracer::IChannel> previous;
  std::uint32_t level = 0;
  {
    const tsa::Lock<tsa::Mutex> lock(mutex_);
    previous = std::move(previous_);
    level = previousLevel_;
    previousLevel_ = 0;
  }
  static_cast<void>(control_->SetChannel(previous.get()));
  static_cast<void>(control_->SetLevel(level));
  control_.reset();
}

std::vector<std::string> PluginTraceTap::TakeLines() {
  const tsa::Lock<tsa::Mutex> lock(mutex_);
  return std::exchange(lines_, {});
}

}  // namespace console
