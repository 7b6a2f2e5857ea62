// The core library: the root, objects of a plug-in's interface, properties, messages, plug-ins
// and the heap, reached the way plug-ins reach them.
#include <quindle/core.h>
#include <quindle/io.h>
#include <quindle/plugin.h>
#include <quindle/registry.h>
#include <quindle/serializable.h>
#include <quindle/test_hooks.h>

#include "test_plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quindle;

const QlTestHooks& Hooks() {
  return *QuindleTestHooks();
}

// Calls slot `slot` of an object's interface table the way a caller without our headers does.
template <class R, class... Args>
R CallSlot(void* object, std::size_t slot, Args... args) {
  // The object's first word holds the address of its table, and the object itself goes in as the
  // first argument, as a method's implicit this would. The argument types are deduced at the call
  // and make up the signature of the cast, so callers spell them out: tDWORD{0} passes a tDWORD
  // where a bare 0 would pass an int.
  const auto* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<R (*)(void*, Args...)>(table[slot])(object, args...);
}

// Copies the reports into strings of its own, so the result does not depend on what the hooks do
// with their texts afterwards.
std::vector<std::string> Reports() {
  std::vector<std::string> reports;
  for (std::size_t i = 0; i < Hooks().ReportCount(); ++i) reports.emplace_back(Hooks().Report(i));
  return reports;
}

