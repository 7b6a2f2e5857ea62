// The 128-bit field sets of policy objects (LockedFields, MandatoriedFields): bit n is the field
// whose FieldIndex is n. A field index of 128 or above has no bit: it tests false and sets
// nothing (sharing the bits of index mod 128 would lock field 2 along with field 130).
#pragma once

#include <product/common/serializable.h>

struct cFieldMask {
  static constexpr tDWORD kBits = 128;

  // The word and the bit mask of an index; false when the index has no bit.
  static constexpr bool Locate(tDWORD index, tDWORD* word, tDWORD* bit) noexcept {
    if (index >= kBits) return false;
    *word = index / 32;
    *bit = tDWORD{1} << (index % 32);
    return true;
  }

  constexpr bool Test(tDWORD index) const noexcept {
    tDWORD word = 0;
    tDWORD bit = 0;
    return Locate(index, &word, &bit) && (words[word] & bit) != 0;
  }
  constexpr void Set(tDWORD index, bool on) noexcept {
    tDWORD word = 0;
    tDWORD bit = 0;
    if (!Locate(index, &word, &bit)) return;
    if (on) {
      words[word] |= bit;
    } else {
      words[word] &= ~bit;
    }
  }

  friend constexpr bool operator==(const cFieldMask&, const cFieldMask&) = default;

  tDWORD words[4] = {};
};

static_assert(sizeof(cFieldMask) == 4 * sizeof(tDWORD));

// The named field's bit of the object's class in the set; false or nothing done when the name has
// no index.
bool IsFieldInMask(const cSerializable& object, const cFieldMask& set, const char* name) noexcept;
void SetFieldInMask(const cSerializable& object, cFieldMask& set, const char* name, bool on) noexcept;
