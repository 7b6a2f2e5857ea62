/*
 * Manages cells that each hold one serializable object, with creation, reference counting, copying
 * and comparison done by the runtime root. The operations that need the root return kErrNoRoot
 * when it is absent, while Equal answers false for two non-null objects.
 */
#include <product/common/ser_obj.h>

namespace product {

void SerObjCell::Clear(cSerializable*& cell) noexcept {
  cSerializable* const held = cell;
  cell = nullptr;
  // Without a root its heap is gone, and the object with it.
  if (held != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(held);
}

tERROR SerObjCell::Create(cSerializable*& cell, tDWORD serId) noexcept {
  // The old object goes first, so the cell ends up empty even when the request is refused.
  Clear(cell);
  if (serId == quindle::kAnyClass) return quindle::kErrNotAvailable;
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return kErrNoRoot;
  const tERROR created = root->CreateSerializable(serId, &cell);
  if (created < 0) cell = nullptr;
  return created;
}

tERROR SerObjCell::Adopt(cSerializable*& cell, cSerializable* source) noexcept {
  if (source == cell) return quindle::kOk;
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return kErrNoRoot;
  // The reference is taken before Clear, because the old object may be what keeps the source
  // alive.
  const tERROR referenced = root->AddRefSerializable(source);
  Clear(cell);
  cell = source;
  return referenced;
}

tERROR SerObjCell::CopyThroughRoot(cSerializable*& cell, const cSerializable* source) noexcept {
  if (source == nullptr) return quindle::kErrInvalidArgument;
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return kErrNoRoot;
  // An object of the same class stays in the cell and is handed to the root as the copy's target.
  if (cell != nullptr && cell->GetSerId() != source->GetSerId()) Clear(cell);
  return root->CopySerializable(&cell, source);
}

tERROR SerObjCell::CopyTyped(cSerializable*& cell, tDWORD serId, const cSerializable* source) noexcept {
  if (source == nullptr) return quindle::kErrInvalidArgument;
  // The class id matters just for an empty cell; an object already there keeps its class.
  if (cell == nullptr) {
    if (const tERROR created = Create(cell, serId); created < 0) return created;
  }
  return cell->Assign(source, false, false);
}

bool SerObjCell::Equal(const cSerializable* a, const cSerializable* b) noexcept {
  if (a == nullptr || b == nullptr) return a == b;
  IQuindleRoot* const root = g_QuindleRoot;
  return root != nullptr && root->CompareSerializables(a, b, quindle::kAnyClass, 0) >= 0;
}

}  // namespace product
