// The root's serializable services over test classes of every kind of field: descriptors,
// creation and references, copies, comparison, and the serialized form with its damage.
#include <quindle/core.h>
#include <quindle/exports.h>
#include <quindle/file_storage.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "serializable_classes.h"

#include <pal/test_hooks.h>
#include <component/uvo/text/digits.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace quindle;
using namespace qltest;

const QlTestHooks& Hooks() {
  return *QuindleTestHooks();
}

// Gives each test a newly loaded root and checks at the end that its heap is empty. An object
// listed in `objects_` is destroyed by TearDown; one that is not must be destroyed by the test or
// given to an owner, or the block count fails.
class QuindleSerializables : public ::testing::Test {
 protected:
  void SetUp() override {
    Hooks().Reset();
    StageCalls().clear();
    ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
    // Has to precede the first object with text, since SetText throws while no root is set.
    SetRoot(root_);
    ASSERT_EQ(RegisterTestDescriptors(*root_), kOk);
  }
  void TearDown() override {
    // The order matters: objects are destroyed while the root still lives, blocks are counted
    // before the unload, and the classes let go of the root last. EXPECT rather than ASSERT lets
    // the later steps run after a failure.
    for (cSerializable* object : objects_) EXPECT_EQ(root_->DestroySerializable(object), kOk);
    EXPECT_EQ(Hooks().LiveBlocks(nullptr), 0u);
    EXPECT_EQ(QuindleUnload(root_), kOk);
    SetRoot(nullptr);
    Hooks().Reset();
  }

  template <class T>
  T& Create(tDWORD serId) {
    cSerializable* object = nullptr;
    EXPECT_EQ(root_->CreateSerializable(serId, &object), kOk);
    // The fixture owns the object from here, so a test uses the reference without destroying it.
    objects_.push_back(object);
    return *static_cast<T*>(object);
  }

  // A leaf the root made, for the record's pointers.
  TestLeaf* NewLeaf(tDWORD serId, tDWORD number, std::u16string_view name) {
    // Not entered in `objects_`: the caller puts the leaf into a record, which then owns it, or
    // lists it itself.
    cSerializable* object = nullptr;
    EXPECT_EQ(root_->CreateSerializable(serId, &object), kOk);
    auto* leaf = static_cast<TestLeaf*>(object);
    leaf->number = number;
    SetText(leaf->name, name);
    return leaf;
  }

  // A record with every kind of field filled.
  TestRecord& Filled() {
    // Each call builds a separate record with the same values, so a test can compare a loaded
    // object with a second call's result.
    TestRecord& record = Create<TestRecord>(kRecordId);
    record.code = 0x1234;
    SetText(record.text, u"text \u00e9");
    record.wide = u"wide";
    record.narrow = "narrow";
    for (int i = 0; i < 3; ++i) record.bytes.push_back(0xAB);
    record.leaf.number = 11;
    record.leaf.stamp = 0x0102030405060708ull;
    SetText(record.leaf.name, u"embedded");
    // A derived leaf behind a TestLeaf pointer: copies, comparison and the form have to follow the
    // object's real class to keep `extra`.
    auto* derived = static_cast<TestDerivedLeaf*>(NewLeaf(kDerivedLeafId, 12, u"owned"));
    derived->extra = 99;
    record.owned = derived;
    record.AddNumber(1);
    record.AddNumber(0xFFFFFFFF);
    record.AddName(u"first");
    // An empty string as an element, beside a filled one.
    record.AddName(u"");
    // A local leaf will do here because AddLeaf copies it; its own name is freed when this
    // function returns.
    TestLeaf element;
    element.number = 21;
    record.AddLeaf(element);
    element.number = 22;
    SetText(element.name, u"second");
    record.AddLeaf(element);
    record.AddPointer(NewLeaf(kLeafId, 31, u"pointed"));
    // The null element has to survive copying and restoring, with its place in the vector.
    record.AddPointer(nullptr);
    return record;
  }

  std::vector<std::uint8_t> FormOf(const cSerializable& object) {
    // The first call has no buffer and asks for the size, the second fills a vector of that size.
    std::size_t size = 0;
    EXPECT_EQ(Hooks().SerializedForm(&object, nullptr, 0, &size), kOk);
    std::vector<std::uint8_t> form(size);
    EXPECT_EQ(Hooks().SerializedForm(&object, form.data(), form.size(), &size), kOk);
    return form;
  }

  // With the default id the whole objects are compared; a base class's id limits the comparison to
  // that part.
  tERROR Compare(const cSerializable& a, const cSerializable& b, tDWORD serId = kAnyClass) {
    return root_->CompareSerializables(&a, &b, serId, 0);
  }

  IQuindleRoot* root_ = nullptr;
  std::vector<cSerializable*> objects_;
};

