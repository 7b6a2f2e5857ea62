// What the base GUI hands an item's sink when a registered window message (0xC000 to 0xFFFF) is
// sent to the item's window: the event below with the message's number and wParam.
#pragma once

#include <quindle/types.h>

#include <cstdint>

inline constexpr tDWORD kWindowMessageEvent = 0xB83C1527;
struct WindowMessageEventData {
  tDWORD message = 0;
  std::uintptr_t wParam = 0;
};
