/*
 * Sends each record that passes the level to the Windows debug output as one line, built before
 * the lock is taken so that the lock covers only the output call.
 */
#include <component/uvo/tracer/channels.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

#include <new>

namespace uvo::trace {

result_t DebugOutputChannel::Write(const tracer::TraceRecord* record) noexcept {
  if (record == nullptr) return eInvalidArgument;
  if (level_.Drops(*record)) return sFalse;
  const std::string_view prefix = RecordPrefix(*record);
  const std::string_view message = RecordMessage(*record);
  return GuardedOr(eOutOfMemory, [&] {
    // Reserved whole first, so the line is complete or not built at all.
    types::string_t line;
    // The extra one is for the line feed; with the room reserved, the appends need no further
    // allocation.
    line.reserve(static_cast<types::string_t::size_type>(prefix.size() + message.size() + 1));
    line.append(prefix);
    line.append(message);
    line.push_back('\n');
    CriticalSectionLock hold(lock_);
    OutputDebugStringA(line.c_str());
    return sOk;
  });
}

}  // namespace uvo::trace