TEST_F(QuindleSerializables, DescriptorsByIdAndTypeSizes) {
  const cSerDescriptor* descriptor = nullptr;
  ASSERT_EQ(root_->FindDescriptor(&descriptor, kRecordId, nullptr), kOk);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->serId, kRecordId);
  // The same id a second time is refused, even with the very descriptor that is registered.
  EXPECT_EQ(root_->RegisterDescriptor(descriptor), kErrAlreadyExists);
  EXPECT_EQ(root_->FindDescriptor(&descriptor, 0x12345678, nullptr), kErrNotFound);
  // A failed lookup clears the cell, which still held the record's descriptor from the first one.
  EXPECT_EQ(descriptor, nullptr);
  EXPECT_EQ(root_->RegisterDescriptor(nullptr), kErrInvalidArgument);

  QlFunction cell = nullptr;
  // The size function is reached through the export table, as a cell that is cast to its real
  // signature.
  ASSERT_EQ(root_->ResolveExport(&cell, kExportKindCore, kExportTypeSize, 0), kOk);
  const auto size = reinterpret_cast<QlTypeSizeFunction>(cell);
  EXPECT_EQ(size(kRecordId, 0), sizeof(TestRecord));
  EXPECT_EQ(size(kLeafId, 0), sizeof(TestLeaf));
  // An unknown class has size 0, as this function has no error code to return.
  EXPECT_EQ(size(0x12345678, 0), 0u);
}

TEST_F(QuindleSerializables, CreatedObjectsCountReferences) {
  cSerializable* object = nullptr;
  ASSERT_EQ(root_->CreateSerializable(kRecordId, &object), kOk);
  auto* record = static_cast<TestRecord*>(object);
  // The count runs 1, 2 after AddRef, 1 after the first destroy, and the second destroy frees the
  // object.
  EXPECT_EQ(record->references, 1u);
  EXPECT_EQ(record->code, 5);
  EXPECT_EQ(record->leaf.number, 7u);
  EXPECT_EQ(root_->AddRefSerializable(object), kOk);
  EXPECT_EQ(record->references, 2u);
  EXPECT_EQ(root_->DestroySerializable(object), kOk);
  // A record with default fields owns nothing on the heap, so its own block is the one left.
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), 1u);
  EXPECT_EQ(root_->DestroySerializable(object), kOk);
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), 0u);

  // Objects the root did not make are refused and left alone.
  TestLeaf local;
  EXPECT_EQ(root_->AddRefSerializable(&local), kErrInvalidArgument);
  EXPECT_EQ(root_->DestroySerializable(&local), kErrInvalidArgument);
  EXPECT_EQ(root_->DestroySerializable(nullptr), kErrInvalidArgument);
  EXPECT_EQ(local.references, 1u);
  EXPECT_EQ(root_->CreateSerializable(0x12345678, &object), kErrNotFound);
  // The cell still held the address of the destroyed record, so null shows that a failed creation
  // clears it.
  EXPECT_EQ(object, nullptr);
}

TEST_F(QuindleSerializables, CopiesCompareEqualAndOneCharacterDiffers) {
  const TestRecord& source = Filled();
  cSerializable* copy = nullptr;
  ASSERT_EQ(root_->CopySerializable(&copy, &source), kOk);
  objects_.push_back(copy);
  ASSERT_EQ(copy->GetSerId(), kRecordId);
  auto& record = *static_cast<TestRecord*>(copy);
  EXPECT_EQ(Compare(source, record), kOk);
  // The owned leaf was copied too. Two records sharing it would each destroy it.
  EXPECT_NE(record.owned, source.owned);

  // Each kind of field, changed by one value, makes the two unequal.
  const std::vector<void (*)(TestRecord&)> changes = {
      [](TestRecord& r) { r.code = 1; },
      [](TestRecord& r) { r.text.buffer[0] = u'T'; },
      [](TestRecord& r) { r.wide = u"widE"; },
      [](TestRecord& r) { r.narrow = "narroW"; },
      [](TestRecord& r) { r.bytes[2] = 0; },
      [](TestRecord& r) { r.leaf.name.buffer[1] = u'M'; },
      [](TestRecord& r) { static_cast<TestDerivedLeaf*>(r.owned)->extra = 98; },
      [](TestRecord& r) { r.Numbers()[1] = 2; },
      [](TestRecord& r) { r.AddName(u"third"); },
      [](TestRecord& r) { r.Leaves()[1].name.buffer[0] = u'S'; },
      [](TestRecord& r) { r.Pointers()[0]->number = 0; },
  };
  // Each change is made to a fresh copy, so no difference carries over to the next round.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    cSerializable* changed = nullptr;
    ASSERT_EQ(root_->CopySerializable(&changed, &source), kOk);
    changes[i](*static_cast<TestRecord*>(changed));
    // Change 0 sets `code`, the one field of TestBase, so it alone shows when the two are compared
    // as kBaseId. The other ten touch the record's own fields.
    EXPECT_EQ(Compare(source, *changed), kErrNotEqual) << "change " << i;
    // Only the base part is compared as the base class.
    EXPECT_EQ(Compare(source, *changed, kBaseId), i == 0 ? kErrNotEqual : kOk) << "change " << i;
    // Copying into the filled cell assigns.
    EXPECT_EQ(root_->CopySerializable(&changed, &source), kOk);
    // Assigning has to undo additions as well as altered values: change 8 appended a third name,
    // which must be gone again.
    EXPECT_EQ(Compare(source, *changed), kOk) << "change " << i;
    // One destroy is enough because the assignment kept the target's reference count of 1.
    EXPECT_EQ(root_->DestroySerializable(changed), kOk);
  }

  // Another class in the cell: refused, untouched.
  TestOther& other = Create<TestOther>(kOtherId);
  cSerializable* cell = &other;
  EXPECT_EQ(root_->CopySerializable(&cell, &source), kErrBadType);
  // The pointer is checked as well as the result, since a refusal must not replace the object in
  // the cell.
  EXPECT_EQ(cell, &other);
  EXPECT_EQ(Compare(source, other), kErrNotEqual);
  // TestOther does not derive from TestBase, so the two have no such part to compare.
  EXPECT_EQ(Compare(source, other, kBaseId), kErrNotEqual);
}

