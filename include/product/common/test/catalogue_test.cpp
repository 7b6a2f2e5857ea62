// The settings class catalogue over its test rows: the generated family per field kind, typed
// assignment along a chain, descriptors and field indexes, cPolicySettings' accessors, vector
// relocation, and the rows through the root (create, copy, compare, store, load, restore).
#include <product/common/settings_catalogue.h>

#include "catalogue_rows.h"
#include "object_bytes.h"
#include "root_fixture.h"
#include "root_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace product::test {
namespace {

using quindle::kOk;

using quindle::kErrBadType;

std::u16string TextOf(const cWString& text) {
  return text.ToStdString();
}

// Gives each test a loaded root that knows the product's and the test's rows, and a block count to
// compare with at the end. The tally, the throw switch and the stage log live in statics that
// outlast a test, so they are reset here.
class CatalogueTest : public RootFixture {
 protected:
  void SetUp() override {
    StageLog().clear();
    TalliedCopies() = 0;
    CopiesThrow() = false;
    RootFixture::SetUp();
    ASSERT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), kOk);
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, TestCatalogue()), kOk);
    // Taken last, so blocks that the root needed for registration belong to the baseline and do
    // not look like leaks.
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    // A test that stopped early may have left the switch on; it goes off before the base fixture
    // cleans up.
    CopiesThrow() = false;
    RootFixture::TearDown();
  }

  // An item the root made, for pointer fields and cells.
  static cSerializable* NewItem(tDWORD id, const char16_t* title) {
    // The caller gets the object with one reference and must hand that back. Fill does so with
    // DestroySerializable once a cell has taken its own reference.
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(TestItem::kSerId, &made), kOk);
    auto* item = static_cast<TestItem*>(made);
    item->Id = id;
    item->Title = title;
    return made;
  }

  // Every field away from its default (the framework holder stays empty: the root walks only
  // empty ones).
  static void Fill(TestKinds& kinds) {
    kinds.Byte = 0xA1;
    kinds.Word = 0xB2B2;
    kinds.Number = 0xC3C3C3C3;
    kinds.Wide = 0xD4D4D4D4D4D4D4D4u;
    kinds.Stamp = 42;
    // The fourth and the very last byte are set, so a block copied one byte short would be
    // noticed: index 20 is the end of the 21 bytes.
    kinds.Guid[3] = 0x33;
    kinds.HourMask[20] = 0x80;
    kinds.Marks.Set(5, true);
    kinds.Name = u"filled name";
    kinds.Note = u"a note";
    *kinds.Numbers.Add() = 17;
    *kinds.Texts.Add() = u"listed";
    kinds.Items.Add()->Title = u"first item";
    kinds.Items.Add()->Id = 99;
    cSerObj<TestItem>* cell = kinds.Cells.Add();
    cell->AssignPtr(NewItem(31, u"in a cell"), true);
    g_QuindleRoot->DestroySerializable(cell->Get());  // the cell keeps the only reference
    kinds.Inner.Title = u"inner";
    kinds.Owned.Create();
    kinds.Owned->Title = u"owned";
    // The id decides which class is made, and the cast on the next line is valid only because it
    // names the same class.
    kinds.Any.Create(TestA::kSerId);
    static_cast<TestA*>(kinds.Any.Get())->AText = u"any";
    kinds.Label = uvo::types::u16string_t(u"a framework label longer than the inline part");
    kinds.Blob.push_back(1);
    kinds.Blob.push_back(2);
    kinds.Last = 10;
  }
};

// Per kind: the default, a change, and whether two objects agree on the field.
struct KindCase {
  // Used as the trace text, so a failure names the field kind.
  const char* kind;
  // Must hold for a freshly constructed object and look only at its own field.
  std::function<bool(const TestKinds&)> isDefault;
  // Must give the same result whenever it is applied to a default object, because the test
  // compares a copy of one changed object with a second changed one.
  std::function<void(TestKinds&)> change;
  // Called with fields that may be empty on either side, so each implementation tests for that
  // before it looks at contents.
  std::function<bool(const TestKinds&, const TestKinds&)> same;
};

