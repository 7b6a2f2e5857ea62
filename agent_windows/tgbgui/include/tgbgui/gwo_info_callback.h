// Where one cloud-reputation request of an application list ends: the answer becomes a
// cApplicationInfo sent to the list's item as event 0x188E8BAA, one event for every request.
#pragma once

#include <agent/information_providers.h>
#include <quindle/types.h>

#include <cstdint>

class CItemBase;
class CRootItem;

inline constexpr tDWORD kGwoInfoEvent = 0x188E8BAAu;
// What goes with a record in its event; an event without one carries 0.
inline constexpr tDWORD kGwoInfoEventValue = 32;

// A new callback (reference count 1) for the application: the event goes through the receiver's
// SendEvent with `context` as its target. The callback takes over one lock of `context` (the
// caller's), dropped when the callback goes. 0 or the creation's code; `context` stays the
// caller's on failure.
uvo::result_t CreateGwoInfoCallback(CItemBase* context, CRootItem* receiver, std::uint64_t applicationId,
                                    app_ctrl::facade::product::ui::IModuleGwoInfoCallback** out) noexcept;