TEST_F(QuindleSerializables, FilledHoldersAreNotWalked) {
  TestRecord& record = Create<TestRecord>(kRecordId);
  TestRecord& same = Create<TestRecord>(kRecordId);
  // Two empty holders compare as equal; the refusal below comes from the filled one.
  EXPECT_EQ(Compare(record, same), kOk);
  int held = 0;
  record.holder = uvo::detail::DescribedObjectPtr(&held, nullptr);
  EXPECT_EQ(Compare(record, same), kErrBadType);
  std::size_t size = 0;
  EXPECT_EQ(Hooks().SerializedForm(&record, nullptr, 0, &size), kErrBadType);
  // Emptied before `held` goes out of scope, as the fixture destroys the record later, in
  // TearDown.
  record.holder = uvo::detail::DescribedObjectPtr();
}

TEST_F(QuindleSerializables, TheFormRestoresAnEqualObjectAndEachStageOnce) {
  const TestRecord& source = Filled();
  const std::vector<std::uint8_t> form = FormOf(source);
  ASSERT_GT(form.size(), 4u);
  tDWORD serId = 0;
  // The form opens with the id of the object's class, from which a restore learns what to create.
  std::memcpy(&serId, form.data(), 4);
  EXPECT_EQ(serId, kRecordId);

  // Cleared after the source is built, so the list holds what the restore alone causes.
  StageCalls().clear();
  cSerializable* restored = nullptr;
  ASSERT_EQ(root_->RestoreSerializable(&restored, form.data(), static_cast<tDWORD>(form.size()), 0), kOk);
  objects_.push_back(restored);
  EXPECT_EQ(Compare(source, *restored), kOk);
  // Writing the restored object gives the same bytes, which also covers anything Compare might
  // pass over.
  EXPECT_EQ(FormOf(*restored), form);
  auto& record = *static_cast<TestRecord*>(restored);
  EXPECT_EQ(record.references, 1u);
  // The class of the pointee comes from the form, not from the field, which names TestLeaf.
  EXPECT_EQ(record.owned->GetSerId(), kDerivedLeafId);
  EXPECT_EQ(record.Pointers()[1], nullptr);

  // Every filled object gets slot 8 (0, 3) and slot 9 (0, 7) once, the nested ones first.
  const std::vector<const void*> filled = {&record.leaf,        record.owned,         &record.Leaves()[0],
                                           &record.Leaves()[1], record.Pointers()[0], &record};
  // Six objects with two calls each make twelve entries. The null pointer adds none, and the
  // record comes last because its stages wait for its nested objects.
  std::vector<StageCall> expected;
  for (const void* object : filled) {
    expected.push_back({object, 8, kLoadStageFilled});
    expected.push_back({object, 9, kLoadStageDone});
  }
  // The entries hold addresses, so this checks which object was called and in what order, not just
  // how often.
  EXPECT_EQ(StageCalls(), expected);
}

TEST_F(QuindleSerializables, DamagedFormsLeaveNothingAlive) {
  const TestRecord& source = Filled();
  const std::vector<std::uint8_t> form = FormOf(source);
  // Restores from the given bytes and checks what must hold after each failure: a null cell, the
  // same number of live blocks and no stage call. The result is left to the caller.
  const auto restore = [&](const std::vector<std::uint8_t>& bytes) {
    const std::size_t blocks = Hooks().LiveBlocks(nullptr);
    cSerializable* cell = nullptr;
    StageCalls().clear();
    // data() of an empty vector may be null, so a real address goes with length 0 and the length
    // is what gets tested.
    const std::uint8_t none = 0;
    const tERROR result =
        root_->RestoreSerializable(&cell, bytes.empty() ? &none : bytes.data(), static_cast<tDWORD>(bytes.size()), 0);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(Hooks().LiveBlocks(nullptr), blocks);
    EXPECT_TRUE(StageCalls().empty());
    return result;
  };
  // Tries each shorter prefix, from no bytes up to all but the last, so a cut falls inside every
  // kind of field.
  for (std::size_t size = 0; size < form.size(); ++size) {
    EXPECT_EQ(restore(std::vector<std::uint8_t>(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(size))),
              kErrDamaged)
        << "cut at " << size;
  }
  std::vector<std::uint8_t> longer = form;
  // Bytes left over after a complete object count as damage too.
  longer.push_back(0);
  EXPECT_EQ(restore(longer), kErrDamaged);

  // A class id nobody registered; a pointee of a class the field does not take.
  const auto forged = [&](tDWORD from, tDWORD to) {
    // Replaces a class id wherever its four bytes occur, at any alignment, hence memcpy. Exactly
    // one hit is expected, so that a forged form differs in the one place meant.
    std::vector<std::uint8_t> bytes = form;
    std::size_t replaced = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
      tDWORD word = 0;
      std::memcpy(&word, bytes.data() + i, 4);
      if (word == from) {
        std::memcpy(bytes.data() + i, &to, 4);
        ++replaced;
      }
    }
    EXPECT_EQ(replaced, 1u);
    return bytes;
  };
  EXPECT_EQ(restore(forged(kRecordId, 0x12345678)), kErrDamaged);
  // TestOther is registered, so creating it would work; it is refused because it is not based on
  // TestLeaf, the class the `owned` field names.
  EXPECT_EQ(restore(forged(kDerivedLeafId, kOtherId)), kErrDamaged);
  // A class based on the field's is taken.
  cSerializable* cell = nullptr;
  // Replacing an id with itself leaves the form as it was, with the derived leaf still in `owned`.
  const std::vector<std::uint8_t> based = forged(kRecordId, kRecordId);
  EXPECT_EQ(root_->RestoreSerializable(&cell, based.data(), static_cast<tDWORD>(based.size()), 0), kOk);
  objects_.push_back(cell);

  // A count beyond the bytes left: the vector of numbers claims 2^20 elements.
  TestRecord& small = Create<TestRecord>(kRecordId);
  // With a single number the vector is easy to find: a count byte 01, then 5 as four bytes, lowest
  // first.
  small.AddNumber(5);
  std::vector<std::uint8_t> counted = FormOf(small);
  const std::vector<std::uint8_t> one = {0x01, 0x05, 0x00, 0x00, 0x00};
  const auto at = std::search(counted.begin(), counted.end(), one.begin(), one.end());
  ASSERT_NE(at, counted.end());
  const std::vector<std::uint8_t> huge = {0xC0, 0x80, 0x00};
  // The count alone is swapped; the one element stays behind it, so the form ends long before the
  // claimed elements do.
  counted.erase(at, at + 1);
  counted.insert(counted.begin() + (at - counted.begin()), huge.begin(), huge.end());
  EXPECT_EQ(restore(counted), kErrDamaged);
  // The bytes are good here, so the refusal is due to the missing cell.
  EXPECT_EQ(root_->RestoreSerializable(nullptr, form.data(), static_cast<tDWORD>(form.size()), 0), kErrInvalidArgument);
}

}  // namespace

