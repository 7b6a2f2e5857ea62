#pragma once
// The buffer-and-size answer of the storages' GetName, GetNodeName and
// GetValueName: a null buffer asks for the room the name needs (its length
// plus the NUL); a buffer with room receives the name and its NUL, and the
// size becomes the length without the NUL; a buffer without room gives
// eBufferTooSmall and receives nothing.
//
// The storages agree on all of that and differ in two answers their callers
// have always relied on, so each storage passes its own rules.

#include <component/uvo/rtl/result.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace uvo::storage_names {

struct NameBufferRules {
  // A short buffer also reports the room needed in the size, so that the
  // caller can retry without a separate null-buffer call.
  bool reportNeededWhenShort;
  // A buffer of size 0 asks for nothing and succeeds with nothing written,
  // instead of being too small.
  bool zeroSizeAsksNothing;
};

// JSON storage callers size their second call from the failed first one.
inline constexpr NameBufferRules kJsonRules{.reportNeededWhenShort = true, .zeroSizeAsksNothing = false};
// XML storage callers probe with an empty buffer and expect success; a short
// buffer leaves their size alone.
inline constexpr NameBufferRules kXmlRules{.reportNeededWhenShort = false, .zeroSizeAsksNothing = true};
// Registry storage callers follow the registry API: a short buffer leaves the
// size alone, and a size of 0 is simply too small.
inline constexpr NameBufferRules kRegistryRules{.reportNeededWhenShort = false, .zeroSizeAsksNothing = false};

inline result_t CopyNameToBuffer(std::string_view name, char* buffer, std::uint32_t* size,
                                 NameBufferRules rules) noexcept {
  if (size == nullptr) return eInvalidArgument;
  if (name.size() >= UINT32_MAX) return eInvalidSize;
  const auto needed = static_cast<std::uint32_t>(name.size()) + 1;
  if (buffer == nullptr) {
    *size = needed;
    return sOk;
  }
  if (*size == 0 && rules.zeroSizeAsksNothing) return sOk;
  if (*size < needed) {
    if (rules.reportNeededWhenShort) *size = needed;
    return eBufferTooSmall;
  }
  if (!name.empty()) std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  *size = needed - 1;
  return sOk;
}

}  // namespace uvo::storage_names