// Counts reports that contain the text, not its occurrences: a report naming it twice still adds
// one.
std::size_t CountReports(const std::string& part) {
  std::size_t count = 0;
  for (const std::string& report : Reports()) count += report.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// Gives a test a freshly loaded root and a log of the plug-in events sent while it runs. SetUp
// registers Record for the event ids, the test plug-ins' events land in events_ in order of
// arrival, and the tests compare that log with the sequence they expect. TearDown unloads the root
// unless the test has done so itself and set root_ to null.
class QuindleCore : public ::testing::Test {
 protected:
  // The defaulted comparison lets a test check a whole sequence at once by comparing vectors of
  // events.
  struct Event {
    tDWORD id;
    hOBJECT object;
    bool operator==(const Event&) const = default;
  };

  void SetUp() override {
    // Set before the root is loaded, so the directory is in place for any plug-in search; the last
    // argument overwrites a value inherited from the environment.
    setenv("QUINDLE_PLUGIN_DIR", QUINDLE_TEST_PLUGIN_DIR, 1);
    Hooks().Reset();
    ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
    // Covers both ends of the range, so it relies on the event ids being consecutive; an event
    // with an id outside it would not reach events_. The fixture is passed as the context that
    // Record casts back.
    for (tDWORD id = kEventLoad; id <= kEventDestroy; ++id) Hooks().SetMessageHandler(kTestEventClass, id, Record, this);
  }

  void TearDown() override {
    // Null when the load in SetUp failed, or when a test unloaded the root and cleared the
    // pointer. Unloading a null root is an error, as OneRootAtATime checks.
    if (root_ != nullptr) {
      EXPECT_EQ(QuindleUnload(root_), kOk);
    }
    // Comes after the unload, which can still send close and unload events to Record with this
    // fixture as the context.
    Hooks().Reset();
  }

  // Static, so it fits a plain function pointer; the fixture comes back through the context
  // argument. Only the id and the object are kept, and the message class is dropped because the
  // handlers are registered for one class.
  static tERROR Record(void* self, hOBJECT, tDWORD, tDWORD id, hOBJECT object, void*, tDWORD*) {
    static_cast<QuindleCore*>(self)->events_.push_back({id, object});
    return kFalse;
  }

  IQuindleSystem& RootSystem() { return *root_->System(); }
  // The cast holds because the root starts with the same words as an object: its table, then its
  // system interface.
  hOBJECT RootObject() { return reinterpret_cast<hOBJECT>(root_); }

  // Each successful call takes one reference to the module, given back with Release. Tests that
  // drop the result leave the plug-in to be unloaded with the root.
  hOBJECT LoadTestPlugin(const char* name = "ql_test_registry.qlm") {
    hOBJECT module = nullptr;
    EXPECT_EQ(root_->LoadPlugin(&module, name, 0, kCodePageNarrow), kOk);
    return module;
  }

  // A completed object of the test interface under `parent`.
  hOBJECT Create(hOBJECT parent) {
    // CreateObjectQuick creates and completes in one call, so callers must not add a
    // CreateObjectDone. The check is not fatal: after a failure the test goes on with whatever
    // handle came back.
    hOBJECT object = nullptr;
    EXPECT_EQ(QlSystemOf(parent)->CreateObjectQuick(&object, kTestIid, kTestPid, 0), kOk);
    return object;
  }

  // The reference points into the object's own data, so it may be used only while the object is
  // open.
  static QlTestInstance& Instance(hOBJECT object) { return *static_cast<QlTestInstance*>(object->data); }

  // Handles are compared by address alone, so if a closed object's address is used again, the
  // events of both objects match.
  std::vector<Event> EventsOf(hOBJECT object) const {
    std::vector<Event> found;
    for (const Event& event : events_) {
      if (event.object == object) found.push_back(event);
    }
    return found;
  }

  std::size_t CountEvents(tDWORD id) const {
    std::size_t count = 0;
    for (const Event& event : events_) count += event.id == id ? 1 : 0;
    return count;
  }

  // Null means there is no root for TearDown to unload.
  IQuindleRoot* root_ = nullptr;
  // Starts with the kEventLoad of any plug-in the test loads; tests interested in a later step
  // clear it first.
  std::vector<Event> events_;
};

// ---------------------------------------------------------------------------
// The root and the interface tables
// ---------------------------------------------------------------------------

TEST_F(QuindleCore, OneRootAtATime) {
  IQuindleRoot* second = nullptr;
  EXPECT_EQ(QuindleLoad(&second, kQuindleVersion, 0, 0, 0), kErrAlreadyExists);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(QuindleUnload(nullptr), kErrInvalidArgument);
  // The root is an object: its second word is its system interface.
  EXPECT_EQ(RootObject()->system, &RootSystem());
  // Interface id 0 accepts an object of any interface.
  EXPECT_EQ(RootSystem().ValidateObject(RootObject(), 0, 0, 0, 0), kOk);
}

// The slot numbers are a binary contract with callers that have no headers. Adding, removing or
// reordering a virtual method shifts the slots after it, and this test then calls the wrong
// function. The argument lists have to match the methods exactly, since the compiler cannot check
// them through the cast.
TEST_F(QuindleCore, SlotsAnswerByNumber) {
  tPROPID id = 0;
  EXPECT_EQ(CallSlot<tERROR>(root_, 3, &id, "QL_BASE_GUI_PROP", tDWORD{0xC00000}), kOk);
  EXPECT_NE(id, 0u);
  // Starts non-null, so the null check below proves that the failed lookup cleared the cell.
  QlFunction cell = reinterpret_cast<QlFunction>(&id);
  EXPECT_EQ(CallSlot<tERROR>(root_, 14, &cell, tDWORD{1}, tDWORD{0x12345678}, tDWORD{0}), kErrNotFound);
  EXPECT_EQ(cell, nullptr);
  hOBJECT module = nullptr;
  EXPECT_EQ(CallSlot<tERROR>(root_, 39, &module, "params.qlm", tDWORD{0}, kCodePageNarrow), kOk);
  ASSERT_NE(module, nullptr);
  // Takes the same argument as the module's Release and gives back the reference from the load
  // above.
  EXPECT_EQ(CallSlot<tERROR>(module, 2, tDWORD{0}), kOk);

  IQuindleSystem* system = &RootSystem();
  EXPECT_EQ(CallSlot<tERROR>(system, 10, tPROPID{0x20401020}, tDWORD{7}), kOk);
  tDWORD value = 0;
  tDWORD size = 0;
  EXPECT_EQ(CallSlot<tERROR>(system, 0, &size, tPROPID{0x20401020}, static_cast<void*>(&value), tDWORD{4}), kOk);
  EXPECT_EQ(value, 7u);
  // The pointer is stored as it is: slot 62 returns the address of value, not its content.
  EXPECT_EQ(CallSlot<tERROR>(system, 63, tPROPID{0x20C00100}, static_cast<void*>(&value)), kOk);
  EXPECT_EQ(CallSlot<void*>(system, 62, tPROPID{0x20C00100}), &value);
  void* block = nullptr;
  EXPECT_EQ(CallSlot<tERROR>(system, 52, &block, tDWORD{8}), kOk);
  EXPECT_EQ(CallSlot<tERROR>(system, 54, block), kOk);
  EXPECT_EQ(CallSlot<tERROR>(system, 21, RootObject(), tIID{0}, tDWORD{0}, tDWORD{0}, tDWORD{0}), kOk);
}

// These slots hold a function that answers an error, so a call by number ends in
// kErrNotImplemented instead of a jump through an empty entry. They also keep the later slots at
// their numbers.
TEST_F(QuindleCore, UnusedSlotsAreNotImplemented) {
  for (std::size_t slot : {1, 2, 12, 40, 47}) {
    EXPECT_EQ(CallSlot<tERROR>(root_, slot), kErrNotImplemented) << "root slot " << slot;
  }
  for (std::size_t slot : {1, 5, 22, 29, 44, 55, 61, 64, 71, 81}) {
    EXPECT_EQ(CallSlot<tERROR>(&RootSystem(), slot), kErrNotImplemented) << "system slot " << slot;
  }
}

// A name maps to one id for as long as it is spelled the same: the trailing space in the third
// call makes another name and so another id. The last argument gives the type, here 0xC00000 for a
// pointer, which is then read back out of the id.
TEST_F(QuindleCore, CustomPropertyIdsByName) {
  tPROPID first = 0;
  tPROPID again = 0;
  tPROPID other = 0;
  ASSERT_EQ(root_->RegisterCustomPropId(&first, "QL_REMOTE_MANAGER_PROP", 0xC00000), kOk);
  EXPECT_EQ(root_->RegisterCustomPropId(&again, "QL_REMOTE_MANAGER_PROP", 0xC00000), kOk);
  EXPECT_EQ(root_->RegisterCustomPropId(&other, "QL_REMOTE_MANAGER_PROP ", 0xC00000), kOk);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(PropertyType(first), kTypePointer);
  // A pointer property of the root, read back.
  int target = 0;
  // The root publishes the remote manager there.
  EXPECT_NE(RootSystem().GetPropPtr(first), nullptr);
  // Replaces the pointer the root published; the change ends with this test's root.
  EXPECT_EQ(RootSystem().SetPropPtr(first, &target), kOk);
  EXPECT_EQ(RootSystem().GetPropPtr(first), &target);

  // Makes the registration of this one name fail, which a caller sees as kErrNotFound.
  Hooks().RefuseName("QL_BASE_GUIINIT_PROP");
  tPROPID refused = 0;
  EXPECT_EQ(root_->RegisterCustomPropId(&refused, "QL_BASE_GUIINIT_PROP", 0xC00000), kErrNotFound);
  EXPECT_EQ(root_->RegisterCustomPropId(nullptr, "X", 0xC00000), kErrInvalidArgument);
}

TEST_F(QuindleCore, UnknownExportsLeaveCellsNull) {
  // Both cells start with a real function address, so a cell the call skipped would not pass for
  // one it had cleared.
  QlFunction first = reinterpret_cast<QlFunction>(&Hooks);
  QlFunction second = reinterpret_cast<QlFunction>(&Hooks);
  // The entry with a null cell ends the table. The call does not stop at the first miss: it also
  // clears the second cell, and the count goes from 99 to 0.
  QlImportTableEntry table[] = {{&first, 1, 0x11111111}, {&second, 5, 0x22222222}, {nullptr, 0, 0}};
  tDWORD resolved = 99;
  EXPECT_EQ(root_->ResolveImportTable(&resolved, table, 49035), kErrNotFound);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(resolved, 0u);
  // The count is optional, so a null pointer for it is accepted; a null cell in ResolveExport is
  // not.
  EXPECT_EQ(root_->ResolveImportTable(nullptr, table, 0), kErrNotFound);
  EXPECT_EQ(root_->ResolveExport(nullptr, 1, 0x5EC5256C, 2), kErrInvalidArgument);
}

// ---------------------------------------------------------------------------
// Objects of a registered interface
// ---------------------------------------------------------------------------

TEST_F(QuindleCore, ObjectLifeCallsTheInternalSlotsInOrder) {
  hOBJECT module = LoadTestPlugin();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(CountEvents(kEventLoad), 1u);

  hOBJECT object = nullptr;
  // CreateObject leaves the object uncompleted, which lets the test look at it before
  // CreateObjectDone.
  ASSERT_EQ(RootSystem().CreateObject(&object, kTestIid, kTestPid, 0), kOk);
  ASSERT_NE(object, nullptr);
  // Zeroed instance data behind the three words; the second word reaches the system interface
  // again once ObjectNew has left its placeholder, before the initialisation runs.
  EXPECT_EQ(object->data, object + 1);
  EXPECT_EQ(Instance(object).systemAtInit, object->system);
  // An object becomes the child of the object whose system interface created it, here the root,
  // and the parent is already set when the initialisation runs.
  EXPECT_EQ(Instance(object).parentAtInit, RootObject());
  EXPECT_EQ(Instance(object).answer, 0u);
  EXPECT_EQ(QlSystemOf(object)->GetParent(0), RootObject());
  EXPECT_EQ(EventsOf(object), (std::vector<Event>{{kEventConstruct, object}, {kEventInit, object}}));

  EXPECT_EQ(QlSystemOf(object)->CreateObjectDone(), kOk);
  EXPECT_EQ(QlSystemOf(object)->ValidateObject(object, kTestIid, 0, 0, 0), kOk);
  // A live object asked for under another interface id is refused just like a dead one.
  EXPECT_EQ(QlSystemOf(object)->ValidateObject(object, kTestIid + 1, 0, 0, 0), kErrInvalidArgument);
  // With no buffer the call returns just the count. The root and the loaded module are not part of
  // it, so one test object gives 1.
  std::size_t live = Hooks().LiveObjects(nullptr, 0);
  EXPECT_EQ(live, 1u);

  events_.clear();
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
  EXPECT_EQ(events_, (std::vector<Event>{{kEventPreClose, object}, {kEventClose, object}, {kEventDestroy, object}}));
  // Goes through the root, because the object's own system interface must not be used after the
  // close.
  EXPECT_EQ(RootSystem().ValidateObject(object, 0, 0, 0, 0), kErrInvalidArgument);
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
  EXPECT_EQ(CallSlot<tERROR>(module, 2, tDWORD{0}), kOk);
}

// Builds parent with children older and newer, and grandchild under older. Closing takes the
// newest child first and finishes a child's own subtree before the child: newer, then grandchild,
// older and at last parent. No handler therefore runs for an object whose parent is already
// destroyed.
TEST_F(QuindleCore, ClosingClosesChildrenNewestFirst) {
  LoadTestPlugin();
  hOBJECT parent = Create(RootObject());
  hOBJECT older = Create(parent);
  hOBJECT newer = Create(parent);
  hOBJECT grandchild = Create(older);
  EXPECT_EQ(QlSystemOf(grandchild)->GetParent(kTestIid), older);
  // GetParent returns a parent only if it has the interface asked for; 0 accepts any, and an id
  // that does not match gives null.
  EXPECT_EQ(QlSystemOf(grandchild)->GetParent(0x7777), nullptr);
  EXPECT_EQ(QlSystemOf(newer)->GetParent(0), parent);
  events_.clear();
  EXPECT_EQ(QlSystemOf(parent)->CloseObject(), kOk);
  std::vector<hOBJECT> closed;
  for (const Event& event : events_) {
    // A close sends three events per object; the destroy event is picked so that each object shows
    // up once, in the order it goes.
    if (event.id == kEventDestroy) closed.push_back(event.object);
  }
  EXPECT_EQ(closed, (std::vector<hOBJECT>{newer, grandchild, older, parent}));
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
}

TEST_F(QuindleCore, FailedInitialisationUndoesTheObject) {
  LoadTestPlugin();
  tPROPID failId = 0;
  // Registering the name gives the same id to whoever registers it again, so the plug-in can find
  // the property by name. Any non-null pointer under it will do.
  ASSERT_EQ(root_->RegisterCustomPropId(&failId, kFailInitProperty, 0xC00000), kOk);
  ASSERT_EQ(RootSystem().SetPropPtr(failId, &failId), kOk);
  // Starts non-null to show that the failure clears the handle.
  hOBJECT object = reinterpret_cast<hOBJECT>(&failId);
  EXPECT_EQ(RootSystem().CreateObject(&object, kTestIid, kTestPid, 0), kErrUnexpected);
  EXPECT_EQ(object, nullptr);
  // There is no pre-close or close, because the object never finished its initialisation; only the
  // construction is undone, by the destroy event.
  ASSERT_EQ(events_.size(), 4u);  // load, construct, init, destroy
  EXPECT_EQ(events_[1].id, kEventConstruct);
  EXPECT_EQ(events_[2].id, kEventInit);
  EXPECT_EQ(events_[3], (Event{kEventDestroy, events_[1].object}));
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
}

TEST_F(QuindleCore, FailedCompletionClosesTheQuickObject) {
  LoadTestPlugin();
  // Makes the completion fail after the initialisation has succeeded, a state that needs a real
  // close rather than a plain undo.
  Hooks().FailOperation("CreateObjectDone", kErrUnexpected);
  hOBJECT object = nullptr;
  EXPECT_EQ(RootSystem().CreateObjectQuick(&object, kTestIid, kTestPid, 0), kErrUnexpected);
  EXPECT_EQ(object, nullptr);
  // Three events for load, construct and init plus three for pre-close, close and destroy make
  // six, against four when the initialisation itself fails.
  ASSERT_EQ(events_.size(), 6u);  // load, construct, init, then the close
  EXPECT_EQ(events_[3].id, kEventPreClose);
  EXPECT_EQ(events_[5].id, kEventDestroy);
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
}

TEST_F(QuindleCore, UnknownClassesAreNotFound) {
  hOBJECT object = nullptr;
  EXPECT_EQ(RootSystem().CreateObject(&object, kTestIid, kTestPid, 0), kErrNotFound);
  LoadTestPlugin();
  EXPECT_EQ(RootSystem().CreateObject(&object, kTestIid, kTestPid + 1, 0), kErrNotFound);
  // Plug-in id 0 accepts any plug-in, so here it is the interface id that nobody serves.
  EXPECT_EQ(RootSystem().CreateObject(&object, kTestIid + 1, 0, 0), kErrNotFound);
  EXPECT_EQ(RootSystem().CreateObject(nullptr, kTestIid, 0, 0), kErrInvalidArgument);
  // The failure is used up by one call: the first CreateObject below gets the error and the second
  // succeeds.
  Hooks().FailOperation("CreateObject", kErrOutOfMemory);
  EXPECT_EQ(RootSystem().CreateObject(&object, kTestIid, kTestPid, 0), kErrOutOfMemory);
  EXPECT_EQ(RootSystem().CreateObject(&object, kTestIid, kTestPid, 0), kOk);
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
}

// The test plug-in registers interface 13, which the built-in registry (plug-in 6) and the file
// storage (plug-in 7) serve too; plug-in id 0 finds the registry.
TEST_F(QuindleCore, PluginIdZeroFindsBuiltInsBeforeRegistrations) {
  LoadTestPlugin();
  events_.clear();
  hOBJECT object = nullptr;
  ASSERT_EQ(RootSystem().CreateObject(&object, kTestIid, 0, 0), kOk);
  // No construct event means that the object did not come from the test plug-in; the plug-in id
  // read next tells whose it is.
  EXPECT_EQ(CountEvents(kEventConstruct), 0u);
  tDWORD pid = 0;
  EXPECT_EQ(QlSystemOf(object)->GetProperty(nullptr, kPropPluginId, &pid, sizeof pid), kOk);
  EXPECT_EQ(pid, kPidWindowsRegistry);
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
  ASSERT_EQ(RootSystem().CreateObject(&object, kTestIid, kTestPid, 0), kOk);
  EXPECT_EQ(CountEvents(kEventConstruct), 1u);
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
}

// The handle has to be looked up by its address before anything is read through it. The first
// address is readable memory that holds no object, and 0x10 is normally not mapped, so following
// it would crash the test.
TEST_F(QuindleCore, ValidateReadsNothingUnknown) {
  long local[4] = {};
  EXPECT_EQ(RootSystem().ValidateObject(reinterpret_cast<hOBJECT>(local), 0, 0, 0, 0), kErrInvalidArgument);
  EXPECT_EQ(RootSystem().ValidateObject(nullptr, 0, 0, 0, 0), kErrInvalidArgument);
  EXPECT_EQ(RootSystem().ValidateObject(reinterpret_cast<hOBJECT>(std::uintptr_t{0x10}), 0, 0, 0, 0),
            kErrInvalidArgument);
}

// ---------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------

TEST_F(QuindleCore, TablePropertiesByKind) {
  LoadTestPlugin();
  hOBJECT object = Create(RootObject());
  IQuindleSystem& system = *QlSystemOf(object);
  tDWORD size = 0;
  tDWORD value = 0;

  // Kind 4: the value word; writes refused.
  EXPECT_EQ(system.GetProperty(&size, 0x21A00082, &value, sizeof value), kOk);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(system.SetPropertyDword(0x21A00082, 2), kErrReadOnly);

  // Kind 12: the constant data.
  char comment[64] = {};
  EXPECT_EQ(system.GetPropertyString(&size, 0x20900083, comment, sizeof comment, kCodePageNarrow), kOk);
  EXPECT_STREQ(comment, kTestComment);
  // The size counts the terminator, as sizeof does for the array.
  EXPECT_EQ(size, sizeof kTestComment);
  EXPECT_EQ(system.SetPropertyString(nullptr, 0x20900083, "x", 0, kCodePageNarrow), kErrReadOnly);

  // Kinds 3 and 35: the instance field at the offset.
  EXPECT_EQ(system.SetPropertyDword(kPropAnswer, 5), kOk);
  EXPECT_EQ(Instance(object).answer, 5u);
  EXPECT_EQ(system.SetPropertyDword(kPropFlag35, 6), kOk);
  EXPECT_EQ(Instance(object).flag, 6u);
  // Written behind the property's back: reading 9 through GetProperty shows that the value comes
  // from the field itself and not from a copy kept at the last set.
  Instance(object).flag = 9;
  EXPECT_EQ(system.GetProperty(&size, kPropFlag35, &value, sizeof value), kOk);
  EXPECT_EQ(value, 9u);
  std::uint16_t shortBuffer = 0;
  // A buffer that is too small still gets the needed size: 2 bytes offered, 4 reported.
  EXPECT_EQ(system.GetProperty(&size, kPropFlag35, &shortBuffer, sizeof shortBuffer), kErrBufferTooSmall);
  EXPECT_EQ(size, 4u);

  // Kind 0: the handlers.
  EXPECT_EQ(system.SetPropertyDword(kPropReadOnly, 1), kOk);
  EXPECT_EQ(Instance(object).readOnly, 1u);
  value = 0;
  EXPECT_EQ(system.GetProperty(&size, kPropReadOnly, &value, sizeof value), kOk);
  EXPECT_EQ(value, 1u);

  // Kind 32: a narrow text handler gets the text with its terminator, whatever the caller's code page.
  EXPECT_EQ(system.SetPropertyString(&size, kPropPath, "SOFTWARE\\Ünï", 0, kCodePageUtf8), kOk);
  // The size is in bytes, not characters. With UTF-8 source text, Ü and ï take two bytes each: 8 +
  // 1 + 2 + 1 + 2 is 14, and the terminator makes 15.
  EXPECT_EQ(Instance(object).pathSize, sizeof "SOFTWARE\\Ünï");
  EXPECT_STREQ(Instance(object).path, "SOFTWARE\\Ünï");
  EXPECT_EQ(system.SetPropertyString(&size, kPropPath, u"Key\\Sub", 0, kCodePageUtf16), kOk);
  // The UTF-16 input takes 16 bytes, but the handler receives 8: seven narrow characters and the
  // terminator.
  EXPECT_EQ(Instance(object).pathSize, sizeof "Key\\Sub");
  EXPECT_STREQ(Instance(object).path, "Key\\Sub");
  char16_t wide[16] = {};
  // The buffer size is in bytes, so sizeof gives 32 for 16 units. The stored narrow text is
  // converted back and its size is reported in the caller's encoding, 16 bytes.
  EXPECT_EQ(system.GetPropertyString(&size, kPropPath, wide, sizeof wide, kCodePageUtf16), kOk);
  EXPECT_EQ(std::u16string(wide), u"Key\\Sub");
  EXPECT_EQ(size, sizeof u"Key\\Sub");

  // Kind 48: an object through the handlers.
  hOBJECT other = Create(RootObject());
  EXPECT_EQ(system.SetPropPtr(kPropUnderlying, other), kOk);
  EXPECT_EQ(Instance(object).underlying, other);
  EXPECT_EQ(system.GetPropPtr(kPropUnderlying), other);
  EXPECT_EQ(QlSystemOf(other)->CloseObject(), kOk);
  EXPECT_EQ(system.CloseObject(), kOk);
}

// One text stored under one code page and read back under another. The bytes are kept in
// std::string with explicit lengths where they contain zero bytes, which a plain literal would be
// cut at.
struct StoreCase {
  const char* name;
  tPROPID id;
  tCODEPAGE setPage;
  std::string setBytes;  // as the setter passes them (size 0: to the terminator)
  tCODEPAGE getPage;
  std::string expected;  // with the terminator
};

// The id decides how a text is kept: in these cases 0x2090.... is narrow and 0x20A0.... is wide.
// The code page of a call describes only the caller's bytes, so setting and reading may differ. In
// the first case DC 00 6E 00 (Ü, n) comes back as C3 9C 6E and a terminator, 4 bytes.
TEST_F(QuindleCore, StoreByIdTypesTexts) {
  // A, b and the terminator as little-endian UTF-16, two bytes each.
  const std::string utf16Ab("A\0b\0\0\0", 6);
  const StoreCase cases[] = {
      {"narrow from UTF-16", 0x20900041, kCodePageUtf16, std::string("\xDC\0n\0\0\0", 6), kCodePageUtf8,
       std::string("\xC3\x9Cn\0", 4)},
      {"wide from UTF-8", 0x20A00042, kCodePageUtf8, "Ab", kCodePageUtf16, utf16Ab},
      {"wide read narrow", 0x20A00043, kCodePageUtf16, utf16Ab, kCodePageNarrow, std::string("Ab\0", 3)},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    tDWORD size = 0;
    ASSERT_EQ(RootSystem().SetPropertyString(&size, c.id, c.setBytes.data(), 0, c.setPage), kOk);
    char buffer[32] = {};
    // A null buffer asks for the size and succeeds, whereas the one-byte buffer below is an error;
    // both report the full size.
    EXPECT_EQ(RootSystem().GetPropertyString(&size, c.id, nullptr, 0, c.getPage), kOk);
    EXPECT_EQ(size, c.expected.size());
    EXPECT_EQ(RootSystem().GetPropertyString(&size, c.id, buffer, 1, c.getPage), kErrBufferTooSmall);
    EXPECT_EQ(size, c.expected.size());
    ASSERT_EQ(RootSystem().GetPropertyString(&size, c.id, buffer, sizeof buffer, c.getPage), kOk);
    // Built with the reported size, so the comparison covers the terminator and any zero bytes
    // inside UTF-16 text.
    EXPECT_EQ(std::string(buffer, size), c.expected);
  }
  tDWORD size = 0;
  // Three refusals: a UTF-8 lead byte with nothing after it, a code page that is not supported,
  // and a text for an id of a 32-bit type.
  EXPECT_EQ(RootSystem().SetPropertyString(&size, 0x20900044, "\xC3", 0, kCodePageUtf8), kErrInvalidArgument);
  EXPECT_EQ(RootSystem().SetPropertyString(&size, 0x20900044, "x", 0, 1251), kErrInvalidArgument);
  EXPECT_EQ(RootSystem().SetPropertyString(&size, 0x20401044, "x", 0, kCodePageUtf8), kErrInvalidArgument);
  // A text with a size stops there, or at an earlier terminator.
  EXPECT_EQ(RootSystem().SetPropertyString(&size, 0x20900045, "abcdef", 3, kCodePageUtf8), kOk);
  // Three characters are taken from abcdef and a terminator is added, so 4 bytes are stored
  // although the caller's size covered none.
  EXPECT_EQ(size, 4u);
  char raw[8] = {};
  EXPECT_EQ(RootSystem().GetProperty(&size, 0x20900045, raw, sizeof raw), kOk);
  EXPECT_STREQ(raw, "abc");
}

TEST_F(QuindleCore, StoreByIdTypesValues) {
  IQuindleSystem& system = RootSystem();
  tDWORD size = 0;
  // Unset.
  tDWORD value = 0;
  // GetProperty can tell an unset property from a null one by its error; GetPropPtr has only null
  // to answer with.
  EXPECT_EQ(system.GetProperty(&size, 0x20401030, &value, sizeof value), kErrNotFound);
  EXPECT_EQ(system.GetPropPtr(0x20C01031), nullptr);
  // A boolean is 32-bit, set by SetPropertyDword.
  EXPECT_EQ(system.SetPropertyDword(0x20601000, 1), kOk);
  EXPECT_EQ(system.GetProperty(&size, 0x20601000, nullptr, 0), kOk);
  EXPECT_EQ(size, 4u);
  // Pointer-sized kinds, through GetPropPtr/SetPropPtr and through a pointer-sized buffer.
  for (tPROPID id : {tPROPID{0x20C000E7}, tPROPID{0x21F01000}, tPROPID{0x23201002}}) {
    SCOPED_TRACE(id);
    // The address of size serves as the stored value. Later calls change what size contains but
    // not where it is, so the comparisons hold.
    EXPECT_EQ(system.SetPropPtr(id, &size), kOk);
    EXPECT_EQ(system.GetPropPtr(id), &size);
    void* read = nullptr;
    EXPECT_EQ(system.GetProperty(&size, id, &read, sizeof read), kOk);
    EXPECT_EQ(size, sizeof(void*));
    EXPECT_EQ(read, &size);
    // value has 4 bytes, so this expects pointers wider than that, as on a 64-bit platform.
    EXPECT_EQ(system.GetProperty(&size, id, &value, sizeof value), kErrBufferTooSmall);
    EXPECT_EQ(size, sizeof(void*));
  }
  // Other kinds keep the bytes set.
  const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(system.SetProperty(&size, 0x21B00050, bytes, sizeof bytes), kOk);
  unsigned char read[6] = {};
  EXPECT_EQ(system.GetProperty(&size, 0x21B00050, read, sizeof read), kOk);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::memcmp(read, bytes, sizeof bytes), 0);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

struct MessageHandler {
  // Returns whatever the context points to at the time of the call, so a test picks the answer
  // through its own variable.
  static tERROR Answer(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT, void*, tDWORD*) {
    return *static_cast<tERROR*>(context);
  }
};

TEST_F(QuindleCore, MessagesReachReceiversOfTheTargetThenItsAncestors) {
  constexpr tDWORD kClass = 0xCC540336;
  constexpr tDWORD kOtherClass = 0x776C7D0B;
  LoadTestPlugin();
  hOBJECT target = Create(RootObject());
  hOBJECT silent = Create(RootObject());
  hOBJECT answering = Create(RootObject());
  // The instance's answer is what its receiver returns: 1 comes back from SendMessage as kFalse.
  // The silent object keeps its zeroed answer, and messages go on past it to the next receiver.
  Instance(answering).answer = 1;
  // The order matters: silent is asked first, so its count of 1 below shows that the message
  // passed through it before it reached answering.
  const QlMessageHandlerRecord records[] = {{silent, 1, kClass, {}}, {answering, 1, kClass, {}}};
  ASSERT_EQ(QlSystemOf(target)->RegisterMessageHandlers(records, 2), kOk);

  tDWORD count = 4;
  EXPECT_EQ(QlSystemOf(target)->SendMessage(kClass, 0xCC540339, nullptr, nullptr, &count), kFalse);
  EXPECT_EQ(Instance(silent).received, 1u);
  EXPECT_EQ(Instance(answering).lastId, 0xCC540339u);
  // The receiver gets the caller's own length pointer and not a copy, so it could write the length
  // back.
  EXPECT_EQ(Instance(answering).lastLength, &count);
  // A serializable record's length word reaches slot 10 as it is.
  EXPECT_EQ(QlSystemOf(target)->SendMessage(kClass, 1, nullptr, &count, SerializableLengthWord()), kFalse);
  EXPECT_EQ(Instance(answering).lastLength, SerializableLengthWord());
  // No receiver of the class: 2.
  EXPECT_EQ(QlSystemOf(target)->SendMessage(kOtherClass, 1, nullptr, nullptr, nullptr), kNotProcessed);

  // The parent's receivers: registered on the root, reached from its child.
  const QlMessageHandlerRecord onRoot[] = {{answering, 1, kOtherClass, {}}};
  ASSERT_EQ(RootSystem().RegisterMessageHandlers(onRoot, 1), kOk);
  // The target has no receiver for this class, so the message moves up to the root, where
  // answering is registered.
  EXPECT_EQ(QlSystemOf(target)->SendMessage(kOtherClass, 2, nullptr, nullptr, nullptr), kFalse);
  EXPECT_EQ(Instance(answering).lastClass, kOtherClass);

  // A test handler answers first, whatever it answers.
  tERROR zero = 0;
  Hooks().SetMessageHandler(kClass, 7, MessageHandler::Answer, &zero);
  // Taken before the send, so the equal count afterwards proves that the test handler kept the
  // message from the registered receivers.
  const tDWORD before = Instance(answering).received;
  EXPECT_EQ(QlSystemOf(target)->SendMessage(kClass, 7, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(Instance(answering).received, before);

  // A closed receiver's registrations go with it.
  EXPECT_EQ(QlSystemOf(answering)->CloseObject(), kOk);
  // silent is still registered for this class but does not process the message, so with answering
  // gone nobody is left to answer.
  EXPECT_EQ(QlSystemOf(target)->SendMessage(kClass, 3, nullptr, nullptr, nullptr), kNotProcessed);
  EXPECT_EQ(QlSystemOf(target)->SendMessage(kOtherClass, 3, nullptr, nullptr, nullptr), kNotProcessed);

  QlMessageLogEntry last{};
  // Called first without a buffer for the number of entries, then again to fill a vector of that
  // size. The newest entry is the last; messages nobody processed are logged too.
  const std::size_t logged = Hooks().MessageLog(nullptr, 0);
  std::vector<QlMessageLogEntry> log(logged);
  Hooks().MessageLog(log.data(), log.size());
  last = log.back();
  EXPECT_EQ(last.target, target);
  EXPECT_EQ(last.msgClass, kOtherClass);
  EXPECT_EQ(last.msgId, 3u);
  EXPECT_EQ(last.result, kNotProcessed);

  // A receiver that is no live object is refused, and nothing is registered.
  const QlMessageHandlerRecord stale[] = {{silent, 1, kOtherClass, {}}, {answering, 1, kOtherClass, {}}};
  EXPECT_EQ(QlSystemOf(target)->RegisterMessageHandlers(stale, 2), kErrInvalidArgument);
  EXPECT_EQ(QlSystemOf(target)->SendMessage(kOtherClass, 4, nullptr, nullptr, nullptr), kNotProcessed);
}

// ---------------------------------------------------------------------------
// Plug-ins
// ---------------------------------------------------------------------------

TEST_F(QuindleCore, ParamsIsOneModuleWhateverTheCase) {
  hOBJECT upper = nullptr;
  hOBJECT lower = nullptr;
  // The length of 11 covers the ten characters and the terminator, while 0 in the next call means
  // up to the terminator. Both spellings lead to the same module, which now holds two references.
  ASSERT_EQ(root_->LoadPlugin(&upper, "PARAMS.QLM", 11, kCodePageNarrow), kOk);
  ASSERT_EQ(root_->LoadPlugin(&lower, "params.qlm", 0, kCodePageNarrow), kOk);
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(RootSystem().ValidateObject(upper, 0, 0, 0, 0), kOk);
  auto* module = reinterpret_cast<IQuindleModule*>(upper);
  EXPECT_EQ(module->Release(0), kOk);
  // One of the two references is left, so the module is still a live object; the second Release
  // ends it.
  EXPECT_EQ(RootSystem().ValidateObject(upper, 0, 0, 0, 0), kOk);
  EXPECT_EQ(module->Release(0), kOk);
  EXPECT_EQ(RootSystem().ValidateObject(upper, 0, 0, 0, 0), kErrInvalidArgument);
  // A name ends at its first NUL within the length.
  hOBJECT again = nullptr;
  // The length of 18 covers ten characters, the NUL and seven more that must not become part of
  // the name.
  ASSERT_EQ(root_->LoadPlugin(&again, "Params.qlm\0garbage", 18, kCodePageNarrow), kOk);
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(again)->Release(0), kOk);
}

TEST_F(QuindleCore, APluginsDescriptorsGoWithItsUnload) {
  const hOBJECT module = LoadTestPlugin();
  ASSERT_NE(module, nullptr);
  const cSerDescriptor* descriptor = nullptr;
  ASSERT_EQ(root_->FindDescriptor(&descriptor, kTestPluginSerId, nullptr), kOk);
  cSerializable* object = nullptr;
  ASSERT_EQ(root_->CreateSerializable(kTestPluginSerId, &object), kOk);
  EXPECT_EQ(object->GetSerId(), kTestPluginSerId);
  // The object comes from the plug-in's descriptor, so it is destroyed before the Release that
  // unloads the plug-in.
  EXPECT_EQ(root_->DestroySerializable(object), kOk);
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module)->Release(0), kOk);
  EXPECT_EQ(root_->FindDescriptor(&descriptor, kTestPluginSerId, nullptr), kErrNotFound);
  EXPECT_EQ(descriptor, nullptr);
}