namespace {

TEST_F(QuindleSerializables, FailedHeapCallsLeaveNothingAlive) {
  const TestRecord& source = Filled();
  const std::vector<std::uint8_t> form = FormOf(source);
  // Counted with the source alive, so later checks compare against this number and not against
  // zero.
  const std::size_t blocks = Hooks().LiveBlocks(nullptr);

  // The copy's block, then its leaf's name: the implementation throws, the root answers.
  Hooks().FailHeapCall(2);
  cSerializable* copy = nullptr;
  EXPECT_EQ(root_->CopySerializable(&copy, &source), kErrOutOfMemory);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), blocks);

  // Each heap call of a restore in turn fails; the first restore that makes no call too many succeeds.
  bool restored = false;
  tDWORD failed = 0;
  // If a restore makes n heap calls, rounds 1 to n each lose one of them and round n + 1 succeeds,
  // leaving `failed` at n. The limit of 100 ends the loop should no round succeed.
  for (tDWORD failing = 1; failing < 100 && !restored; ++failing) {
    Hooks().FailHeapCall(failing);
    StageCalls().clear();
    cSerializable* cell = nullptr;
    const tERROR result = root_->RestoreSerializable(&cell, form.data(), static_cast<tDWORD>(form.size()), 0);
    // Disarmed at once, so that a failure not yet used up cannot hit the comparison or the destroy
    // below.
    Hooks().FailHeapCall(0);
    if (result == kOk) {
      restored = true;
      EXPECT_EQ(Compare(source, *cell), kOk);
      EXPECT_EQ(root_->DestroySerializable(cell), kOk);
    } else {
      ++failed;
      EXPECT_EQ(result, kErrOutOfMemory) << "heap call " << failing;
      EXPECT_EQ(cell, nullptr);
      // Stage calls may come only once the whole object is built, so a failed restore must not
      // have made one.
      EXPECT_TRUE(StageCalls().empty());
    }
    // Holds for both outcomes, as the successful round has destroyed its object by now.
    EXPECT_EQ(Hooks().LiveBlocks(nullptr), blocks) << "heap call " << failing;
  }
  EXPECT_TRUE(restored);
  // The record's block, its strings, vectors and nested objects.
  EXPECT_GT(failed, 10u);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The file storage (13, 7) under the root's StoreSerializable and LoadSerializable.
