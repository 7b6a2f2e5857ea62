/*
 * Checks the base behaviour of serializable classes and the lookups built on their descriptors:
 * Reset, GetDescriptor, FieldIndex, field masks and the time conversions. The fixture loads the
 * root and registers the test descriptors; a test that needs the second source of descriptors
 * calls SetLocator, which puts a stub service locator behind the root. A lookup asks the root
 * first and then the stub's provider, which knows a single id. The stubs count references, so the
 * tests can see that each one taken is given back.
 */
#include <product/common/date_time.h>
#include <product/common/field_mask.h>
#include <product/common/serializable.h>

#include <component/uvo/system/metainfo.h>

#include "root_fixture.h"
#include "ser_test_classes.h"
#include "support/stack_object.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace product::test {
namespace {

// The uvo metainfo provider behind the root: knows kFrameworkId only.
struct TestMetaInfoProvider final : uvo::test::StackObject<uvo::IMetaInfoProvider> {
  // The out-parameter is written in both cases, so an unknown id leaves null there and not an old
  // value.
  uvo::result_t GetMetaInfo(std::uint32_t serId, const uvo::SerObjDescriptor** descriptor) override {
    *descriptor = serId == kFrameworkId ? &FrameworkDescriptor() : nullptr;
    return *descriptor != nullptr ? uvo::sOk : uvo::eNotFound;
  }
  uvo::result_t AddMetaInfo(const uvo::SerObjDescriptor*) override { return uvo::eNotImplemented; }
  uvo::result_t AddMetaInfoWithId(std::uint32_t, const uvo::SerObjDescriptor*) override { return uvo::eNotImplemented; }
};

struct TestLocator final : uvo::test::StackObject<uvo::IServiceLocator> {
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t, void** out) override {
    *out = nullptr;
    if (iid != uvo::IMetaInfoProvider::Iid) return uvo::eNoInterface;
    // The caller receives a reference of its own; tests check that the count is back at 1 after a
    // lookup.
    provider.AddRef();
    *out = static_cast<uvo::IMetaInfoProvider*>(&provider);
    return uvo::sOk;
  }
  TestMetaInfoProvider provider;
};

class SerializableTest : public RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(RegisterTestDescriptors(), quindle::kOk);
  }
  void TearDown() override {
    // The locator is a member of the fixture, so the root must let go of it while both still
    // exist, before the base class tears down.
    if (locatorSet_) g_QuindleRoot->SetPropPtr(quindle::kPropServiceLocator, nullptr);
    RootFixture::TearDown();
  }

  void SetLocator() {
    ASSERT_EQ(g_QuindleRoot->SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator_)),
              quindle::kOk);
    // Reached only when the property was set, because a failed ASSERT returns first; TearDown then
    // has nothing to undo.
    locatorSet_ = true;
  }

  TestLocator locator_;
  bool locatorSet_ = false;
};

TEST(SerializableBase, SlotsAnswerAsTheBareBase) {
  cSerializable bare;
  EXPECT_EQ(bare.references, 1u);
  EXPECT_EQ(bare.GetSerId(), quindle::kAnyClass);
  EXPECT_TRUE(bare.IsBasedOn(quindle::kAnyClass));
  EXPECT_FALSE(bare.IsBasedOn(0x600));
  cSerializable other;
  // Even two bare objects cannot be assigned to each other: the base has no fields it would know
  // how to copy.
  EXPECT_EQ(bare.Assign(&other, false, false), kErrBadType);
  EXPECT_EQ(bare.CopyTo(&other, false), kErrBadType);
  EXPECT_EQ(bare.GetSize(), sizeof(cSerializable));
  // No root, so no descriptor: nothing to rebuild.
  EXPECT_EQ(bare.Reset(), quindle::kOk);
  // The reference word is not copied.
  bare.references = 4;
  const cSerializable copy(bare);
  EXPECT_EQ(copy.references, 1u);
}

TEST_F(SerializableTest, ResetRebuildsDefaultsAndKeepsTheReferenceWord) {
  TestDerived object;
  object.number = 90;
  object.extra = 91;
  object.references = 3;
  // Every field returns to its initial value, those of the base part included: 90 becomes 5 and 91
  // becomes 11. The count of 3 has to survive, since it belongs to whoever holds the object and
  // not to its contents.
  EXPECT_EQ(object.Reset(), quindle::kOk);
  EXPECT_EQ(object.number, 5u);
  EXPECT_EQ(object.code, 7u);
  EXPECT_EQ(object.extra, 11u);
  EXPECT_EQ(object.references, 3u);
  EXPECT_EQ(object.GetSerId(), kDerivedId);
}