// One entry for nearly every field of TestKinds, each run through the same steps by
// GeneratedFamilyPerKind. A new field kind needs an entry here to be covered by that test.
std::vector<KindCase> KindCases() {
  return {
      {"8-bit", [](const TestKinds& k) { return k.Byte == 0x12; }, [](TestKinds& k) { k.Byte = 0x99; },
       [](const TestKinds& a, const TestKinds& b) { return a.Byte == b.Byte; }},
      {"16-bit", [](const TestKinds& k) { return k.Word == 0x3456; }, [](TestKinds& k) { k.Word = 0x9999; },
       [](const TestKinds& a, const TestKinds& b) { return a.Word == b.Word; }},
      {"32-bit", [](const TestKinds& k) { return k.Number == 7; }, [](TestKinds& k) { k.Number = 0x99999999; },
       [](const TestKinds& a, const TestKinds& b) { return a.Number == b.Number; }},
      {"64-bit", [](const TestKinds& k) { return k.Wide == 0x0102030405060708u; },
       [](TestKinds& k) { k.Wide = ~0ull; }, [](const TestKinds& a, const TestKinds& b) { return a.Wide == b.Wide; }},
      {"date-time", [](const TestKinds& k) { return k.Stamp == 0x8877665544332211u; },
       [](TestKinds& k) { k.Stamp = 5; }, [](const TestKinds& a, const TestKinds& b) { return a.Stamp == b.Stamp; }},
      {"16-byte block",
       [](const TestKinds& k) { return k.Guid == std::array<std::uint8_t, 16>{}; },
       [](TestKinds& k) { k.Guid.fill(0x5A); }, [](const TestKinds& a, const TestKinds& b) { return a.Guid == b.Guid; }},
      {"21-byte block",
       [](const TestKinds& k) { return k.HourMask == std::array<std::uint8_t, 21>{}; },
       [](TestKinds& k) { k.HourMask.fill(0xA5); },
       [](const TestKinds& a, const TestKinds& b) { return a.HourMask == b.HourMask; }},
      {"mask", [](const TestKinds& k) { return k.Marks == cFieldMask{}; }, [](TestKinds& k) { k.Marks.Set(127, true); },
       [](const TestKinds& a, const TestKinds& b) { return a.Marks == b.Marks; }},
      {"text with a default", [](const TestKinds& k) { return TextOf(k.Name) == u"default name"; },
       [](TestKinds& k) { k.Name = u"changed"; },
       [](const TestKinds& a, const TestKinds& b) { return TextOf(a.Name) == TextOf(b.Name); }},
      {"empty text", [](const TestKinds& k) { return k.Note.buffer == nullptr && k.Note.length == 0; },
       [](TestKinds& k) { k.Note = u"note"; },
       [](const TestKinds& a, const TestKinds& b) { return TextOf(a.Note) == TextOf(b.Note); }},
      {"vector of values", [](const TestKinds& k) { return k.Numbers.data == nullptr; },
       [](TestKinds& k) { *k.Numbers.Add() = 3; },
       [](const TestKinds& a, const TestKinds& b) {
         // Counts are compared first, so index 0 is read only when both vectors have an element.
         // One element is enough, as the change adds just one.
         return a.Numbers.Count() == b.Numbers.Count() && (a.Numbers.IsEmpty() || a.Numbers[0] == b.Numbers[0]);
       }},
      {"vector of texts", [](const TestKinds& k) { return k.Texts.data == nullptr; },
       [](TestKinds& k) { *k.Texts.Add() = u"listed"; },
       [](const TestKinds& a, const TestKinds& b) {
         return a.Texts.Count() == b.Texts.Count() && (a.Texts.IsEmpty() || TextOf(a.Texts[0]) == TextOf(b.Texts[0]));
       }},
      {"vector of rows", [](const TestKinds& k) { return k.Items.data == nullptr; },
       [](TestKinds& k) { k.Items.Add()->Title = u"element"; },
       [](const TestKinds& a, const TestKinds& b) {
         return a.Items.Count() == b.Items.Count() &&
                (a.Items.IsEmpty() || TextOf(a.Items[0].Title) == TextOf(b.Items[0].Title));
       }},
      {"vector of cells", [](const TestKinds& k) { return k.Cells.data == nullptr; },
       [](TestKinds& k) {
         // A new cell is empty, so the object has to be created before the next line writes
         // through it.
         k.Cells.Add()->Create();
         k.Cells[0]->Id = 1234;
       },
       [](const TestKinds& a, const TestKinds& b) {
         return a.Cells.Count() == b.Cells.Count() && (a.Cells.IsEmpty() || a.Cells[0]->Id == b.Cells[0]->Id);
       }},
      {"embedded row", [](const TestKinds& k) { return k.Inner.Id == 5 && TextOf(k.Inner.Title) == u"item"; },
       [](TestKinds& k) { k.Inner.Title = u"inner"; },
       [](const TestKinds& a, const TestKinds& b) { return TextOf(a.Inner.Title) == TextOf(b.Inner.Title); }},
      {"typed pointer", [](const TestKinds& k) { return k.Owned.IsEmpty(); },
       [](TestKinds& k) {
         k.Owned.Create();
         k.Owned->Title = u"owned";
       },
       [](const TestKinds& a, const TestKinds& b) {
         // Equal contents are not enough: the two pointers must also differ, so a copy that shared
         // the object would fail. Two empty pointers agree.
         return a.Owned.IsEmpty() == b.Owned.IsEmpty() &&
                (a.Owned.IsEmpty() || (a.Owned.Get() != b.Owned.Get() && TextOf(a.Owned->Title) == TextOf(b.Owned->Title)));
       }},
      {"any pointer", [](const TestKinds& k) { return k.Any.IsEmpty(); },
       [](TestKinds& k) {
         k.Any.Create(TestC::kSerId);
         static_cast<TestC*>(k.Any.Get())->CText = u"held";
       },
       [](const TestKinds& a, const TestKinds& b) {
         // Ids are compared before the contents. The casts are valid because the change above puts
         // nothing but a TestC into this pointer.
         return a.Any.IsEmpty() == b.Any.IsEmpty() &&
                (a.Any.IsEmpty() || (a.Any.Get() != b.Any.Get() && a.Any->GetSerId() == b.Any->GetSerId() &&
                                     TextOf(static_cast<TestC*>(a.Any.Get())->CText) ==
                                         TextOf(static_cast<TestC*>(b.Any.Get())->CText)));
       }},
      {"framework string", [](const TestKinds& k) { return k.Label.empty(); },
       [](TestKinds& k) { k.Label = uvo::types::u16string_t(u"a framework label longer than the inline part"); },
       [](const TestKinds& a, const TestKinds& b) { return a.Label.view() == b.Label.view(); }},
      {"framework byte vector", [](const TestKinds& k) { return k.Blob.empty(); },
       [](TestKinds& k) { k.Blob = uvo::types::byte_vector_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}; },
       [](const TestKinds& a, const TestKinds& b) {
         // The sizes must match before std::equal runs, since this form reads as many elements
         // from the second range as the first one has.
         return a.Blob.size() == b.Blob.size() && std::equal(a.Blob.begin(), a.Blob.end(), b.Blob.begin());
       }},
      {"framework holder", [](const TestKinds& k) { return !k.Held; }, [](TestKinds&) {},
       [](const TestKinds& a, const TestKinds& b) { return !a.Held == !b.Held; }},
  };
}

