#pragma once
// The buffer-and-size answer of the storages' GetName, GetNodeName and
// GetValueName: a null buffer asks for the room the name needs (its length
// plus the NUL); a buffer with room receives the name and its NUL, and the
// size becomes the length without the NUL.
//
// The storages agree on all of that and differ in what a buffer without room
// gets, answers their callers have always relied on, so each storage passes
// its own rules.

#include <component/uvo/rtl/result.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace uvo::name_buffer {

enum class WhenShort {
  Refuse,                 // eBufferTooSmall, the size unchanged
  RefuseAndReportNeeded,  // eBufferTooSmall, the size set to the room needed
  Truncate,               // as much as fits with a NUL, the size set to the characters copied
};

struct Rules {
  WhenShort whenShort;
  // A buffer of size 0 asks for nothing: success with nothing written.
  bool zeroSizeAsksNothing;
};

// JSON storage callers size their second call from the failed first one.
inline constexpr Rules kJson{.whenShort = WhenShort::RefuseAndReportNeeded, .zeroSizeAsksNothing = false};
// XML storage callers probe with an empty buffer and expect success.
inline constexpr Rules kXml{.whenShort = WhenShort::Refuse, .zeroSizeAsksNothing = true};
// Registry storage callers follow the registry API, where a size of 0 is simply too small.
inline constexpr Rules kRegistry{.whenShort = WhenShort::Refuse, .zeroSizeAsksNothing = false};
// The values-free adapter's callers read item names into fixed buffers and
// take what fits.
inline constexpr Rules kValuesFreeAdapter{.whenShort = WhenShort::Truncate, .zeroSizeAsksNothing = true};

inline result_t CopyName(std::string_view name, char* buffer, std::uint32_t* size, Rules rules) noexcept {
  if (size == nullptr) return eInvalidArgument;
  if (name.size() >= UINT32_MAX) return eInvalidSize;
  const auto needed = static_cast<std::uint32_t>(name.size()) + 1;
  if (buffer == nullptr) {
    *size = needed;
    return sOk;
  }
  if (*size == 0 && rules.zeroSizeAsksNothing) return sOk;
  std::size_t copied = name.size();
  if (*size < needed) {
    switch (rules.whenShort) {
      case WhenShort::RefuseAndReportNeeded:
        *size = needed;
        return eBufferTooSmall;
      case WhenShort::Refuse:
        return eBufferTooSmall;
      case WhenShort::Truncate:
        if (*size == 0) return eBufferTooSmall;
        copied = *size - 1;
        break;
    }
  }
  if (copied != 0) std::memcpy(buffer, name.data(), copied);
  buffer[copied] = '\0';
  *size = static_cast<std::uint32_t>(copied);
  return sOk;
}

}  // namespace uvo::name_buffer