// A name has to be a bare file name: both kinds of path separator are refused, even where the file
// itself exists. A file that is found but is no plug-in gives kErrBadType, not kErrNotFound.
TEST_F(QuindleCore, LoadPluginRefusals) {
  struct Case {
    const char* name;
    tERROR expected;
  };
  const Case cases[] = {
      {"nosuch.qlm", kErrNotFound},
      {"ql_test_not_plugin.qlm", kErrBadType},
      {"../ql_test_registry.qlm", kErrInvalidArgument},
      {"sub\\ql_test_registry.qlm", kErrInvalidArgument},
      {"", kErrInvalidArgument},
  };
  for (const Case& c : cases) {
    // Starts non-null, so each case also proves that a refused load clears the handle.
    hOBJECT module = reinterpret_cast<hOBJECT>(&events_);
    EXPECT_EQ(root_->LoadPlugin(&module, c.name, 0, kCodePageNarrow), c.expected) << c.name;
    EXPECT_EQ(module, nullptr) << c.name;
  }
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(root_->LoadPlugin(nullptr, nullptr, 0, kCodePageNarrow), kErrInvalidArgument);
}

TEST_F(QuindleCore, EntryAnsweringZeroGetsNoUnload) {
  hOBJECT module = nullptr;
  EXPECT_EQ(root_->LoadPlugin(&module, "ql_test_refusing.qlm", 0, kCodePageNarrow), kErrUnexpected);
  EXPECT_EQ(module, nullptr);
  // The entry did run, which is why the missing unload event below means something.
  EXPECT_EQ(CountEvents(kEventLoad), 1u);
  ASSERT_EQ(QuindleUnload(root_), kOk);
  // Keeps TearDown from unloading the same root again.
  root_ = nullptr;
  EXPECT_EQ(CountEvents(kEventUnload), 0u);
}