// Takes each kind through construction, copying, field assignment and destruction. The inner block
// ends before the last check, so the block count sees all of its objects destroyed.
TEST_F(CatalogueTest, GeneratedFamilyPerKind) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.kind);
    {
      TestKinds source;
      EXPECT_TRUE(c.isDefault(source));
      EXPECT_EQ(source.references, 1u);
      c.change(source);
      // Set away from 1 so that a copy constructor that took over the source's reference word
      // would show 5.
      source.references = 5;

      // A copy: its own reference word, nothing shared with the source.
      Place<TestKinds> copy;
      ::new (copy.bytes) TestKinds(source);
      EXPECT_EQ(copy.Get()->references, 1u);
      EXPECT_TRUE(c.same(*copy.Get(), source));
      // The source is destroyed and a default object built in its place, so anything the copy
      // still shared with it would now be freed or changed. The rebuilt object also gives the end
      // of the block something valid to destroy.
      source.TestKinds::~TestKinds();
      ::new (static_cast<void*>(&source)) TestKinds();
      // Stands in for the source, which no longer holds the changed value.
      TestKinds changed;
      c.change(changed);
      EXPECT_TRUE(c.same(*copy.Get(), changed));

      // The field copy keeps the target's table and reference word.
      TestKinds target;
      // A count of 3 is neither the default nor the copy's 1, so any write to the word during the
      // assignment can be seen.
      target.references = 3;
      const void* table = TableOf(&target);
      target = *copy.Get();
      EXPECT_EQ(target.references, 3u);
      EXPECT_EQ(TableOf(&target), table);
      EXPECT_TRUE(c.same(target, changed));

      // Destroyed twice: the second destruction finds nothing, and a bare cSerializable is left.
      copy.Get()->TestKinds::~TestKinds();
      // The qualified call runs this class's destructor directly. What it leaves must be a bare
      // base object, which is why the same storage can go through the destructor once more.
      EXPECT_EQ(TableOf(copy.bytes), BareTable());
      copy.Get()->TestKinds::~TestKinds();
      EXPECT_EQ(TableOf(copy.bytes), BareTable());
    }
    // Covers the double destruction too: a block freed twice or left behind would upset the count.
    EXPECT_EQ(LiveBlocks(), blocksAtStart_);
  }
}