class QuindleFileStorage : public QuindleSerializables {
 protected:
  void SetUp() override {
    // The root has to be loaded first, since the storages are created through its system.
    QuindleSerializables::SetUp();
    // mkdtemp replaces the six X characters in place, so it needs a buffer it can write to, which
    // is why the pattern is a string.
    std::string pattern = (fs::temp_directory_path() / "quindle-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The root goes before the folder, so its files are removed when nothing uses them any more.
    QuindleSerializables::TearDown();
    fs::remove_all(folder_);
  }

  // A storage on `path`, read-only or not, completed: its result; `storage` stays null on failure.
  tERROR OpenStorage(hOBJECT& storage, const fs::path& path, bool readOnly) {
    // Opening takes three steps: create the object, set its properties, complete it. The file is
    // read in the last step, so that is where a missing or damaged one shows.
    storage = nullptr;
    hOBJECT made = nullptr;
    EXPECT_EQ(root_->System()->CreateObject(&made, kIidRegistry, pid_, 0), kOk);
    tDWORD size = 0;
    EXPECT_EQ(made->system->SetPropertyString(&size, kPropStorageFileName, path.c_str(), 0, kCodePageUtf8), kOk);
    // Without this property the storage is read-only, so a writable one has to switch that off
    // before it is completed.
    if (!readOnly) {
      EXPECT_EQ(made->system->SetPropertyDword(kPropRegistryReadOnly, 0), kOk);
    }
    const tERROR done = made->system->CreateObjectDone();
    if (done < 0) {
      // The object exists even when completing it fails, so it is closed here and the caller has
      // nothing to clean up.
      EXPECT_EQ(made->system->CloseObject(), kOk);
    } else {
      storage = made;
    }
    return done;
  }

  static std::string KeyName(hOBJECT storage) {
    auto& keys = *reinterpret_cast<IQuindleRegistry*>(storage);
    // Starts as "x" so that an empty name has to be written by the call and not merely left over.
    // Size 1 is the terminator alone.
    char name[260] = {'x'};
    tDWORD size = 0;
    EXPECT_EQ(keys.GetKeyName(&size, 0, name, sizeof name, 1), kOk);
    EXPECT_EQ(size, 1u);
    return name;
  }

  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
  // Picks the storage class that OpenStorage creates: binary unless a test or derived fixture sets
  // another before opening.
  tPID pid_ = kPidFileStorage;
};

// What holds for the binary and the XML storage alike.
class QuindleStorageKinds : public QuindleFileStorage, public testing::WithParamInterface<tPID> {
 protected:
  void SetUp() override {
    QuindleFileStorage::SetUp();
    pid_ = GetParam();
  }
};

// Runs each test of the suite twice, once with each storage class.
INSTANTIATE_TEST_SUITE_P(BinaryAndXml, QuindleStorageKinds, testing::Values(kPidFileStorage, kPidXmlStorage));

TEST_P(QuindleStorageKinds, StoredTreeLoadsBackUnderTheRootKeyName) {
  const fs::path path = folder_ / "profile.dat";
  TestRecord& record = Filled();
  hOBJECT storage = nullptr;
  ASSERT_EQ(OpenStorage(storage, path, false), kOk);
  // The id given must fit the object: a TestRecord is not based on TestLeaf.
  EXPECT_EQ(root_->StoreSerializable(&record, kLeafId, storage, nullptr), kErrInvalidArgument);
  EXPECT_EQ(root_->StoreSerializable(&record, kAnyClass, storage, nullptr), kOk);
  // The backslash separates key levels, so this store also brings the key "embedded" into being,
  // which is opened further down.
  EXPECT_EQ(root_->StoreSerializable(&record.leaf, kLeafId, storage, "embedded\\leaf"), kOk);
  EXPECT_EQ(storage->system->CloseObject(), kOk);
  // Nothing but the file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  ASSERT_EQ(OpenStorage(storage, path, true), kOk);
  EXPECT_EQ(root_->StoreSerializable(&record, kAnyClass, storage, nullptr), kErrReadOnly);
  auto& keys = *reinterpret_cast<IQuindleRegistry*>(storage);
  // A value the call cannot return for an empty name, so the 1 below has to come from the call.
  tDWORD size = 7;
  EXPECT_EQ(keys.GetKeyName(&size, 0, nullptr, 0, 0), kOk);
  EXPECT_EQ(size, 1u);
  char name[1];
  // A buffer of length 0 lacks room even for the terminator.
  EXPECT_EQ(keys.GetKeyName(&size, 0, name, 0, 1), kErrBufferTooSmall);
  EXPECT_EQ(keys.GetKeyName(&size, 5, name, sizeof name, 1), kErrNotFound);
  // A nonzero start makes it visible that a failed open clears the handle.
  tDWORD key = 9;
  EXPECT_EQ(keys.OpenKey(&key, 0, "missing", 0), kErrNotFound);
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(keys.OpenKey(&key, 0, "embedded", 1), kOk) << "a key with an entry below it";
  EXPECT_EQ(keys.GetValue(&size, key, "none", nullptr, 0), kErrNotFound);
  EXPECT_EQ(keys.SetValue(key, "none", kRegistryTextValue, "x", 2), kErrReadOnly);
  EXPECT_EQ(keys.CloseKey(key), kOk);
  // The handle ended with the first close, so a second one is refused.
  EXPECT_EQ(keys.CloseKey(key), kErrInvalidArgument);
  EXPECT_EQ(keys.Unused22(), kErrNotImplemented);
  StageCalls().clear();
  cSerializable* loaded = nullptr;
  ASSERT_EQ(root_->LoadSerializable(&loaded, storage, KeyName(storage).c_str(), kAnyClass), kOk);
  objects_.push_back(loaded);
  EXPECT_EQ(Compare(record, *loaded), kOk);
  EXPECT_FALSE(StageCalls().empty());
  // The id asked for is checked; a key with nothing stored is not found.
  cSerializable* other = nullptr;
  // A stored object of the wrong class is reported as damage. The cell stays null and serves the
  // next load.
  EXPECT_EQ(root_->LoadSerializable(&other, storage, "embedded\\leaf", kRecordId), kErrDamaged);
  EXPECT_EQ(root_->LoadSerializable(&other, storage, "embedded\\leaf", kLeafId), kOk);
  objects_.push_back(other);
  EXPECT_EQ(Compare(record.leaf, *other), kOk);
  cSerializable* none = nullptr;
  EXPECT_EQ(root_->LoadSerializable(&none, storage, "missing", kAnyClass), kErrNotFound);
  EXPECT_EQ(none, nullptr);
  // Only a file storage is one.
  EXPECT_EQ(root_->LoadSerializable(&none, reinterpret_cast<hOBJECT>(root_), nullptr, kAnyClass), kErrInvalidArgument);
  EXPECT_EQ(storage->system->CloseObject(), kOk);
}

// The profiles a host gives the task manager: stored in an XML storage file that
// $QUINDLE_TASK_PROFILES names, each under its name, restored and copied with the stored class's
// CopyTo (the test classes have none: a found record answers the bad-type code).
TEST_F(QuindleFileStorage, TaskManagerReadsTheProfilesFileTheHostNames) {
  pid_ = kPidXmlStorage;
  const fs::path path = folder_ / "profiles.xml";
  const TestRecord& record = Filled();
  hOBJECT storage = nullptr;
  ASSERT_EQ(OpenStorage(storage, path, false), kOk);
  ASSERT_EQ(root_->StoreSerializable(&record, kAnyClass, storage, "Product"), kOk);
  ASSERT_EQ(storage->system->CloseObject(), kOk);
  const fs::path damaged = folder_ / "damaged.xml";
  // Cut off inside the opening tag, so the file exists but cannot be parsed.
  std::ofstream(damaged) << "<QuindleStorage";

  hOBJECT manager = nullptr;
  ASSERT_EQ(root_->System()->CreateObject(&manager, kIidTaskManager, kPidTaskManager, 0), kOk);
  ASSERT_EQ(manager->system->CreateObjectDone(), kOk);
  auto& taskManager = *reinterpret_cast<IQuindleTaskManager*>(manager);
  struct Case {
    const char* file;
    const char* name;
    tERROR expected;
  };
  // A null file stands for an unset variable and "" for one set to nothing; both count as having
  // no profiles.
  const Case cases[] = {
      {nullptr, "Product", kErrNotFound},
      {"", "Product", kErrNotFound},
      {path.c_str(), "Product", kErrBadType},
      {path.c_str(), "Hips", kErrNotFound},
      {damaged.c_str(), "Product", kErrDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file != nullptr ? c.file : "(none)") + " " + c.name);
    if (c.file != nullptr) {
      // The variable changes between calls on one manager, so its value has to be read at each
      // GetProfile, not once when the manager is created.
      ASSERT_EQ(setenv("QUINDLE_TASK_PROFILES", c.file, 1), 0);
    } else {
      ASSERT_EQ(unsetenv("QUINDLE_TASK_PROFILES"), 0);
    }
    EXPECT_EQ(taskManager.GetProfile(c.name, &Create<TestRecord>(kRecordId)), c.expected);
  }
  // The environment belongs to the whole process, so the variable is taken out again for the tests
  // that follow.
  ASSERT_EQ(unsetenv("QUINDLE_TASK_PROFILES"), 0);
  EXPECT_EQ(manager->system->CloseObject(), kOk);
}

