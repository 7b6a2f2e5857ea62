/*
 * Writes a remote handle to a trace stream as two short prefixes, chosen by bits 63 and 62,
 * followed by its number.
 */
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>

namespace uvo::remoting {

trace::TraceStream& operator<<(trace::TraceStream& s, HandleText item) noexcept {
  constexpr RemoteHandle kCrossBit = RemoteHandle{1} << 63;
  constexpr RemoteHandle kWholeBit = RemoteHandle{1} << 62;
  // Bits 60 and 61 are masked off and do not show in the text.
  constexpr RemoteHandle kNumberMask = (RemoteHandle{1} << 60) - 1;
  s.WriteRaw((item.handle & kCrossBit) != 0 ? "Cr-" : "Lc-", 3);
  s.WriteRaw((item.handle & kWholeBit) != 0 ? "Wh-" : "If-", 3);
  return s.WriteInteger64(item.handle & kNumberMask);
}

}  // namespace uvo::remoting
