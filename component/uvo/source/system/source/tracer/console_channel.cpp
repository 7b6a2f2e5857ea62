#include <component/uvo/tracer/channels.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <iostream>

namespace uvo::trace {
namespace {

// One lock for every console channel of the process: their lines must not
// interleave. It is never destroyed, so channels released by static
// destructors can still write.
CriticalSection& ConsoleLock() noexcept {
  static CriticalSection& lock = *new CriticalSection;
  return lock;
}

}  // namespace

result_t ConsoleChannel::Write(const tracer::TraceRecord* record) noexcept {
  if (record == nullptr) return eInvalidArgument;
  if (level_.Drops(*record)) return sFalse;
  const std::string_view prefix = RecordPrefix(*record);
  const std::string_view message = RecordMessage(*record);
  return Guarded(
      [&] {
        CriticalSectionLock hold(ConsoleLock());
        std::cout.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
        std::cout.write(message.data(), static_cast<std::streamsize>(message.size()));
        std::cout << std::endl;
        if (!std::cout) {
          // Later writes are tried again.
          std::cout.clear();
          return eUnspecified;
        }
        return sOk;
      },
      [] { std::cout.clear(); });
}

}  // namespace uvo::trace
