/*
 * Pins down which slot of the virtual table each interface method uses. A RawObject stands in for
 * the real object, and calls made through the interface leave their slot and object in the shared
 * SlotCalls list, which SlotsReached checks and empties. The last test uses a real container and
 * follows its reference count down to zero.
 */
#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include "raw_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mostrel::test {
namespace {

// Interfaces as a console or plug-in declares them on the library's two bases.
class QueriedObject : public QNSTD::QNBaseQI {
 public:
  // The order of declaration fixes the slots: after the three of the base come 3 for this method
  // and 4 for the next.
  virtual void Operation(std::int32_t argument) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  // Not virtual, so it takes no slot, and protected, so the object cannot be deleted through this
  // interface.
  ~QueriedObject() = default;
};

class CountedObject : public QNSTD::QNBase {
 public:
  // The base has no query method, so this follows AddRef and Release directly, in slot 2.
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  virtual std::int32_t Operation() = 0;

 protected:
  ~CountedObject() = default;
};

class ObjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override { SlotCalls().clear(); }

  // The slots reached so far, each checked to be called on `self`.
  static std::vector<std::size_t> SlotsReached(const void* self) {
    std::vector<std::size_t> slots;
    for (const SlotCall& call : SlotCalls()) {
      // A call through the interface must arrive with the object's own address, not a shifted one.
      EXPECT_EQ(call.self, self) << "slot " << call.slot;
      slots.push_back(call.slot);
    }
    // Emptied so that one test can check a second object afterwards.
    SlotCalls().clear();
    return slots;
  }
};

TEST_F(ObjectModelTest, QueriedInterfaceHasQueryInSlotTwoAndItsDestructorLast) {
  RawObject<5> raw;
  QueriedObject* object = raw.As<QueriedObject>();
  object->AddRef();
  object->Release();
  void* out = nullptr;
  EXPECT_FALSE(object->QueryInterface("QNSTD::QNBaseQI", &out));
  object->Operation(7);
  object->DeletingDestructor(QNSTD::kDeleteFree);
  EXPECT_EQ(SlotsReached(&raw), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST_F(ObjectModelTest, CountedInterfaceHasItsDestructorInSlotTwo) {
  RawObject<4> raw;
  CountedObject* object = raw.As<CountedObject>();
  object->AddRef();
  object->Release();
  object->DeletingDestructor(0);
  EXPECT_EQ(object->Operation(), 0);
  EXPECT_EQ(SlotsReached(&raw), (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST_F(ObjectModelTest, ErrorGettersInTheirSlots) {
  RawObject<10> raw;
  QNERR::Error* error = raw.As<QNERR::Error>();
  error->AddRef();
  error->Release();
  error->DeletingDestructor(QNSTD::kDeleteFree);
  error->GetModuleName();
  error->GetId();
  error->GetSubCode();
  error->GetFileName();
  error->GetLine();
  error->GetMsg();
  error->GetParam();
  EXPECT_EQ(SlotsReached(&raw), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(ObjectModelTest, ContainerAndValuesHaveTheirDestructorInSlotTwo) {
  // Thirteen slots, 0 to 12. The calls below touch the first ones after the counting pair and the
  // very last, so a method added or removed in between would shift CopyAll.
  RawObject<13> params_raw;
  QNPAR::Params* params = params_raw.As<QNPAR::Params>();
  params->DeletingDestructor(QNSTD::kDeleteFree);
  params->AddValue(u"a", nullptr);
  params->CopyAll(nullptr);
  EXPECT_EQ(SlotsReached(&params_raw), (std::vector<std::size_t>{2, 3, 12}));

  RawObject<7> value_raw;
  QNPAR::IntValue* value = value_raw.As<QNPAR::IntValue>();
  value->DeletingDestructor(QNSTD::kDeleteFree);
  value->GetType();
  value->GetValue();
  // GetValue comes after slots 4 and 5, which this test does not call.
  EXPECT_EQ(SlotsReached(&value_raw), (std::vector<std::size_t>{2, 3, 6}));
}

TEST_F(ObjectModelTest, LibraryObjectsDestroyThemselvesAtTheLastRelease) {
  // A raw pointer, so that no Ref changes the counts being checked: 1 on creation, then 2, 1 and
  // 0. The object must not be touched after that.
  QNPAR::Params* params = nullptr;
  QNPAR_CreateParams(&params);
  EXPECT_EQ(params->AddRef(), 2u);
  EXPECT_EQ(params->Release(), 1u);
  EXPECT_EQ(params->Release(), 0u);  // the sanitizer reports a leak or a wrong free here
}

}  // namespace
}  // namespace mostrel::test
