// lunquet's entry and registration: the values it registers, the tables rebuilt at every load and
// the external table filled once, its forwarders, and a refused registration.
#include "registry_mapper.h"

#include "loaded_lunquet.h"
#include "recording_root.h"
#include "trace_lines.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace quindle;
using namespace lunquet;
using lunquet::test::kLunquet;
using quindle_plugins::MethodWord;
using quindle_plugins::test::RecordingRoot;

// Checks how lunquet registers itself, by two routes. The first fixture hands the plug-in's entry
// a recording root, so a test can read the registered values and tables and call the functions in
// them directly. The second goes through the runtime's LoadPlugin and judges the outcome by
// whether a mapper can then be created. Both routes also try a registration that is refused with
// the code below, which is negative as a tERROR and so counts as a failure.
constexpr tERROR kRefused = static_cast<tERROR>(0x80000107u);

std::string LunquetPath() { return std::string(LUNQUET_DIR) + "/" + lunquet::test::kLunquet; }

class LunquetEntry : public quindle_plugins::test::RecordedPluginEntry {
 protected:
  LunquetEntry() : RecordedPluginEntry(LunquetPath()) {}
};

TEST_F(LunquetEntry, RegistersTheMapperWithItsTables) {
  const RecordingRoot::Registration& registration = Load();
  ASSERT_EQ(root_.registrations.size(), 1u);
  EXPECT_EQ(registration.iid, 13u);
  EXPECT_EQ(registration.pid, 36u);
  EXPECT_EQ(registration.subtype, 0u);
  EXPECT_EQ(registration.version, 1u);
  EXPECT_EQ(registration.vendor, 100u);
  // Both sides follow the struct in registry_mapper.h, so the plug-in and this test have to be
  // built from the same header.
  EXPECT_EQ(registration.instanceSize, sizeof(MapperInstance));
  EXPECT_EQ(registration.flags, 0u);

  ExpectInternalSlots(registration, {1, 2, 3, 5, 6, 10});
  // The loop below indexes the table up to 22, so a smaller count has to end the test here.
  ASSERT_EQ(registration.externalCount, 23u);
  for (tDWORD entry = 0; entry < 23; ++entry) EXPECT_NE(registration.external[entry], nullptr) << entry;

  // Rows with a handler flag carry 0 as offset and size, while the clear-on-init row gives the
  // field's offset and 4 bytes, as the runtime reads and writes it in place. The comment's 49 is
  // its 48 characters and the terminator; 0xFFFFFFF4 is -12 in 32 bits.
  const ExpectedProperty expected[] = {
      {0x21A00082, 1, 4, 4, false, false},
      {0x20900083, 0, 49, 12, false, false},  // the comment, checked below
      {0x20601000, 0, 0, 0, true, true},
      {0x20401002, 0, 0, 0, true, false},
      {0x20401003, offsetof(MapperInstance, clearOnInit), 4, 35, false, false},
      {0x20601004, 0, 0, 0, true, true},
      {0x20901005, 0, 0, 32, true, true},
      {0x20C01006, 0, 0, 32, true, true},
      {0x33202000, 0, 0, 48, true, true},
      {0x30402001, 0, 0, 32, true, true},
      {0x30902002, 0, 0, 32, true, true},
      {0x21B0004C, 0xFFFFFFF4u, 4, 4, false, false},
  };
  ExpectProperties(registration, expected, "presents key of some registry as registry itself");
  EXPECT_EQ(entry_(&root_, QL_PLUGIN_UNLOAD, nullptr), 1);
}

TEST_F(LunquetEntry, EveryLoadRebuildsItsTablesButTheExternalOneIsFilledOnce) {
  ExpectASecondLoadRebuildsAllButTheExternalTable(0, kQlObjectInit, 5);
}

TEST_F(LunquetEntry, OtherReasonsAnswerOneAndRegisterNothing) { ExpectOtherReasonsIgnored(); }

TEST_F(LunquetEntry, RefusedRegistrationAnswersZeroWithTheCode) { ExpectARefusedRegistrationAnswersZero(kRefused); }