TEST_F(QuindleCore, EntryFailingAfterEnteringIsKeptWithoutModule) {
  hOBJECT module = nullptr;
  EXPECT_EQ(root_->LoadPlugin(&module, "ql_test_failing.qlm", 0, kCodePageNarrow), kErrUnexpected);
  EXPECT_EQ(module, nullptr);
  // Kept: a second load finds it loaded.
  EXPECT_EQ(root_->LoadPlugin(nullptr, "ql_test_failing.qlm", 0, kCodePageNarrow), kOk);
  EXPECT_EQ(CountEvents(kEventLoad), 1u);
  ASSERT_EQ(QuindleUnload(root_), kOk);
  root_ = nullptr;
  // This plug-in had entered before it failed, so it is told of the unload, unlike one whose entry
  // answers zero.
  EXPECT_EQ(CountEvents(kEventUnload), 1u);
}

TEST_F(QuindleCore, LastReleaseUnloadsAndASecondLoadRegistersAgain) {
  hOBJECT first = LoadTestPlugin();
  hOBJECT second = LoadTestPlugin("QL_TEST_REGISTRY.QLM");
  // The name differs only in case, so it is the same module with a second reference and no second
  // load event.
  ASSERT_EQ(first, second);
  EXPECT_EQ(CountEvents(kEventLoad), 1u);
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(first)->Release(0), kOk);
  EXPECT_EQ(CountEvents(kEventUnload), 0u);
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(first)->Release(0), kOk);
  EXPECT_EQ(CountEvents(kEventUnload), 1u);
  hOBJECT object = nullptr;
  // The plug-in's class registrations went with its last reference.
  EXPECT_EQ(RootSystem().CreateObject(&object, kTestIid, kTestPid, 0), kErrNotFound);

  hOBJECT module = LoadTestPlugin();
  EXPECT_EQ(CountEvents(kEventLoad), 2u);
  object = Create(RootObject());
  ASSERT_NE(object, nullptr);
  // Closed before the Release, because the close runs the plug-in's own handlers.
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
  EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module)->Release(0), kOk);
}

