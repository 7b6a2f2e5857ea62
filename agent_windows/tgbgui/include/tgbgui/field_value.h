// A reference to one value of a bound settings field, as list views and the root sink's field-lock
// query build it: the object that holds the field, the field's descriptor record and where the
// value is; without a value of its own it points at its own storage.
#pragma once

#include <quindle/types.h>

#include <cstdint>

struct cSerDescField;

struct cFieldValue {
  // The fourth word is the caller's and not kept.
  cFieldValue(void* owner, const cSerDescField* field, void* value, std::uintptr_t /*unused*/) noexcept
      : m_pOwner(owner), m_pField(field), m_pValue(value != nullptr ? value : static_cast<void*>(m_Storage)) {}
  // A copy would point into the storage of the one it came from.
  cFieldValue(const cFieldValue&) = delete;
  cFieldValue& operator=(const cFieldValue&) = delete;

  void* m_pOwner;
  const cSerDescField* m_pField;
  void* m_pValue;
  tDWORD m_nFlags = 0;
  tDWORD m_Storage[5] = {0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, 0};
  tDWORD m_nStorageFlags = 0;
};