TEST_P(QuindleStorageKinds, KeysHoldTypedValuesBesideForms) {
  const fs::path path = folder_ / "settings.cfg";
  hOBJECT storage = nullptr;
  ASSERT_EQ(OpenStorage(storage, path, false), kOk);
  auto* keys = reinterpret_cast<IQuindleRegistry*>(storage);
  tDWORD key = 0;
  ASSERT_EQ(keys->OpenKey(&key, 0, "Product\\settings", 1), kOk);
  // Size 4 counts the terminator of "5.2", and GetValue reports the same 4 below.
  EXPECT_EQ(keys->SetValue(key, "SettingsVersion", kRegistryTextValue, "5.2", 4), kOk);
  // The form goes under the key that already holds a value; both have to be there after reopening.
  EXPECT_EQ(root_->StoreSerializable(&Filled(), kAnyClass, storage, "Product\\settings"), kOk);
  EXPECT_EQ(keys->OpenKey(&key, 0, "bad\x01name", 1), kErrInvalidArgument) << "the values' separator";
  EXPECT_EQ(storage->system->CloseObject(), kOk);

  ASSERT_EQ(OpenStorage(storage, path, true), kOk);
  keys = reinterpret_cast<IQuindleRegistry*>(storage);
  tDWORD product = 0;
  ASSERT_EQ(keys->OpenKey(&product, 0, "Product", 0), kOk);
  // Opens relative to the handle of "Product", where the first open gave the whole path from the
  // root key 0.
  ASSERT_EQ(keys->OpenKey(&key, product, "settings", 0), kOk);
  tDWORD prefix = 0;
  EXPECT_EQ(keys->OpenKey(&prefix, 0, "Prod", 0), kErrNotFound) << "a name is no prefix of a longer one";
  tDWORD type = 0;
  EXPECT_EQ(keys->GetValueType(&type, key, "SettingsVersion"), kOk);
  EXPECT_EQ(type, kRegistryTextValue);
  tDWORD size = 0;
  EXPECT_EQ(keys->GetValue(&size, key, "SettingsVersion", nullptr, 0), kOk);
  EXPECT_EQ(size, 4u);
  char text[4] = {};
  EXPECT_EQ(keys->GetValue(&size, key, "SettingsVersion", text, sizeof text), kOk);
  EXPECT_STREQ(text, "5.2");
  EXPECT_EQ(keys->GetValue(&size, product, "SettingsVersion", nullptr, 0), kErrNotFound) << "values are per key";
  char name[32] = {};
  // The last argument selects the whole path with 1 and just the last part with 0.
  EXPECT_EQ(keys->GetKeyName(&size, key, name, sizeof name, 1), kOk);
  EXPECT_STREQ(name, "Product\\settings");
  EXPECT_EQ(keys->GetKeyName(&size, key, name, sizeof name, 0), kOk);
  EXPECT_STREQ(name, "settings");
  cSerializable* loaded = nullptr;
  char full[260] = {};
  // The whole path doubles as the name to load from, so a key that was opened by handle leads back
  // to its form.
  ASSERT_EQ(keys->GetKeyName(&size, key, full, sizeof full, 1), kOk);
  ASSERT_EQ(root_->LoadSerializable(&loaded, storage, full, kAnyClass), kOk);
  objects_.push_back(loaded);
  EXPECT_EQ(Compare(Filled(), *loaded), kOk);
  EXPECT_EQ(storage->system->CloseObject(), kOk);
}