TEST_F(SerializableTest, ResetWithoutDescriptorAnswersZeroAndChangesNothing) {
  TestUndescribed object;
  object.value = 40;
  object.references = 2;
  // The result is the same as for a real reset, so it does not tell whether anything was rebuilt;
  // value stays 40 and does not return to 4.
  EXPECT_EQ(object.Reset(), quindle::kOk);
  EXPECT_EQ(object.value, 40u);
  EXPECT_EQ(object.references, 2u);
}

TEST_F(SerializableTest, DescriptorComesFromTheRootFirst) {
  SetLocator();
  EXPECT_EQ(GetDescriptor(kPlainId), &PlainDescriptor());
  EXPECT_EQ(GetDescriptor(kUndescribedId), nullptr);
  // Asked for an id the root lacks, and given back.
  EXPECT_EQ(locator_.provider.RefCount(), 1);
}

TEST_F(SerializableTest, FrameworkProviderAnswersAnIdTheRootLacks) {
  // Before the locator is set the root is the only source, and it does not know this id.
  EXPECT_EQ(GetDescriptor(kFrameworkId), nullptr);
  SetLocator();
  const cSerDescriptor* const descriptor = GetDescriptor(kFrameworkId);
  ASSERT_NE(descriptor, nullptr);
  // The framework's own record is handed out under the other type, not a converted copy, so the
  // addresses match. The casts are needed because the two pointer types are unrelated.
  EXPECT_EQ(static_cast<const void*>(descriptor), static_cast<const void*>(&FrameworkDescriptor()));
  EXPECT_EQ(descriptor->serId, kFrameworkId);
  EXPECT_EQ(descriptor->size, sizeof(TestFramework));
  EXPECT_EQ(locator_.provider.RefCount(), 1);
  EXPECT_EQ(locator_.RefCount(), 1);

  // Its implementation serves Reset; its records are the framework's, so no field has an index.
  TestFramework object;
  object.value = 1;
  object.references = 5;
  EXPECT_EQ(object.Reset(), quindle::kOk);
  EXPECT_EQ(object.value, 21u);
  EXPECT_EQ(object.references, 5u);
  EXPECT_EQ(FieldIndex(kFrameworkId, "value"), kNoFieldIndex);
}

TEST_F(SerializableTest, FieldIndexCountsDepthFirstWithoutUncountedFields) {
  struct Case {
    tDWORD serId;
    const char* name;
    tDWORD index;
  };
  const Case cases[] = {
      {kPlainId, "number", 0},
      {kPlainId, "code", 1},
      {kDerivedId, "number", 0},
      {kDerivedId, "code", 1},
      // Marked 0x800: no index; the next field takes the one it would have had.
      {kDerivedId, "hidden", kNoFieldIndex},
      {kDerivedId, "extra", 2},
      {kDerivedId, "Extra", kNoFieldIndex},
      {kDerivedId, "missing", kNoFieldIndex},
      {kDerivedId, nullptr, kNoFieldIndex},
      {kUndescribedId, "number", kNoFieldIndex},
      {kWideId, "f130", 130},
  };
  for (const Case& c : cases) {
    // Streaming a null character pointer is undefined, so the case without a name prints a
    // replacement.
    EXPECT_EQ(FieldIndex(c.serId, c.name), c.index) << std::hex << c.serId << " " << (c.name ? c.name : "(null)");
  }
  const cSerDescField* const derivedFields = DerivedDescriptor().fields;
  // Record 2 of the derived table is "extra". That its index is also 2 is a coincidence: the base
  // record ahead of it stands for two fields and "hidden" for none.
  EXPECT_EQ(FieldIndex(kDerivedId, &derivedFields[2]), 2u);
  // A record from the base's table is found through the derived class, but not the other way
  // round, as the next line shows.
  EXPECT_EQ(FieldIndex(kDerivedId, &PlainDescriptor().fields[1]), 1u);
  EXPECT_EQ(FieldIndex(kPlainId, &derivedFields[2]), kNoFieldIndex);
  const TestDerived object;
  EXPECT_EQ(FieldIndex(object, "extra"), 2u);
}

