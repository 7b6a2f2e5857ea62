// The controller event (serialization id 0x3f100) as the base GUI reads it. The class itself
// belongs to the plug-in's automation server: a cGuiParams part (0x3e900: the serializable base,
// six pointer-sized numbers, seven texts), then the action, the wait flag, the target item and the
// target's id text. The base GUI reads only the action and the target item, at the offsets below;
// the plug-in's class asserts that its fields lie there.
#pragma once

#include <ornwick/items.h>

#include <quindle/serializable.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ornwick {

inline constexpr tDWORD kGuiParamsId = 0x3e900;
inline constexpr tDWORD kControllerEventId = 0x3f100;

// SendEvent's flags: bit 0 waits until the event has been handled; the controller's own sends use
// these two words.
inline constexpr tDWORD kSendWait = 0x1;
inline constexpr tDWORD kControllerSend = 0xC1;
inline constexpr tDWORD kControllerPost = 0xC0;
// A posted event was not accepted.

// The event's action: runs on the root's thread with (root, the event's item, the event) and
// reports through the event's fields.
using ControllerAction = void (*)(CRootItem* root, CItemBase* item, void* event);

// The fields after the serializable base, in order.
struct ControllerEventFields {
  std::uintptr_t numbers[6];  // nResult, nParam1 .. nParam5
  QlWString texts[7];         // strText and six more
  ControllerAction pfnAction;
  tDWORD bSync;
  CItemBase* pItem;
  QlWString strItemId;
};

// Where the fields start: right after the base, at pointer alignment.
inline constexpr std::size_t kControllerEventFieldsOffset =
    (sizeof(cSerializable) + alignof(ControllerEventFields) - 1) / alignof(ControllerEventFields) *
    alignof(ControllerEventFields);
inline constexpr std::size_t kControllerEventActionOffset =
    kControllerEventFieldsOffset + offsetof(ControllerEventFields, pfnAction);
inline constexpr std::size_t kControllerEventItemOffset =
    kControllerEventFieldsOffset + offsetof(ControllerEventFields, pItem);
inline constexpr std::size_t kControllerEventSize = kControllerEventFieldsOffset + sizeof(ControllerEventFields);

// The two fields the base GUI reads, from an object based on 0x3f100.
inline ControllerAction ControllerEventAction(const cSerializable* event) noexcept {
  ControllerAction action = nullptr;
  std::memcpy(&action, reinterpret_cast<const unsigned char*>(event) + kControllerEventActionOffset, sizeof action);
  return action;
}
inline CItemBase* ControllerEventItem(const cSerializable* event) noexcept {
  CItemBase* item = nullptr;
  std::memcpy(&item, reinterpret_cast<const unsigned char*>(event) + kControllerEventItemOffset, sizeof item);
  return item;
}

}  // namespace ornwick
