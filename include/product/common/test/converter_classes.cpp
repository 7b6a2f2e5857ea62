/*
 * Describes the test classes to the serialization root so that objects of them can be created by
 * id and their fields walked. Each builder function holds a static field table closed by kEnd and
 * hands it to DescriptorOf, which makes one descriptor per class. The tables repeat the layout of
 * the structs by hand, so a changed member needs its type, offset and size changed here as well. A
 * fixture registers the descriptors once its root exists and before it creates an object of these
 * classes.
 */
#include "converter_classes.h"

#include "ser_test_classes.h"

#include <gui_runtime/root_trace.h>
#include <quindle/type_ids.h>

namespace product::test::conv {
namespace {

constexpr tDWORD kVector = quindle::kFieldVector;
constexpr tDWORD kPointer = quindle::kFieldPointer;

// The static is one per T, so the name and table of the first call for a class stay in force. The
// tables passed in are static too and live as long as the descriptor.
template <class T>
const cSerDescriptor& DescriptorOf(const char* name, const cSerDescField* fields) {
  static const cSerDescriptor descriptor = Described<T>(T::kSerId, name, fields);
  return descriptor;
}

// The entry of a base part: no name, offset 0 and the size of the whole base class.
const cSerDescField kPolicyBase = Field(0x600, nullptr, kBasePartFlags, 0, sizeof(cPolicySettings));

const cSerDescriptor& Leaf() {
  static const cSerDescField fields[] = {
      kPolicyBase,
      Field(quindle::kTypeBoolByte, "on", 0, OffsetOf(&TestLeaf::on), 1),
      Field(quindle::kTypeUInt32, "count", 0, OffsetOf(&TestLeaf::count), 4),
      kEnd,
  };
  return DescriptorOf<TestLeaf>("TestLeaf", fields);
}

// The base entry names TestLeaf rather than the policy settings, which come in through TestLeaf's
// own table. "on" and "count" are therefore not listed again.
const cSerDescriptor& LeafEx() {
  static const cSerDescField fields[] = {
      Field(kLeafId, nullptr, kBasePartFlags, 0, sizeof(TestLeaf)),
      Field(quindle::kTypeUInt32, "extra", 0, OffsetOf(&TestLeafEx::extra), 4),
      kEnd,
  };
  return DescriptorOf<TestLeafEx>("TestLeafEx", fields);
}

const cSerDescriptor& Stranger() {
  static const cSerDescField fields[] = {
      Field(quindle::kTypeUInt32, "other", 0, OffsetOf(&TestStranger::other), 4),
      kEnd,
  };
  return DescriptorOf<TestStranger>("TestStranger", fields);
}

const cSerDescriptor& Empty() {
  static const cSerDescField fields[] = {kEnd};
  return DescriptorOf<TestEmpty>("TestEmpty", fields);
}

const cSerDescriptor& Record() {
  using R = TestRecord;
  // A vector field has the size of the vector's header whatever its elements are; the element type
  // is given by the field's id.
  constexpr std::size_t kVectorSize = sizeof(QlVectorData);
  static const cSerDescField fields[] = {
      kPolicyBase,
      Field(quindle::kTypeBoolByte, "flag", 0, OffsetOf(&R::flag), 1),
      Field(quindle::kTypeUInt32, "number", 0, OffsetOf(&R::number), 4),
      Field(quindle::kTypeUInt8, "small", 0, OffsetOf(&R::small), 1),
      Field(quindle::kTypeWString, "text", 0, OffsetOf(&R::text), sizeof(cWString)),
      Field(quindle::kTypeWideString, "wide", 0, OffsetOf(&R::wide), sizeof(R::wide)),
      Field(quindle::kTypeBinary, "block", 0, OffsetOf(&R::block), sizeof(R::block)),
      Field(kLeafId, "leaf", 0, OffsetOf(&R::leaf), sizeof(TestLeaf)),
      Field(kLeafId, "child", kPointer, OffsetOf(&R::child), sizeof(LeafCell)),
      Field(quindle::kAnyClass, "any", kPointer, OffsetOf(&R::any), sizeof(R::any)),
      Field(quindle::kTypeUInt32, "numbers", kVector, OffsetOf(&R::numbers), kVectorSize),
      Field(quindle::kTypeWString, "texts", kVector, OffsetOf(&R::texts), kVectorSize),
      Field(kLeafId, "leaves", kVector, OffsetOf(&R::leaves), kVectorSize),
      Field(kLeafId, "cells", kVector | kPointer, OffsetOf(&R::cells), kVectorSize),
      Field(quindle::kTypeUInt8, "bytes", kVector | quindle::kFieldStreamVector, OffsetOf(&R::bytes), kVectorSize),
      kEnd,
  };
  return DescriptorOf<TestRecord>("TestRecord", fields);
}

// The type is a bare 0x01 so that a write meets a type it has to refuse; the size still matches
// the 4-byte member.
const cSerDescriptor& Odd() {
  static const cSerDescField fields[] = {
      Field(0x01, "odd", 0, OffsetOf(&TestOdd::odd), 4),
      kEnd,
  };
  return DescriptorOf<TestOdd>("TestOdd", fields);
}

// basedOn is left out of the table, so it does not travel with the object and a test sets it on
// each copy.
const cSerDescriptor& Filtered() {
  using F = TestFiltered;
  static const cSerDescField fields[] = {
      Field(quindle::kTypeUInt32, "AffinityMask", 0, OffsetOf(&F::AffinityMask), 4),
      Field(quindle::kTypeUInt32, "ScanObjects", 0, OffsetOf(&F::ScanObjects), 4),
      Field(quindle::kTypeUInt32, "Hash", 0, OffsetOf(&F::Hash), 4),
      Field(quindle::kTypeUInt32, "kept", 0, OffsetOf(&F::kept), 4),
      kEnd,
  };
  return DescriptorOf<TestFiltered>("TestFiltered", fields);
}

const cSerDescriptor& Big() {
  static const cSerDescField fields[] = {
      Field(quindle::kTypeBinary, "block", 0, OffsetOf(&TestBig::block), sizeof(TestBig::block)),
      kEnd,
  };
  return DescriptorOf<TestBig>("TestBig", fields);
}

const cSerDescriptor& BigList() {
  static const cSerDescField fields[] = {
      Field(kBigId, "bigs", kVector, OffsetOf(&TestBigList::bigs), sizeof(QlVectorData)),
      kEnd,
  };
  return DescriptorOf<TestBigList>("TestBigList", fields);
}

// The elements carry kKeylessId, so the class registered under that id decides what a child is.
const cSerDescriptor& KidList() {
  static const cSerDescField fields[] = {
      Field(kKeylessId, "kids", kVector | kPointer, OffsetOf(&TestKidList::kids), sizeof(QlVectorData)),
      kEnd,
  };
  return DescriptorOf<TestKidList>("TestKidList", fields);
}

const cSerDescriptor& Keyless() {
  static const cSerDescField fields[] = {
      Field(quindle::kTypeUInt32, "value", 0, OffsetOf(&TestKeyless::value), 4),
      kEnd,
  };
  return DescriptorOf<TestKeyless>("TestKeyless", fields);
}

}  // namespace

// Stops at the first negative result and returns it; descriptors registered before it stay
// registered.
tERROR RegisterConverterClasses() {
  for (const cSerDescriptor* descriptor : {&Leaf(), &LeafEx(), &Stranger(), &Empty(), &Record(), &Odd(), &Filtered(),
                                           &Big(), &BigList(), &KidList()}) {
    if (const tERROR registered = g_QuindleRoot->RegisterDescriptor(descriptor); registered < 0) return registered;
  }
  return quindle::kOk;
}

// Kept apart from the list above because TestKeyless has the id of the extended profile.
tERROR RegisterKeylessProfile() {
  return g_QuindleRoot->RegisterDescriptor(&Keyless());
}

}  // namespace product::test::conv