TEST_F(CatalogueTest, DestroyFormLeavesTheBareBase) {
  Place<TestKinds> place;
  // Filled in every field kind but the holder, so the destroy call has texts, vectors and owned
  // objects to give back.
  Fill(*::new (place.bytes) TestKinds());
  cSerializable* const bare = place.Get()->Destroy(1);
  // The object lives in storage owned by place, so the call must end its life without freeing that
  // memory and return its address.
  EXPECT_EQ(static_cast<void*>(bare), static_cast<void*>(place.bytes));
  EXPECT_EQ(TableOf(bare), BareTable());
  // A virtual call on what is left has to reach the base class and no longer the destroyed row.
  EXPECT_EQ(bare->GetSerId(), quindle::kAnyClass);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

// A copy constructor whose field copy throws: what it built is undone, the bare table stays.
TEST_F(CatalogueTest, CopyThatThrowsLeavesNothingBuilt) {
  // The row's fields are built in the order Head, Throwing, Tail, so the failure comes in the
  // middle: one field is complete and one has not been started.
  TestHolder source;
  source.Head = u"head text";
  source.Throwing.Add()->Before = u"element text";
  source.Tail = u"tail text";
  // Counted with the source complete, so only blocks from the failed copy could change it.
  const std::size_t before = LiveBlocks();

  // Switched on only now, because building the source must not throw.
  CopiesThrow() = true;
  Place<TestHolder> copy;
  // The pattern makes stale memory visible: a head that is null afterwards was written by the
  // constructor or its clean-up and was not zero by chance.
  std::memset(copy.bytes, 0xEE, sizeof copy.bytes);
  EXPECT_THROW(::new (copy.bytes) TestHolder(source), std::bad_alloc);
  CopiesThrow() = false;

  EXPECT_EQ(LiveBlocks(), before);
  EXPECT_EQ(TableOf(copy.bytes), BareTable());
  // The head was built and given back; the tail was never built.
  const cWString& head = copy.Get()->Head;
  // Both members are reset, so running the destructor over this storage would find no text to
  // free.
  EXPECT_EQ(head.buffer, nullptr);
  EXPECT_EQ(head.length, 0u);
}

// The typed assignment answers its field copy's first failure and still copies every field.
TEST_F(CatalogueTest, TypedAssignAnswersTheFirstFailedFieldAndCopiesTheRest) {
  struct Case {
    const char* failure;
    // Run after both objects exist, so that the failure falls on the assignment and not on their
    // construction.
    std::function<void()> arm;
    tERROR expected;
  };
  const Case cases[] = {
      {"element copy throws", [] { CopiesThrow() = true; }, quindle::kErrOutOfMemory},
      {"heap refuses the head's text", [] { QuindleTestHooks()->FailHeapCall(1); }, quindle::kErrOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    TestHolder source;
    // Longer than the default head, so the target cannot reuse its present block and has to ask
    // the heap.
    source.Head = u"a head that needs a larger block";
    source.Throwing.Add()->Before = u"element";
    source.Tail = u"copied tail";
    TestHolder target;
    c.arm();
    // The throwing element copy is turned into an error code as well: no exception leaves the
    // assignment, and both cases answer alike.
    EXPECT_EQ(target.Assign(&source, false, false), c.expected);
    // Both switches are turned off in either case, so one case cannot disturb the next or the
    // checks below.
    CopiesThrow() = false;
    QuindleTestHooks()->FailHeapCall(0);
    // Tail is the last field in the row, after both possible points of failure, so finding its
    // text proves that the copy went on.
    EXPECT_EQ(TextOf(target.Tail), u"copied tail");
  }
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

// Owning pointers are copied, never shared; an empty source releases what the target held.
TEST_F(CatalogueTest, EmptyPointerSourceReleasesTheTargetsObject) {
  TestKinds target;
  const TestKinds empty;
  // Counted before the two objects are created. Returning to this number shows that they were
  // freed along with the pointers being emptied.
  const std::size_t before = LiveBlocks();
  target.Owned.Create();
  target.Any.Create(TestA::kSerId);
  EXPECT_EQ(target.CopyFields(empty), kOk);
  EXPECT_TRUE(target.Owned.IsEmpty());
  EXPECT_TRUE(target.Any.IsEmpty());
  EXPECT_EQ(LiveBlocks(), before);

  // A typed cell takes a copy of the source's object by its typed assignment.
  TestKinds source;
  source.Owned.Create();
  source.Owned->Id = 4321;
  // The strict flag is no obstacle here, since source and target are of the same class.
  EXPECT_EQ(target.Assign(&source, true, false), kOk);
  ASSERT_FALSE(target.Owned.IsEmpty());
  EXPECT_NE(target.Owned.Get(), source.Owned.Get());
  EXPECT_EQ(target.Owned->Id, 4321u);
  // The copy starts with one reference, held by the target's own pointer.
  EXPECT_EQ(target.Owned->references, 1u);
}

// Slot 7 rebuilds the defaults through the row's descriptor and keeps the reference word.
TEST_F(CatalogueTest, ResetRebuildsTheDefaults) {
  TestKinds kinds;
  // Counted after construction, because the default name already owns a block and comes back with
  // the reset.
  const std::size_t before = LiveBlocks();
  Fill(kinds);
  // An unusual count shows that the rebuilt object keeps its owners; a reset to 1 would let the
  // first of them destroy it.
  kinds.references = 4;
  EXPECT_EQ(kinds.Reset(), kOk);
  EXPECT_EQ(kinds.references, 4u);
  // Compares all fields with a new object, while the next line checks the text itself and so does
  // not depend on that comparison.
  EXPECT_TRUE(Equal(kinds, TestKinds()));
  EXPECT_EQ(TextOf(kinds.Name), u"default name");
  EXPECT_EQ(LiveBlocks(), before);
}

// Has no fixture because the root must be unloaded in the middle of the test, which the fixture's
// own tear-down would not expect.
TEST(CatalogueWithoutRoot, DestroyingAfterTheRootIsGoneFreesNothing) {
  IQuindleRoot* root = nullptr;
  QuindleTestHooks()->Reset();
  ASSERT_EQ(QuindleLoad(&root, kQuindleVersion, 0, 0, 0), quindle::kOk);
  g_QuindleRoot = root;
  ASSERT_EQ(RegisterDescriptors(*root, TestCatalogue()), quindle::kOk);
  {
    // Plain storage has no automatic destruction, so the destructor can be called by hand at the
    // chosen moment after the unload.
    Place<TestKinds> place;
    TestKinds& kinds = *::new (place.bytes) TestKinds();
    kinds.Name = u"kept";
    *kinds.Texts.Add() = u"kept too";
    // Together with the two texts, the owned object and the long framework values, this gives the
    // destructor one of each sort of owned memory to deal with.
    kinds.Items.Add();
    kinds.Owned.Create();
    kinds.Label = uvo::types::u16string_t(u"a framework label longer than the inline part");
    kinds.Blob = uvo::types::byte_vector_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // The global pointer and the entries kept from the root are cleared before the unload, so
    // nothing run later can call into it through them.
    g_QuindleRoot = nullptr;
    ResetRootTraceEntry();
    ResetStringServiceEntries();
    EXPECT_EQ(QuindleUnload(root), quindle::kOk);
    // The root's heap went with it: the destructor must not reach for it.
    kinds.TestKinds::~TestKinds();
    // The destructor still runs to its end without a root: the object is left as a bare base.
    EXPECT_EQ(TableOf(place.bytes), BareTable());
  }
  QuindleTestHooks()->Reset();
}

// The chain TestA <- TestB <- TestC and an unrelated row.
TEST_F(CatalogueTest, TypedAssignAlongTheChain) {
  // The three sources use numbers of different size, so each value in a target shows where it came
  // from: 100 to 300 from c, 10 and 20 from b, 1000 from a, and 1 to 3 from the defaults.
  TestC c;
  c.A1 = 100;
  c.AText = u"c's a";
  c.B1 = 200;
  c.C1 = 300;
  c.CText = u"c's c";
  TestB b;
  b.A1 = 10;
  b.B1 = 20;
  TestA a;
  a.A1 = 1000;
  a.AText = u"a's a";
  TestItem unrelated;

  const tERROR strictRefusal = quindle::kErrTypeMismatch;

  // Into an A: C's A part (a C is an A, also under the strict flag).
  for (const bool strict : {false, true}) {
    TestA target;
    // The strict flag makes no difference going down to a base: each object of the derived class
    // is also one of the base, and only its base part is copied.
    EXPECT_EQ(c.CopyTo(&target, strict), kOk);
    EXPECT_EQ(target.A1, 100u);
    EXPECT_EQ(TextOf(target.AText), u"c's a");
  }
  // The last three members are the target's values after the call, and 1, 2, 3 means untouched.
  // For the source b they are 10, 20 and 3: the A and B parts are taken, while C1 stays at its
  // default.
  const struct {
    const char* what;
    const cSerializable* source;
    bool strict;
    bool checkOnly;
    tERROR expected;
    tDWORD a1, b1, c1;
  } intoC[] = {
      {"A strict", &a, true, false, strictRefusal, 1, 2, 3},
      {"A", &a, false, false, kOk, 1000, 2, 3},
      {"B", &b, false, false, kOk, 10, 20, 3},
      {"C", &c, false, false, kOk, 100, 200, 300},
      {"C strict", &c, true, false, kOk, 100, 200, 300},
      {"A check only", &a, false, true, kOk, 1, 2, 3},
      {"C check only", &c, true, true, kOk, 1, 2, 3},
      {"unrelated", &unrelated, false, false, kErrBadType, 1, 2, 3},
      {"unrelated strict", &unrelated, true, false, strictRefusal, 1, 2, 3},
      {"unrelated check only", &unrelated, false, true, kErrBadType, 1, 2, 3},
      {"null", nullptr, false, false, kErrBadType, 1, 2, 3},
  };
  for (const auto& row : intoC) {
    SCOPED_TRACE(row.what);
    // A new target for each row, so values from one assignment cannot pass for the result of the
    // next.
    TestC target;
    EXPECT_EQ(target.Assign(row.source, row.strict, row.checkOnly), row.expected);
    EXPECT_EQ(target.A1, row.a1);
    EXPECT_EQ(target.B1, row.b1);
    EXPECT_EQ(target.C1, row.c1);
    // The text follows C1: it changes only if the source was a whole TestC, which is the only way
    // to get 300.
    EXPECT_EQ(TextOf(target.CText), row.c1 == 300 ? u"c's c" : u"c");
  }

  const cSerializable* const all[] = {&a, &b, &c, &unrelated};
  for (const cSerializable* row : all) EXPECT_TRUE(row->IsBasedOn(quindle::kAnyClass));
  EXPECT_TRUE(c.IsBasedOn(TestA::kSerId));
  EXPECT_TRUE(c.IsBasedOn(TestB::kSerId));
  // The relation goes one way: a derived row answers to its bases' ids, a base does not answer to
  // a derived id.
  EXPECT_FALSE(a.IsBasedOn(TestC::kSerId));
  EXPECT_FALSE(c.IsBasedOn(TestItem::kSerId));
  EXPECT_EQ(c.GetSize(), sizeof(TestC));
  // A null target is an invalid argument, unlike the null source in the table, which is a bad
  // type.
  EXPECT_EQ(c.CopyTo(nullptr, false), quindle::kErrInvalidArgument);
}

// Records by kind: type ids, flags, offsets and sizes of the class as compiled.
TEST_F(CatalogueTest, DescriptorRecords) {
  const cSerDescriptor& descriptor = TestKinds::Descriptor();
  EXPECT_EQ(descriptor.serId, TestKinds::kSerId);
  EXPECT_STREQ(descriptor.name, "TestKinds");
  EXPECT_EQ(descriptor.size, sizeof(TestKinds));
  EXPECT_EQ(descriptor.implementation, QuindleSerObjDescriptorImpl<TestKinds>::Instance());
  const TestKinds probe;
  // Measures the distance on a live object. The classes have virtual functions, for which offsetof
  // is not guaranteed to work.
  auto offset = [&](const void* member) {
    return static_cast<tDWORD>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&probe));
  };
  // Listed in the order of the row's fields, because the loop below compares entry by entry. A
  // field added to TestKinds needs a line at the same place.
  const struct {
    const char* name;
    tDWORD type;
    tDWORD flags;
    tDWORD offset;
    tDWORD size;
  } expected[] = {
      {"Byte", 0x02, 0, offset(&probe.Byte), 1},
      {"Word", 0x03, 0, offset(&probe.Word), 2},
      {"Number", 0x04, 0, offset(&probe.Number), 4},
      {"Wide", 0x05, 0, offset(&probe.Wide), 8},
      {"Stamp", 0x1E, 0x20000000, offset(&probe.Stamp), 8},
      {"Guid", 0x30, 0, offset(&probe.Guid), 16},
      {"HourMask", 0x30, 0, offset(&probe.HourMask), 21},
      {"Marks", 0x30, 0x800, offset(&probe.Marks), 16},
      {"Name", 0x38, 0, offset(&probe.Name), sizeof(cWString)},
      {"Note", 0x38, 0, offset(&probe.Note), sizeof(cWString)},
      {"Numbers", 0x04, 0x20, offset(&probe.Numbers), sizeof(QlVectorData)},
      {"Texts", 0x38, 0x20, offset(&probe.Texts), sizeof(QlVectorData)},
      {"Items", TestItem::kSerId, 0x20, offset(&probe.Items), sizeof(QlVectorData)},
      {"Cells", TestItem::kSerId, 0x30, offset(&probe.Cells), sizeof(QlVectorData)},
      {"Inner", TestItem::kSerId, 0, offset(&probe.Inner), sizeof(TestItem)},
      {"Owned", TestItem::kSerId, 0x10, offset(&probe.Owned), sizeof(void*)},
      {"Any", quindle::kAnyClass, 0x10, offset(&probe.Any), sizeof(void*)},
      {"Label", 0x40, 0, offset(&probe.Label), sizeof(uvo::types::u16string_t)},
      {"Blob", 0x3B, 0, offset(&probe.Blob), sizeof(uvo::types::byte_vector_t)},
      {"Held", 0x3C, 0, offset(&probe.Held), sizeof(uvo::detail::DescribedObjectPtr)},
      {"Last", 0x04, 0, offset(&probe.Last), 4},
  };
  const cSerDescField* record = descriptor.fields;
  for (const auto& row : expected) {
    SCOPED_TRACE(row.name);
    // Stops at the end mark, so a descriptor with too few records fails here and is not read past
    // its end.
    ASSERT_NE(record->flags, quindle::kFieldsEnd);
    EXPECT_STREQ(record->name, row.name);
    EXPECT_EQ(record->type, row.type);
    EXPECT_EQ(record->flags, row.flags);
    EXPECT_EQ(record->offset, row.offset);
    EXPECT_EQ(record->size, row.size);
    ++record;
  }
  // The loop leaves record just behind the last expected field. Finding the end mark there proves
  // that the descriptor has no further fields.
  EXPECT_EQ(record->flags, quindle::kFieldsEnd);
  // The 8-byte values must sit on 8-byte offsets even though smaller fields come before them.
  EXPECT_EQ(offset(&probe.Wide) % 8, 0u);
  EXPECT_EQ(offset(&probe.Stamp) % 8, 0u);
  EXPECT_LT(offset(&probe.Byte), offset(&probe.Word)) << "fields lie in row order";

  // A base part first, then a plain structure part, then the row's own fields.
  const cSerDescField* withPart = TestWithPart::Descriptor().fields;
  EXPECT_EQ(withPart[0].type, TestA::kSerId);
  // The base is one unnamed record covering all of TestA, while the fields of the plain part are
  // listed singly like the row's own. That makes four records before the end mark, not five.
  EXPECT_EQ(withPart[0].name, nullptr);
  EXPECT_EQ(withPart[0].flags, 0x80u | 0x40000u);
  EXPECT_EQ(withPart[0].size, sizeof(TestA));
  EXPECT_STREQ(withPart[1].name, "P1");
  EXPECT_STREQ(withPart[2].name, "P2");
  EXPECT_STREQ(withPart[3].name, "Own");
  EXPECT_EQ(withPart[4].flags, quindle::kFieldsEnd);

  const cSerDescField* policy = cPolicySettings::Descriptor().fields;
  EXPECT_EQ(cPolicySettings::Descriptor().serId, 0x600u);
  EXPECT_STREQ(policy[0].name, "LockedFields");
  EXPECT_STREQ(policy[1].name, "MandatoriedFields");
  // Both masks carry the flag that Marks has in the table above. Such fields get no index, as the
  // next test shows.
  EXPECT_EQ(policy[0].flags & 0x800, 0x800u);
  EXPECT_EQ(policy[1].flags & 0x800, 0x800u);
  EXPECT_EQ(policy[2].flags, quindle::kFieldsEnd);
}

TEST_F(CatalogueTest, FieldIndexCountsBasePartsAndSkipsUncountedFields) {
  // Counting starts with the base's fields. In TestWithPart, TestA takes 0 and 1, P1 and P2 take 2
  // and 3, and Own is 4. In TestKinds seven fields precede Marks, which is passed over, so Name
  // gets 7.
  const struct {
    tDWORD serId;
    const char* name;
    tDWORD index;
  } cases[] = {
      {TestC::kSerId, "A1", 0},          {TestC::kSerId, "AText", 1},     {TestC::kSerId, "B1", 2},
      {TestC::kSerId, "C1", 3},          {TestC::kSerId, "CText", 4},     {TestWithPart::kSerId, "P1", 2},
      {TestWithPart::kSerId, "Own", 4},  {TestPolicy::kSerId, "First", 0}, {TestPolicy::kSerId, "Second", 1},
      {TestPolicy::kSerId, "Third", 2},  {TestPolicy::kSerId, "LockedFields", kNoFieldIndex},
      {TestKinds::kSerId, "Marks", kNoFieldIndex}, {TestKinds::kSerId, "Name", 7},
      {TestPolicy::kSerId, "Missing", kNoFieldIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FieldIndex(c.serId, c.name), c.index);
  }
}

// The names are turned into bit numbers through the field index, and each kind of mark has its own
// mask. The test sets one bit in each and checks that the other mask is not affected.
TEST_F(CatalogueTest, PolicyAccessorsByFieldName) {
  TestPolicy policy;
  EXPECT_EQ(policy.LockedFields, cFieldMask{});
  EXPECT_EQ(policy.MandatoriedFields, cFieldMask{});

  EXPECT_TRUE(policy.Lock("Second"));
  EXPECT_TRUE(policy.Mark("Third"));
  // Second has index 1 although two masks precede it in the object, because they are not counted:
  // First is bit 0 and Third is bit 2.
  EXPECT_TRUE(policy.LockedFields.Test(1));
  EXPECT_TRUE(policy.MandatoriedFields.Test(2));
  EXPECT_TRUE(policy.IsLocked("Second"));
  EXPECT_FALSE(policy.IsLocked("Third"));
  EXPECT_TRUE(policy.IsMandatory("Third"));
  EXPECT_FALSE(policy.IsMandatory("Second"));

  // Kept to show that a refused name changes no bit in either mask.
  const cFieldMask locked = policy.LockedFields;
  const cFieldMask mandatory = policy.MandatoriedFields;
  // LockedFields exists in the row but has no index, so it is refused just like a name that is not
  // there.
  for (const char* unknown : {"Missing", "LockedFields", ""}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(policy.IsLocked(unknown));
    EXPECT_FALSE(policy.IsMandatory(unknown));
    EXPECT_FALSE(policy.Lock(unknown));
    EXPECT_FALSE(policy.Mark(unknown));
    EXPECT_FALSE(policy.Unlock(unknown));
    EXPECT_FALSE(policy.Unmark(unknown));
    EXPECT_EQ(policy.LockedFields, locked);
    EXPECT_EQ(policy.MandatoriedFields, mandatory);
  }

  // A bare cPolicySettings copies its masks into a policy row and nothing else.
  cPolicySettings masks;
  // Bit 0 is the index of First in TestPolicy. The bare object knows nothing of that row, yet the
  // bit gets its meaning once it is copied there.
  masks.LockedFields.Set(0, true);
  TestPolicy target;
  target.First = 77;
  EXPECT_EQ(target.Assign(&masks, false, false), kOk);
  EXPECT_TRUE(target.IsLocked("First"));
  EXPECT_EQ(target.MandatoriedFields, cFieldMask{});
  EXPECT_EQ(target.First, 77u);
  // The source is only a base of the target, so the strict form refuses what the call above
  // accepted.
  EXPECT_EQ(target.Assign(&masks, true, false), quindle::kErrTypeMismatch);

  EXPECT_TRUE(policy.Unlock("Second"));
  EXPECT_TRUE(policy.Unmark("Third"));
  EXPECT_EQ(policy.LockedFields, cFieldMask{});
  EXPECT_EQ(policy.MandatoriedFields, cFieldMask{});
}

// A row relocated by copy and destroy copies each element once; one moved as bytes copies none.
TEST_F(CatalogueTest, VectorRelocationByTheRowsPolicy) {
  static_assert(std::is_same_v<catalogue::MoverFor<TestItem>, cCtrFactory<TestItem>>);
  static_assert(std::is_same_v<catalogue::MoverFor<TestBytesItem>, cSimpleMover<TestBytesItem>>);
  static_assert(std::is_same_v<catalogue::MoverFor<tDWORD>, cSimpleMover<tDWORD>>);
  static_assert(std::is_same_v<catalogue::MoverFor<cWString>, cCtrFactory<cWString>>);

  // Generic so that the same steps run for both rows; only the number of copies expected from the
  // relocation differs.
  auto relocate = [this](auto& vector, int expectedCopies) {
    vector.Add()->Title = u"zero";
    vector.Add()->Title = u"one";
    // Compared after the relocation: bytes moved as they are keep pointing to this buffer, while a
    // copied text has one of its own.
    const char16_t* const buffer = vector[1].Title.buffer;
    // Cleared after the two additions, since growing the vector there may have copied elements
    // too.
    TalliedCopies() = 0;
    ASSERT_EQ(vector.Reserve(10), kOk);
    EXPECT_EQ(TalliedCopies(), expectedCopies);
    // Both sides are truth values: with 0 expected copies the buffer must be the same, with 2 it
    // must be another.
    EXPECT_EQ(vector[1].Title.buffer == buffer, expectedCopies == 0);
    EXPECT_EQ(TextOf(vector[0].Title), u"zero");
    EXPECT_EQ(TextOf(vector[1].Title), u"one");
    vector.Clear();
    // Clearing has to give back the vector's own block as well as the texts, or the count would
    // stay above the start.
    EXPECT_EQ(LiveBlocks(), blocksAtStart_);
  };
  {
    SCOPED_TRACE("copy and destroy");
    cVector<TestItem, catalogue::MoverFor<TestItem>> items;
    // Two elements, each copied exactly once.
    relocate(items, 2);
  }
  {
    SCOPED_TRACE("bytes");
    cVector<TestBytesItem, catalogue::MoverFor<TestBytesItem>> items;
    relocate(items, 0);
  }
}

// Adds an owner for objects and storages that a test gets from the root, so they are given back
// even when an ASSERT ends the test early.
class CatalogueThroughRoot : public CatalogueTest {
 protected:
  void TearDown() override {
    // Must come first: the objects are returned through the root, which has to be still there.
    made_.Release();
    CatalogueTest::TearDown();
  }

  // The slot is returned by reference, so the root writes the new object straight into it and the
  // tear-down finds it without further action.
  cSerializable*& Cell() { return made_.Cell(); }
  hOBJECT Storage() { return made_.Storage(); }

  RootObjects made_;
};

TEST_F(CatalogueThroughRoot, CreateCopyCompareStoreLoadRestore) {
  // Created by id: the defaults.
  cSerializable*& created = Cell();
  ASSERT_EQ(g_QuindleRoot->CreateSerializable(TestKinds::kSerId, &created), kOk);
  const TestKinds defaults;
  EXPECT_TRUE(Equal(*created, defaults));
  EXPECT_EQ(TextOf(static_cast<TestKinds*>(created)->Name), u"default name");
  EXPECT_EQ(static_cast<TestKinds*>(created)->Wide, 0x0102030405060708u);

  TestKinds filled;
  Fill(filled);
  EXPECT_FALSE(Equal(filled, defaults));

  // Copied by the root, then one character changed.
  cSerializable*& copied = Cell();
  ASSERT_EQ(g_QuindleRoot->CopySerializable(&copied, &filled), kOk);
  EXPECT_TRUE(Equal(*copied, filled));
  auto& copy = *static_cast<TestKinds*>(copied);
  // Turns "first item" into "First item". The capital has the smaller code, 0x46 against 0x66, so
  // the copy must sort before the original. The write also relies on the copy having its own
  // buffer.
  copy.Items[0].Title.buffer[0] = u'F';
  EXPECT_LT(g_QuindleRoot->CompareSerializables(copied, &filled, quindle::kAnyClass, 0), 0);

  // Stored and loaded back.
  const hOBJECT storage = Storage();
  // Stored without naming a class but loaded by id on the way back, so the record has to come out
  // as a TestKinds again.
  ASSERT_EQ(g_QuindleRoot->StoreSerializable(&filled, quindle::kAnyClass, storage, "kinds"), kOk);
  cSerializable*& loaded = Cell();
  ASSERT_EQ(g_QuindleRoot->LoadSerializable(&loaded, storage, "kinds", TestKinds::kSerId), kOk);
  EXPECT_TRUE(Equal(*loaded, filled));
  EXPECT_EQ(static_cast<TestKinds*>(loaded)->Label.view(), filled.Label.view());

  // Restored from the stored form.
  std::size_t size = 0;
  ASSERT_EQ(QuindleTestHooks()->SerializedForm(&filled, nullptr, 0, &size), kOk);
  std::vector<unsigned char> form(size);
  // The call above had no buffer and only asked for the size. This one fills a buffer of exactly
  // that size.
  ASSERT_EQ(QuindleTestHooks()->SerializedForm(&filled, form.data(), form.size(), &size), kOk);
  cSerializable*& restored = Cell();
  ASSERT_EQ(g_QuindleRoot->RestoreSerializable(&restored, form.data(), static_cast<tDWORD>(form.size()), 0), kOk);
  EXPECT_TRUE(Equal(*restored, filled));
}

// Every filled object gets stage 3, then 7; nested objects before their owner.
TEST_F(CatalogueThroughRoot, RestoreRunsTheLoadStagesNestedFirst) {
  TestKinds filled;
  Fill(filled);
  std::size_t size = 0;
  ASSERT_EQ(QuindleTestHooks()->SerializedForm(&filled, nullptr, 0, &size), kOk);
  std::vector<unsigned char> form(size);
  ASSERT_EQ(QuindleTestHooks()->SerializedForm(&filled, form.data(), form.size(), &size), kOk);
  // Cleared after the source was filled and serialized, so the log holds only what the restore
  // itself adds.
  StageLog().clear();
  cSerializable*& restored = Cell();
  ASSERT_EQ(g_QuindleRoot->RestoreSerializable(&restored, form.data(), static_cast<tDWORD>(form.size()), 0), kOk);

  const auto& log = StageLog();
  ASSERT_FALSE(log.empty());
  // Guards the loop, which reads the entries in pairs.
  ASSERT_EQ(log.size() % 2, 0u);
  for (std::size_t i = 0; i < log.size(); i += 2) {
    EXPECT_EQ(log[i].second, quindle::kLoadStageFilled);
    EXPECT_EQ(log[i + 1].second, quindle::kLoadStageDone);
    // Both stages of a pair name the same class, so an object is finished before the next one
    // starts its first stage.
    EXPECT_EQ(log[i].first, log[i + 1].first);
  }
  // Two items, the cell's item, the embedded item and the owned one, then the owner last.
  EXPECT_EQ(log.size(), 2u * 6);
  EXPECT_EQ(log.back().first, TestKinds::kSerId);
  // The bound leaves out the last two entries, which belong to the owner; the ten before them must
  // all come from items.
  for (std::size_t i = 0; i + 2 < log.size(); ++i) EXPECT_EQ(log[i].first, TestItem::kSerId);
}

TEST_F(CatalogueThroughRoot, SecondRegistrationIsSilent) {
  // Asked directly, the root reports the duplicate. The two helpers below take the same answer as
  // success, so they can be run again after SetUp.
  EXPECT_EQ(g_QuindleRoot->RegisterDescriptor(&cPolicySettings::Descriptor()), quindle::kErrAlreadyExists);
  EXPECT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), kOk);
  EXPECT_EQ(RegisterDescriptors(*g_QuindleRoot, TestCatalogue()), kOk);
  // A failure other than "already known" is answered.
  CatalogueNode broken{nullptr, nullptr};
  // A node with both members null has no descriptor to offer, and the root's refusal must reach
  // the caller.
  EXPECT_EQ(RegisterDescriptors(*g_QuindleRoot, &broken), quindle::kErrInvalidArgument);

  cSerializable*& policy = Cell();
  ASSERT_EQ(g_QuindleRoot->CreateSerializable(0x600, &policy), kOk);
  // The size tells that the id led to the policy base class itself, which makes the cast on the
  // next line valid.
  EXPECT_EQ(policy->GetSize(), sizeof(cPolicySettings));
  EXPECT_EQ(static_cast<cPolicySettings*>(policy)->LockedFields, cFieldMask{});
}

}  // namespace
}  // namespace product::test