// ---------------------------------------------------------------------------
// The heap
// ---------------------------------------------------------------------------

TEST_F(QuindleCore, HeapBlocksAreZeroedAndTheNthCallFails) {
  IQuindleSystem& system = RootSystem();
  // Calls are counted from here, so the first Alloc succeeds, the second fails, and the third
  // works again.
  Hooks().FailHeapCall(2);
  void* first = nullptr;
  // Starts non-null to show that a failed Alloc clears the pointer, whereas a failed Realloc
  // leaves it alone.
  void* second = reinterpret_cast<void*>(&first);
  void* third = nullptr;
  ASSERT_EQ(system.Alloc(&first, 64), kOk);
  EXPECT_EQ(system.Alloc(&second, 64), kErrOutOfMemory);
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(system.Alloc(&third, 64), kOk);
  const std::vector<unsigned char> zeros(64, 0);
  EXPECT_EQ(std::memcmp(first, zeros.data(), 64), 0);
  std::size_t bytes = 0;
  EXPECT_EQ(Hooks().LiveBlocks(&bytes), 2u);
  // Two blocks of 64 bytes: the sum counts the sizes asked for, without any overhead, and the
  // failed call adds nothing.
  EXPECT_EQ(bytes, 128u);
  EXPECT_EQ(system.Free(first), kOk);
  EXPECT_EQ(system.Free(third), kOk);
  EXPECT_EQ(system.Free(nullptr), kOk);
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), 0u);
}