TEST(FieldMask, BitsOfIndexes) {
  struct Case {
    tDWORD index;
    bool located;
    tDWORD word;
    tDWORD bit;
  };
  // The word is the index divided by 32 and the bit is the remainder: 69 is 2 * 32 + 5, so word 2
  // and bit 0x20.
  const Case cases[] = {
      {0, true, 0, 0x1},
      {31, true, 0, 0x80000000u},
      {32, true, 1, 0x1},
      {69, true, 2, 0x20},
      {127, true, 3, 0x80000000u},
      // No bit at and above 128: index 130 must not lock field 2.
      {128, false, 0, 0},
      {130, false, 0, 0},
      {0xFFFFFFFEu, false, 0, 0},
      {0xFFFFFFFFu, false, 0, 0},
  };
  for (const Case& c : cases) {
    tDWORD word = 0;
    tDWORD bit = 0;
    EXPECT_EQ(cFieldMask::Locate(c.index, &word, &bit), c.located) << c.index;
    cFieldMask set;
    set.Set(c.index, true);
    cFieldMask expected;
    if (c.located) {
      EXPECT_EQ(word, c.word) << c.index;
      EXPECT_EQ(bit, c.bit) << c.index;
      expected.words[c.word] = c.bit;
    }
    // Comparing the whole mask also catches a stray bit in another word; for an index without a
    // bit, the mask must stay empty.
    EXPECT_EQ(set, expected) << c.index;
    EXPECT_EQ(set.Test(c.index), c.located) << c.index;
    set.Set(c.index, false);
    EXPECT_EQ(set, cFieldMask{}) << c.index;
  }
  // With every bit set, a false answer can only come from the range check and not from a clear
  // bit.
  cFieldMask full;
  for (tDWORD& word : full.words) word = 0xFFFFFFFFu;
  EXPECT_FALSE(full.Test(130));
  EXPECT_FALSE(full.Test(0xFFFFFFFFu));
}

TEST_F(SerializableTest, NamedFieldsInMasks) {
  const TestWide object;
  cFieldMask set;
  SetFieldInMask(object, set, "f130", true);
  SetFieldInMask(object, set, "unknown", true);
  // "f130" does have an index, 130, but no bit in the mask, so it is ignored just like an unknown
  // name.
  EXPECT_EQ(set, cFieldMask{});
  SetFieldInMask(object, set, "f2", true);
  SetFieldInMask(object, set, "f33", true);
  EXPECT_EQ(set.words[0], 0x4u);
  // Field 33 is 32 + 1, so it is bit 1 of the second word.
  EXPECT_EQ(set.words[1], 0x2u);
  EXPECT_TRUE(IsFieldInMask(object, set, "f2"));
  EXPECT_FALSE(IsFieldInMask(object, set, "f130"));
  EXPECT_FALSE(IsFieldInMask(object, set, "unknown"));
  SetFieldInMask(object, set, "f2", false);
  EXPECT_FALSE(IsFieldInMask(object, set, "f2"));
  EXPECT_TRUE(IsFieldInMask(object, set, "f33"));

  const TestDerived derived;
  cFieldMask all;
  for (tDWORD& word : all.words) word = 0xFFFFFFFFu;
  // A field without an index is reported as absent even from a full mask.
  EXPECT_FALSE(IsFieldInMask(derived, all, "hidden"));
  EXPECT_TRUE(IsFieldInMask(derived, all, "extra"));
}

TEST(DateTime, Conversions) {
  constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
  constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;
  EXPECT_EQ(ConvertUnixTimeToDateTime(0), 6213559680000000000ull);
  // One second is 100,000,000 units, so a unit is 10 nanoseconds.
  EXPECT_EQ(ConvertUnixTimeToDateTime(1), 6213559680000000000ull + 100000000ull);
  // Zero and all ones pass through unchanged as special values. Any other file time is moved to
  // the earlier starting point and multiplied by 10, because it counts in units of 100
  // nanoseconds.
  EXPECT_EQ(ConvertFileTimeToDateTime(0), 0u);
  EXPECT_EQ(ConvertFileTimeToDateTime(kAllOnes), kAllOnes);
  EXPECT_EQ(ConvertFileTimeToDateTime(1), (504911232000000000ull + 1) * 10);
  EXPECT_EQ(ConvertFileTimeToDateTime(kFileTimeOf1970), ConvertUnixTimeToDateTime(0));
  EXPECT_EQ(ConvertFileTimeToUnixTime(kFileTimeOf1970), 0u);
  // One day plus 0.9999999 seconds: the fraction is cut off, not rounded up.
  EXPECT_EQ(ConvertFileTimeToUnixTime(kFileTimeOf1970 + 86400ull * 10000000ull + 9999999ull), 86400u);
}

}  // namespace
}  // namespace product::test
