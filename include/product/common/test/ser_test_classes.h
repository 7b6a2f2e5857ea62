// Small settings classes for the serializable tests, with descriptors of their own that a test
// registers with the loaded root.
#pragma once

#include <product/common/serializable.h>
#include <product/common/vector.h>
#include <product/common/wstring.h>

#include <component/uvo/serialization/descriptor.h>
#include <quindle/type_ids.h>

#include <cstddef>

namespace product::test {

// Building hand-written descriptors of test classes.
inline constexpr tDWORD kBasePartFlags = quindle::kFieldBasePart | 0x40000;

// The offset of a member of a polymorphic class (offsetof is not defined for them).
template <class T, class M>
std::size_t OffsetOf(M T::*member) {
  static const T probe;
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                                  reinterpret_cast<const char*>(&probe));
}

constexpr cSerDescField Field(tDWORD type, const char* name, tDWORD flags, std::size_t offset, std::size_t size) {
  return {type, name, flags, static_cast<tDWORD>(offset), static_cast<tDWORD>(size), nullptr, nullptr, nullptr, 0};
}
inline constexpr cSerDescField kEnd = {0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0};

template <class T>
cSerDescriptor Described(tDWORD serId, const char* name, const cSerDescField* fields) {
  return {serId, name, static_cast<tDWORD>(sizeof(T)), fields, QuindleSerObjDescriptorImpl<T>::Instance()};
}

inline constexpr tDWORD kPlainId = 0x7E5B0100;
inline constexpr tDWORD kDerivedId = 0x7E5B0200;
inline constexpr tDWORD kOtherId = 0x7E5B0300;
// A class whose descriptor only the uvo metainfo knows.
inline constexpr tDWORD kFrameworkId = 0x7E5B0400;
// A class without any descriptor.
inline constexpr tDWORD kUndescribedId = 0x7E5B0500;
// 131 one-byte fields "f0" to "f130".
inline constexpr tDWORD kWideId = 0x7E5B0600;
inline constexpr tDWORD kWideFieldCount = 131;
// A number and a text.
inline constexpr tDWORD kNamedId = 0x7E5B0700;
// Structures inside a structure: embedded, behind a pointer, in a vector.
inline constexpr tDWORD kHolderId = 0x7E5B0800;

using quindle::kErrBadType;
inline constexpr tERROR kErrBadTypeStrict = static_cast<tERROR>(0x800000C0u);

// The typed assignment of a settings class: a source based on the class is copied (the shared
// part, for a source of a derived class).
template <class Self>
tERROR TypedAssign(Self& self, const cSerializable* source, bool strict, bool checkOnly) {
  if (source == nullptr || !source->IsBasedOn(Self::kSerId)) return strict ? kErrBadTypeStrict : kErrBadType;
  if (!checkOnly) self = static_cast<const Self&>(*source);
  return quindle::kOk;
}

struct TestPlain : cSerializable {
  static constexpr tDWORD kSerId = kPlainId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    return TypedAssign(*this, source, strict, checkOnly);
  }
  tDWORD GetSize() const override { return sizeof(*this); }

  tDWORD number = 5;
  tDWORD code = 7;
};

// Base part TestPlain, then a field not counted in the indexes, then one that is.
struct TestDerived : TestPlain {
  static constexpr tDWORD kSerId = kDerivedId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || TestPlain::IsBasedOn(serId); }
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    return TypedAssign(*this, source, strict, checkOnly);
  }
  tDWORD GetSize() const override { return sizeof(*this); }

  tDWORD hidden = 0;
  tDWORD extra = 11;
};

struct TestOther : cSerializable {
  static constexpr tDWORD kSerId = kOtherId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    return TypedAssign(*this, source, strict, checkOnly);
  }

  tDWORD value = 3;
};

struct TestFramework : cSerializable {
  static constexpr tDWORD kSerId = kFrameworkId;
  tDWORD GetSerId() const override { return kSerId; }

  tDWORD value = 21;
};

struct TestUndescribed : cSerializable {
  tDWORD GetSerId() const override { return kUndescribedId; }

  tDWORD value = 4;
};

struct TestWide : cSerializable {
  tDWORD GetSerId() const override { return kWideId; }

  unsigned char bytes[kWideFieldCount] = {};
};

struct TestNamed : cSerializable {
  static constexpr tDWORD kSerId = kNamedId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    return TypedAssign(*this, source, strict, checkOnly);
  }

  tDWORD number = 1;
  cWString name;
};

// An embedded TestDerived, a TestPlain behind a pointer that it does not own, a vector of
// TestPlain and a number.
struct TestHolder : cSerializable {
  static constexpr tDWORD kSerId = kHolderId;
  tDWORD GetSerId() const override { return kSerId; }

  TestDerived embedded;
  TestPlain* pointed = nullptr;
  cVector<TestPlain, cCtrFactory<TestPlain>> list;
  tDWORD last = 9;
};

// The descriptors the root gets: TestPlain, TestDerived, TestOther, TestWide, TestNamed,
// TestHolder.
const cSerDescriptor& PlainDescriptor();
const cSerDescriptor& DerivedDescriptor();
const cSerDescriptor& OtherDescriptor();
const cSerDescriptor& WideDescriptor();
const cSerDescriptor& NamedDescriptor();
const cSerDescriptor& HolderDescriptor();
// Registers them with the module's root.
tERROR RegisterTestDescriptors();
// What the uvo metainfo provider answers for kFrameworkId.
const uvo::SerObjDescriptor& FrameworkDescriptor();

}  // namespace product::test