TEST_F(QuindleCore, ReallocKeepsContentsAndOnFailureTheOldBlock) {
  IQuindleSystem& system = RootSystem();
  void* block = nullptr;
  ASSERT_EQ(system.Alloc(&block, 16), kOk);
  std::memcpy(block, "0123456789abcdef", 16);
  void* grown = nullptr;
  ASSERT_EQ(system.Realloc(&grown, block, 4096), kOk);
  EXPECT_EQ(std::memcmp(grown, "0123456789abcdef", 16), 0);
  // The 4080 bytes past the old 16 must be zero as well, as a new block's are.
  const std::vector<unsigned char> zeros(4096 - 16, 0);
  EXPECT_EQ(std::memcmp(static_cast<char*>(grown) + 16, zeros.data(), zeros.size()), 0);

  Hooks().FailHeapCall(1);
  // Set to the old block beforehand, so the usual pattern of passing the same pointer in and out
  // does not lose the block when the call fails.
  void* out = grown;
  EXPECT_EQ(system.Realloc(&out, grown, 1 << 20), kErrOutOfMemory);
  EXPECT_EQ(out, grown);
  EXPECT_EQ(std::memcmp(grown, "0123456789abcdef", 16), 0);
  // The failed call neither freed the old block nor left a new one behind.
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), 1u);
  // A null old block allocates.
  void* fresh = nullptr;
  ASSERT_EQ(system.Realloc(&fresh, nullptr, 8), kOk);
  EXPECT_EQ(system.Free(fresh), kOk);
  EXPECT_EQ(system.Free(grown), kOk);
}

