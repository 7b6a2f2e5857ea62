/*
 * Builds the hand-written descriptors of the test classes and registers them with the root. Each
 * accessor keeps its field table and descriptor in function-local statics, so they are built on
 * the first call and every later call returns the same address, which tests compare against.
 * RegisterTestDescriptors hands six of them to g_QuindleRoot, which must be loaded by then.
 * FrameworkDescriptor is left out of that list, because it uses the uvo record types and is meant
 * to be answered by a metainfo provider.
 */
#include "ser_test_classes.h"

#include <quindle/type_ids.h>

#include <array>
#include <cstddef>
#include <string>

namespace product::test {
const cSerDescriptor& PlainDescriptor() {
  // The descriptor keeps only a pointer to this table, so the table has to be static too. No count
  // is passed along; the kEnd record closes the list.
  static const cSerDescField fields[] = {
      Field(quindle::kTypeUInt32, "number", 0, OffsetOf(&TestPlain::number), sizeof(tDWORD)),
      Field(quindle::kTypeUInt32, "code", 0, OffsetOf(&TestPlain::code), sizeof(tDWORD)),
      kEnd,
  };
  static const cSerDescriptor descriptor = Described<TestPlain>(kPlainId, "TestPlain", fields);
  return descriptor;
}

const cSerDescriptor& DerivedDescriptor() {
  // The base part is one record that names TestPlain by id at offset 0. Its fields are counted
  // first, so number is 0 and code is 1; hidden is not counted, and extra becomes 2.
  static const cSerDescField fields[] = {
      Field(kPlainId, nullptr, kBasePartFlags, 0, sizeof(TestPlain)),
      Field(quindle::kTypeUInt32, "hidden", quindle::kFieldNotCounted, OffsetOf(&TestDerived::hidden), sizeof(tDWORD)),
      Field(quindle::kTypeUInt32, "extra", 0, OffsetOf(&TestDerived::extra), sizeof(tDWORD)),
      kEnd,
  };
  static const cSerDescriptor descriptor = Described<TestDerived>(kDerivedId, "TestDerived", fields);
  return descriptor;
}

const cSerDescriptor& OtherDescriptor() {
  static const cSerDescField fields[] = {
      Field(quindle::kTypeUInt32, "value", 0, OffsetOf(&TestOther::value), sizeof(tDWORD)),
      kEnd,
  };
  static const cSerDescriptor descriptor = Described<TestOther>(kOtherId, "TestOther", fields);
  return descriptor;
}

const cSerDescriptor& WideDescriptor() {
  // The records below keep the c_str() pointers of these strings, so the finished array has to be
  // static and must be built before the fields.
  static const std::array<std::string, kWideFieldCount> names = [] {
    std::array<std::string, kWideFieldCount> made;
    for (tDWORD i = 0; i < kWideFieldCount; ++i) made[i] = "f" + std::to_string(i);
    return made;
  }();
  // One element more than there are fields, for the closing kEnd record.
  static const std::array<cSerDescField, kWideFieldCount + 1> fields = [] {
    std::array<cSerDescField, kWideFieldCount + 1> made{};
    for (tDWORD i = 0; i < kWideFieldCount; ++i) {
      // The fields are one byte each and lie side by side, so "f130" sits 130 bytes after the
      // start of the array.
      made[i] = Field(quindle::kTypeUInt8, names[i].c_str(), 0, OffsetOf(&TestWide::bytes) + i, 1);
    }
    made[kWideFieldCount] = kEnd;
    return made;
  }();
  static const cSerDescriptor descriptor = Described<TestWide>(kWideId, "TestWide", fields.data());
  return descriptor;
}

const cSerDescriptor& NamedDescriptor() {
  static const cSerDescField fields[] = {
      Field(quindle::kTypeUInt32, "number", 0, OffsetOf(&TestNamed::number), sizeof(tDWORD)),
      Field(quindle::kTypeWString, "name", 0, OffsetOf(&TestNamed::name), sizeof(cWString)),
      kEnd,
  };
  static const cSerDescriptor descriptor = Described<TestNamed>(kNamedId, "TestNamed", fields);
  return descriptor;
}

const cSerDescriptor& HolderDescriptor() {
  // The type id names the class of the element, while the size is what the member takes up inside
  // the holder: a whole TestDerived, one pointer, or the vector's own data.
  static const cSerDescField fields[] = {
      Field(kDerivedId, "embedded", 0, OffsetOf(&TestHolder::embedded), sizeof(TestDerived)),
      Field(kPlainId, "pointed", quindle::kFieldPointer, OffsetOf(&TestHolder::pointed), sizeof(TestPlain*)),
      Field(kPlainId, "list", quindle::kFieldVector, OffsetOf(&TestHolder::list), sizeof(QlVectorData)),
      Field(quindle::kTypeUInt32, "last", 0, OffsetOf(&TestHolder::last), sizeof(tDWORD)),
      kEnd,
  };
  static const cSerDescriptor descriptor = Described<TestHolder>(kHolderId, "TestHolder", fields);
  return descriptor;
}

tERROR RegisterTestDescriptors() {
  for (const cSerDescriptor* descriptor : {&PlainDescriptor(), &DerivedDescriptor(), &OtherDescriptor(),
                                           &WideDescriptor(), &NamedDescriptor(), &HolderDescriptor()}) {
    // A negative result counts as failure. The loop stops at the first one, and the descriptors
    // registered before it are not taken back.
    if (const tERROR registered = g_QuindleRoot->RegisterDescriptor(descriptor); registered < 0) return registered;
  }
  return quindle::kOk;
}

const uvo::SerObjDescriptor& FrameworkDescriptor() {
  static const uvo::SerFieldDescriptor fields[] = {
      {uvo::ser::kTypeUInt32, "value", 0, static_cast<std::uint32_t>(OffsetOf(&TestFramework::value)), 4, nullptr,
       nullptr, nullptr, 0},
      {0, nullptr, uvo::ser::kFlagsEnd, 0, 0, nullptr, nullptr, nullptr, 0},
  };
  // The records are in the uvo layout, but the implementation is the same template the other
  // descriptors use, which is what lets Reset work on a TestFramework.
  static const uvo::SerObjDescriptor descriptor = {kFrameworkId, "TestFramework",
                                                   static_cast<std::uint32_t>(sizeof(TestFramework)), fields,
                                                   QuindleSerObjDescriptorImpl<TestFramework>::Instance()};
  return descriptor;
}

}  // namespace product::test