// The constructor's two table words, and the external table's entries handing each call to the
// object's own method of the same number: seen on an object built in the test's memory.
TEST_F(LunquetEntry, ExternalEntriesReachTheObjectsOwnMethods) {
  const RecordingRoot::Registration registration = Load();
  // Zeroed, so the underlying registry is null and the mapped key 0. The methods called below
  // therefore have to answer without reaching a registry.
  struct {
    QlObjectHeader header;
    MapperInstance instance;
  } object{};
  object.header.data = &object.instance;
  const auto objectNew = reinterpret_cast<QlObjectNew>(registration.internal[kQlObjectNew]);
  // Only a construction with an object acts.
  EXPECT_EQ(objectNew(&object.header, 0), kOk);
  // The call answers kOk whether or not it constructs, so the table pointer is what shows that
  // nothing was done.
  EXPECT_EQ(object.header.table, nullptr);
  EXPECT_EQ(objectNew(nullptr, 1), kOk);
  ASSERT_EQ(objectNew(&object.header, 1), kOk);
  ASSERT_NE(object.header.table, nullptr);
  // The placeholder system table until the runtime puts its own there.
  IQuindleSystem& placeholder = *object.header.system;
  tDWORD size = 0;
  EXPECT_EQ(placeholder.GetProperty(&size, 0x20401003, nullptr, 0), kErrNotInitialized);
  EXPECT_EQ(placeholder.GetParent(0), nullptr);
  EXPECT_EQ(placeholder.ValidateObject(nullptr, 0, 0, 0, 0), kErrNotInitialized);

  // Takes the function from the registered external table, not from the object's own, so the call
  // passes through the forwarder. The argument lands in the first word after the object, where
  // methods 3, 9, 10 and 13 to 16 take their key.
  const auto call = [&](tDWORD method, MethodWord a = 0) {
    return reinterpret_cast<quindle_plugins::ForwardedMethod>(registration.external[method])(&object.header, a, 0, 0,
                                                                                            0, 0);
  };
  EXPECT_EQ(call(19), kErrNotImplemented);
  EXPECT_EQ(call(20), static_cast<tERROR>(0x80000042u));
  EXPECT_EQ(call(21), static_cast<tERROR>(0x80000042u));
  EXPECT_EQ(call(22), kOk);
  EXPECT_EQ(call(3, 0), kOk);  // the mapped key is not closed
  // Set straight in the instance, without the property. With a null underlying registry, the
  // refusal has to come before the registry is used.
  object.instance.readOnly = 1;
  for (const tDWORD method : {9u, 10u, 13u, 14u, 15u, 16u}) EXPECT_EQ(call(method, 1), kErrWriteRefused) << method;
}

// Through the runtime's loading.
class LunquetLoading : public lunquet::test::LoadedLunquet {
 protected:
  // SetUp reads the switch, so it is cleared in the constructor, which runs earlier; the tests
  // here load the plug-in themselves.
  LunquetLoading() { loadAtSetUp_ = false; }

  // Creates a mapper under the root and closes it at once, without CreateObjectDone, so neither a
  // path nor an underlying registry is needed. The result tells whether the interface is
  // registered at that moment.
  tERROR CreateMapper() {
    hOBJECT object = nullptr;
    const tERROR result = RootSystem().CreateObject(&object, kIidRegistry, kPidRegistryMapper, 0);
    if (result >= 0) {
      EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
    }
    return result;
  }
};

TEST_F(LunquetLoading, LoadsAndRegistersAgainAfterAnUnload) {
  // The plug-in stays in the process between the loads, as the runtime's second load finds it.
  void* pinned = dlopen(LunquetPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(pinned, nullptr);
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    ASSERT_EQ(root_->LoadPlugin(&module_, kLunquet, 0, kCodePageNarrow), kOk);
    EXPECT_EQ(CreateMapper(), kOk);
    ASSERT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), kOk);
    // Releasing the module takes its registration away, even though the pinned library is still in
    // the process.
    EXPECT_EQ(CreateMapper(), kErrNotFound);
  }
  EXPECT_EQ(QuindleTestHooks()->TraceCount(), 0u);
  dlclose(pinned);
}

TEST_F(LunquetLoading, RefusedRegistrationIsTracedAndTheLoadRefused) {
  // Has to be set before LoadPlugin, since the plug-in registers its interface during the load.
  QuindleTestHooks()->FailOperation("RegisterInterface", kRefused);
  EXPECT_EQ(root_->LoadPlugin(&module_, kLunquet, 0, kCodePageNarrow), kRefused);
  EXPECT_EQ(module_, nullptr);
  const auto lines = quindle_plugins::test::TraceLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Registry(IID_REGISTRY) registered [" +
                                quindle_plugins::test::ResultCodeText(*root_, kRefused) + "]");
  EXPECT_EQ(lines[0].level, 200u);
  EXPECT_EQ(lines[1].text, "cannot register \"Registry\" interface");
  EXPECT_EQ(lines[1].level, 300u);
  EXPECT_EQ(CreateMapper(), kErrNotFound);
}

}  // namespace
