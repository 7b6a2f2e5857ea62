// The file enumerator (interface 11 of plug-in 3): the entries of one folder that match a mask,
// one per step, each described by the object's entry properties.
#pragma once

#include <quindle/types.h>

namespace quindle {
inline constexpr tIID kIidFileEnumerator = 11;
inline constexpr tPID kPidFileEnumerator = 3;
// The mask, a narrow text set before completion: a folder, '\' or '/', then a name with '*' and '?'.
inline constexpr tPROPID kPropEnumMask = 0x20901001;
// After a step: 1 when the entry is a folder, else 0 (32-bit).
inline constexpr tPROPID kPropEnumIsFolder = 0x20601000;
// After a step: the entry's full name, the mask's folder part followed by the entry's name.
inline constexpr tPROPID kPropEnumFullName = 0x20900041;
}  // namespace quindle

class IQuindleFileEnumerator {
 public:
  // 0: moves to the next entry in name order and sets the entry properties; 0x800000C5 past the
  // last one (and for a folder that cannot be read).
  virtual tERROR Next() = 0;

 protected:
  IQuindleFileEnumerator() = default;
  ~IQuindleFileEnumerator() = default;
  IQuindleFileEnumerator(const IQuindleFileEnumerator&) = delete;
  IQuindleFileEnumerator& operator=(const IQuindleFileEnumerator&) = delete;
};