TEST_F(QuindleFileStorage, MissingFilesAndFolders) {
  hOBJECT storage = nullptr;
  // Reading needs an existing file; the writable open below does not.
  EXPECT_EQ(OpenStorage(storage, folder_ / "missing", true), kErrNotFound);
  // A writable storage starts empty; its store needs the folder and makes nothing elsewhere.
  ASSERT_EQ(OpenStorage(storage, folder_ / "no" / "profile.dat", false), kOk);
  cSerializable* loaded = nullptr;
  EXPECT_EQ(root_->LoadSerializable(&loaded, storage, nullptr, kAnyClass), kErrNotFound);
  // The folder "no" is looked for at the store, not at the open, and the check below shows that it
  // is not created.
  EXPECT_EQ(root_->StoreSerializable(&Filled(), kAnyClass, storage, nullptr), kErrNotFound);
  EXPECT_FALSE(fs::exists(folder_ / "no"));
  EXPECT_EQ(storage->system->CloseObject(), kOk);
}

TEST_P(QuindleStorageKinds, FailedStoresLeaveTheFileWhole) {
  const fs::path path = folder_ / "profile.dat";
  hOBJECT storage = nullptr;
  ASSERT_EQ(OpenStorage(storage, path, false), kOk);
  TestRecord& record = Filled();
  ASSERT_EQ(root_->StoreSerializable(&record, kAnyClass, storage, nullptr), kOk);
  // The exact bytes after the good store, to compare with after the failed ones.
  const std::string before = Contents(path);

  TestRecord& unstorable = Create<TestRecord>(kRecordId);
  int held = 0;
  unstorable.holder = uvo::detail::DescribedObjectPtr(&held, nullptr);
  // Fails while the form is being made, because a filled holder cannot be written.
  EXPECT_EQ(root_->StoreSerializable(&unstorable, kAnyClass, storage, "other"), kErrBadType);
  unstorable.holder = uvo::detail::DescribedObjectPtr();
  // With the holder emptied the record itself can be stored, so this failure comes from the hook
  // alone.
  Hooks().FailOperation("CreateObject", kErrOutOfMemory);
  EXPECT_EQ(root_->StoreSerializable(&unstorable, kAnyClass, storage, "other"), kErrOutOfMemory);
  {
    // Lasts to the end of this block. The test asks for a negative result here without naming the
    // code.
    pal::test::ScopedFailure full("WriteFile", ERROR_DISK_FULL);
    EXPECT_LT(root_->StoreSerializable(&unstorable, kAnyClass, storage, "other"), 0);
  }
  EXPECT_EQ(Contents(path), before);
  // A failed store must not leave a half-written second file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  // What the failed stores would have added is not kept for the next store either.
  ASSERT_EQ(root_->StoreSerializable(&record.leaf, kLeafId, storage, "leaf"), kOk);
  EXPECT_EQ(storage->system->CloseObject(), kOk);
  ASSERT_EQ(OpenStorage(storage, path, true), kOk);
  cSerializable* loaded = nullptr;
  EXPECT_EQ(root_->LoadSerializable(&loaded, storage, "other", kAnyClass), kErrNotFound);
  EXPECT_EQ(storage->system->CloseObject(), kOk);
}

