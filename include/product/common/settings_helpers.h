// Small helpers of the settings classes: equality through the root, and the two properties that
// make a framework file object write its file.
#pragma once

#include <product/common/root_client.h>

#include <quindle/serializable.h>

namespace product {

// True when the root's compare over every field (class 0xFFFFFFFF, flags 0) gives no negative
// answer; two nulls are equal, and otherwise false without a root.
bool IsSerializableEqual(const cSerializable* a, const cSerializable* b) noexcept;

// The object's open mode (0x2040004A) := 103, create or replace; the property setter's result,
// 0x80000046 without an object.
tERROR SetCreateOrReplaceMode(hOBJECT object) noexcept;
// The object's access (0x2040004E) := 2, write; as above.
tERROR SetWriteAccess(hOBJECT object) noexcept;

}  // namespace product
