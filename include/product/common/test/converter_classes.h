// Settings classes for the converter's tests, its fuzz target and its benchmark: each kind of field
// the converter carries, policy masks, a class that is based on another, and classes that claim
// the ids the converter filters by.
#pragma once

#include <product/common/settings_catalogue.h>
#include <product/common/ser_obj.h>
#include <product/common/vector.h>
#include <product/common/wstring.h>

#include <component/uvo/types/basic_string.h>

#include <array>
#include <cstdint>

namespace product::test::conv {

inline constexpr tDWORD kLeafId = 0x7E5C0100;
inline constexpr tDWORD kLeafExId = 0x7E5C0200;
inline constexpr tDWORD kStrangerId = 0x7E5C0300;
inline constexpr tDWORD kEmptyId = 0x7E5C0400;
inline constexpr tDWORD kRecordId = 0x7E5C0500;
inline constexpr tDWORD kOddId = 0x7E5C0600;
inline constexpr tDWORD kFilteredId = 0x7E5C0700;
inline constexpr tDWORD kBigId = 0x7E5C0800;
inline constexpr tDWORD kBigListId = 0x7E5C0900;
inline constexpr tDWORD kKidListId = 0x7E5C0A00;
// Registered only by the keyless fixture, in place of the extended profile.
inline constexpr tDWORD kKeylessId = 0x160E00;

// The slots of a test class from its kSerId over a base.
template <class Self, class Base = cSerializable>
struct Slots : Base {
  tDWORD GetSerId() const override { return Self::kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == Self::kSerId || Base::IsBasedOn(serId); }
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    if (source == nullptr || !source->IsBasedOn(Self::kSerId)) {
      return static_cast<tERROR>(strict ? 0x800000C0u : 0x8000005Du);
    }
    if (!checkOnly) static_cast<Self&>(*this) = static_cast<const Self&>(*source);
    return quindle::kOk;
  }
  tERROR CopyTo(cSerializable* destination, bool strict) const override {
    return destination != nullptr ? destination->Assign(this, strict, false) : quindle::kErrInvalidArgument;
  }
  tDWORD GetSize() const override { return sizeof(Self); }
};

// A policy object: a bool byte "on" and a number "count".
struct TestLeaf : Slots<TestLeaf, cPolicySettings> {
  static constexpr tDWORD kSerId = kLeafId;
  std::uint8_t on = 0;
  tDWORD count = 0;
};

// Based on TestLeaf: "extra" after its part.
struct TestLeafEx : Slots<TestLeafEx, TestLeaf> {
  static constexpr tDWORD kSerId = kLeafExId;
  tDWORD extra = 0;
};

// Not based on TestLeaf: "other".
struct TestStranger : Slots<TestStranger> {
  static constexpr tDWORD kSerId = kStrangerId;
  tDWORD other = 0;
};

struct TestEmpty : Slots<TestEmpty> {
  static constexpr tDWORD kSerId = kEmptyId;
};

using LeafCell = cSerObj<TestLeaf>;
template <class T>
using Vector = cVector<T, cCtrFactory<T>>;

// A policy object with a field of each kind.
struct TestRecord : Slots<TestRecord, cPolicySettings> {
  static constexpr tDWORD kSerId = kRecordId;
  std::uint8_t flag = 0;                   // "flag" (bool byte)
  tDWORD number = 0;                       // "number"
  std::uint8_t small = 0;                  // "small" (8-bit integer)
  cWString text;                           // "text"
  uvo::types::u16string_t wide;            // "wide"
  std::array<std::uint8_t, 4> block{};     // "block" (bytes of the record's size)
  TestLeaf leaf;                           // "leaf" (embedded)
  LeafCell child;                          // "child" (a TestLeaf behind a pointer)
  cSerObj<cSerializable> any;              // "any" (any class behind a pointer)
  cVector<tDWORD> numbers;                 // "numbers"
  Vector<cWString> texts;                  // "texts"
  Vector<TestLeaf> leaves;                 // "leaves" (embedded elements)
  cVector<LeafCell> cells;                 // "cells" (pointer elements)
  cVector<std::uint8_t> bytes;             // "bytes" (stream vector)
};

// A field of type 0x01, which the converter does not carry.
struct TestOdd : Slots<TestOdd> {
  static constexpr tDWORD kSerId = kOddId;
  tDWORD odd = 0;
};

// Based on whichever id `basedOn` holds, with the fields the converter filters for those ids.
struct TestFiltered : Slots<TestFiltered> {
  static constexpr tDWORD kSerId = kFilteredId;
  bool IsBasedOn(tDWORD serId) const override { return serId == basedOn || Slots::IsBasedOn(serId); }
  tDWORD basedOn = 0;
  tDWORD AffinityMask = 0;
  tDWORD ScanObjects = 0;
  tDWORD Hash = 0;
  tDWORD kept = 0;
};

// 8 KiB elements, so that a count the container gives overflows the vector's 32-bit byte size.
struct TestBig : Slots<TestBig> {
  static constexpr tDWORD kSerId = kBigId;
  std::array<std::uint8_t, 8192> block{};
};
struct TestBigList : Slots<TestBigList> {
  static constexpr tDWORD kSerId = kBigListId;
  Vector<TestBig> bigs;
};

// Child profiles by pointer: with the catalogue registered they are extended profiles (keyed by
// their names), under the keyless fixture TestKeyless.
using ProfileCell = cSerObj<cSerializable, kKeylessId>;
struct TestKidList : Slots<TestKidList> {
  static constexpr tDWORD kSerId = kKidListId;
  cVector<ProfileCell> kids;
};
struct TestKeyless : Slots<TestKeyless> {
  static constexpr tDWORD kSerId = kKeylessId;
  tDWORD value = 0;
};

// Registers the classes (all but TestKeyless) with the module's root.
tERROR RegisterConverterClasses();
tERROR RegisterKeylessProfile();

}  // namespace product::test::conv