TEST_F(QuindleFileStorage, DamagedFilesAreRefused) {
  TestLeaf* leaf = NewLeaf(kLeafId, 5, u"leaf");
  objects_.push_back(leaf);
  const std::vector<std::uint8_t> form = FormOf(*leaf);
  const std::string leafForm(form.begin(), form.end());
  // Lowest byte first whatever the host's own order: 1 becomes 01 00 00 00.
  const auto le32 = [](std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  // One entry is a key length, the key, a form length and the form, with nothing between them.
  const auto entry = [&](const std::string& key, const std::string& form) {
    return le32(static_cast<std::uint32_t>(key.size())) + key + le32(static_cast<std::uint32_t>(form.size())) + form;
  };
  // Four bytes of magic and four of version, so substr(4) below keeps all but the magic and
  // substr(8) starts at the entry count.
  const std::string head = "QLSF" + le32(1);
  const std::string good = head + le32(1) + entry("", leafForm);
  // Each damaged case departs from a good file in one respect. The form length 0xFFFFFFF0 is
  // picked near the 32-bit limit: it ends at offset 20, and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits,
  // which would look like a position inside the file.
  const struct {
    const char* what;
    std::string bytes;
    tERROR result;
  } cases[] = {
      {"whole", good, kOk},
      {"empty storage", head + le32(0), kOk},
      {"empty file", "", kErrDamaged},
      {"other magic", "QLSG" + good.substr(4), kErrDamaged},
      {"other version", "QLSF" + le32(2) + good.substr(8), kErrDamaged},
      {"cut", good.substr(0, good.size() - 1), kErrDamaged},
      {"trailing byte", good + "x", kErrDamaged},
      {"count beyond the entries", head + le32(2) + entry("", leafForm), kErrDamaged},
      {"huge count", head + le32(0xFFFFFFFF) + entry("", leafForm), kErrDamaged},
      {"form length beyond the end", head + le32(1) + le32(0) + le32(0xFFFFFFF0) + leafForm, kErrDamaged},
      {"twice the same key", head + le32(2) + entry("a", leafForm) + entry("a", leafForm), kErrDamaged},
      {"NUL in a key", head + le32(1) + entry(std::string("a\0b", 3), leafForm), kErrDamaged},
  };
  const fs::path path = folder_ / "profile.dat";
  for (const auto& test : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << test.bytes;
    // A writable storage reads an existing file too, so it has to refuse the same damage instead
    // of starting empty.
    for (const bool readOnly : {true, false}) {
      hOBJECT storage = nullptr;
      EXPECT_EQ(OpenStorage(storage, path, readOnly), test.result) << test.what;
      if (storage != nullptr) {
        EXPECT_EQ(storage->system->CloseObject(), kOk);
      }
    }
  }
  // A form that does not restore is damage too, and leaves nothing alive.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << head + le32(1) + entry("", leafForm.substr(0, 6));
  hOBJECT storage = nullptr;
  // Opening succeeds because the lengths fit together; the six bytes of form are not looked into
  // until the load.
  ASSERT_EQ(OpenStorage(storage, path, true), kOk);
  // Counted with the storage open, so its own blocks are part of both numbers.
  const std::size_t blocks = Hooks().LiveBlocks(nullptr);
  cSerializable* loaded = nullptr;
  EXPECT_EQ(root_->LoadSerializable(&loaded, storage, "", kAnyClass), kErrDamaged);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), blocks);
  EXPECT_EQ(storage->system->CloseObject(), kOk);
}

TEST_F(QuindleFileStorage, DamagedXmlFilesAreRefused) {
  pid_ = kPidXmlStorage;
  TestLeaf* leaf = NewLeaf(kLeafId, 5, u"leaf");
  objects_.push_back(leaf);
  std::string hex;
  const std::vector<std::uint8_t> form = FormOf(*leaf);
  // The XML storage holds a form as hexadecimal text, two digits for each byte.
  uvo::text::AppendHexBytes(hex, form.data(), form.data() + form.size());
  // Wraps the body in the root element; the version can be changed for the case that needs a wrong
  // one.
  const auto file = [](const std::string& body, const char* version = "1") {
    return std::string("<?xml version=\"1.0\"?><QuindleStorage version=\"") + version + "\">" + body +
           "</QuindleStorage>";
  };
  const std::string good = file("<form key=\"\">" + hex + "</form>");
  // The case with "zz" first drops two digits, so the length stays even and the characters
  // themselves are the one thing wrong. The case with an added "0" is the reverse: good digits,
  // odd length.
  const struct {
    const char* what;
    std::string bytes;
    tERROR result;
  } cases[] = {
      {"whole", good, kOk},
      {"empty storage", file(""), kOk},
      {"a comment beside the forms", file("<!-- note --><form key=\"\">" + hex + "</form>"), kOk},
      {"empty file", "", kErrDamaged},
      {"not XML", "QLSF", kErrDamaged},
      {"unclosed", good.substr(0, good.size() - 3), kErrDamaged},
      {"other root", "<Storage version=\"1\"/>", kErrDamaged},
      {"other version", file("", "2"), kErrDamaged},
      {"no version", "<QuindleStorage/>", kErrDamaged},
      {"other element", file("<entry key=\"\">" + hex + "</entry>"), kErrDamaged},
      {"no key", file("<form>" + hex + "</form>"), kErrDamaged},
      {"odd digits", file("<form key=\"\">" + hex + "0</form>"), kErrDamaged},
      {"no digit", file("<form key=\"\">" + hex.substr(2) + "zz</form>"), kErrDamaged},
      {"twice the same key", file("<form key=\"a\">00</form><form key=\"a\">00</form>"), kErrDamaged},
      {"NUL inside", good + std::string(1, '\0'), kErrDamaged},
  };
  const fs::path path = folder_ / "zone.xml";
  for (const auto& test : cases) {
    // Truncating matters, as a shorter case would otherwise keep the tail of the one before it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << test.bytes;
    hOBJECT storage = nullptr;
    EXPECT_EQ(OpenStorage(storage, path, true), test.result) << test.what;
    if (storage != nullptr) {
      EXPECT_EQ(storage->system->CloseObject(), kOk);
    }
  }
  // The whole file's form loads as it was stored.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << good;
  hOBJECT storage = nullptr;
  ASSERT_EQ(OpenStorage(storage, path, true), kOk);
  cSerializable* loaded = nullptr;
  // Asks for kLeafId rather than any class, so the class of the loaded object is checked along
  // with its values.
  ASSERT_EQ(root_->LoadSerializable(&loaded, storage, "", kLeafId), kOk);
  objects_.push_back(loaded);
  EXPECT_EQ(Compare(*leaf, *loaded), kOk);
  EXPECT_EQ(storage->system->CloseObject(), kOk);
}

}  // namespace