TEST_F(QuindleCore, ForeignPointersAreRefusedAndReported) {
  IQuindleSystem& system = RootSystem();
  // Aligned to 16 so that the address looks like that of a heap block and is not refused merely
  // for being misaligned.
  alignas(16) char local[64] = "untouched";
  void* out = local;
  EXPECT_EQ(system.Free(local), kErrInvalidArgument);
  EXPECT_EQ(system.Realloc(&out, local, 128), kErrInvalidArgument);
  EXPECT_EQ(out, static_cast<void*>(local));
  EXPECT_STREQ(local, "untouched");
  void* block = nullptr;
  ASSERT_EQ(system.Alloc(&block, 8), kOk);
  EXPECT_EQ(system.Free(block), kOk);
  // A block leaves the heap's records when it is freed, so a second Free is treated like any
  // foreign pointer.
  EXPECT_EQ(system.Free(block), kErrInvalidArgument);
  // One report each for the Free and the Realloc of local and for the second Free of block.
  EXPECT_EQ(CountReports("no block of the root heap"), 3u);
}

TEST_F(QuindleCore, UnloadClosesReportsLeaksAndUnloadsPlugins) {
  LoadTestPlugin();
  hOBJECT leaked = Create(RootObject());
  void* block = nullptr;
  // Never freed, so that the unload has a block to report next to the object.
  ASSERT_EQ(RootSystem().Alloc(&block, 24), kOk);
  events_.clear();
  ASSERT_EQ(QuindleUnload(root_), kOk);
  root_ = nullptr;
  // Read after the unload: the reports outlast the root they are about.
  EXPECT_EQ(CountReports("leaked object"), 1u);
  EXPECT_EQ(CountReports("leaked block"), 1u);
  // The object closed as any other, then the plug-in told.
  EXPECT_EQ(events_, (std::vector<Event>{{kEventPreClose, leaked},
                                         {kEventClose, leaked},
                                         {kEventDestroy, leaked},
                                         {kEventUnload, nullptr}}));
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
  // A new root starts empty.
  ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), 0u);
}

}  // namespace
