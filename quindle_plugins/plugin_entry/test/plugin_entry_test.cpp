// The shared plug-in entry: the dispatch of the runtime's reasons over the root cell, the tables
// rebuilt at every load and the external table filled once, the traces of a refused registration,
// the forwarders to an object's own methods and the placeholder system table.
#include "entry_test_plugin.h"

#include <gui_runtime/root_trace.h>
#include <quindle/core.h>
#include <quindle/plugin.h>
#include <quindle/test_hooks.h>
#include <quindle_plugins/plugin_entry.h>

#include "loaded_root.h"
#include "trace_lines.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quindle;
using quindle_plugins::MethodWord;

constexpr char kPluginName[] = "ql_entry_test.so";
constexpr tERROR kRefused = static_cast<tERROR>(0x80000101u);

std::string PluginPath() { return std::string(QUINDLE_ENTRY_TEST_PLUGIN_DIR) + "/" + kPluginName; }

class PluginEntry : public test::LoadedRoot {
 protected:
  void SetUp() override {
    setenv("QUINDLE_PLUGIN_DIR", QUINDLE_ENTRY_TEST_PLUGIN_DIR, 1);
    test::LoadedRoot::SetUp();
  }
  void TearDown() override {
    test::LoadedRoot::TearDown();
    if (pinned_ != nullptr) dlclose(pinned_);
  }

  // Keeps the plug-in in the process across its unloads by the runtime, as a second load in the
  // same process finds it.
  void Pin() {
    pinned_ = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pinned_, nullptr) << dlerror();
  }
  QlPluginEntry Entry() {
    if (pinned_ == nullptr) Pin();
    return reinterpret_cast<QlPluginEntry>(dlsym(pinned_, "DllMain"));
  }

  hOBJECT Load(tERROR expected = kOk) {
    hOBJECT module = nullptr;
    EXPECT_EQ(root_->LoadPlugin(&module, kPluginName, 0, kCodePageNarrow), expected);
    return module;
  }
  static void Release(hOBJECT module) {
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module)->Release(0), kOk);
  }

  hOBJECT CreateTestObject() {
    hOBJECT object = nullptr;
    EXPECT_EQ(RootSystem().CreateObjectQuick(&object, kEntryTestIid, kEntryTestPid, 0), kOk);
    return object;
  }
  static std::uintptr_t Property(hOBJECT object, tPROPID id) {
    std::uintptr_t value = 0;
    tDWORD size = 0;
    EXPECT_EQ(QlSystemOf(object)->GetProperty(&size, id, &value, sizeof value), kOk);
    return value;
  }

  static std::size_t Events(tDWORD event) {
    std::vector<QlMessageLogEntry> log(QuindleTestHooks()->MessageLog(nullptr, 0));
    QuindleTestHooks()->MessageLog(log.data(), log.size());
    std::size_t count = 0;
    for (const QlMessageLogEntry& entry : log) count += entry.msgClass == kEntryEventClass && entry.msgId == event;
    return count;
  }

  void* pinned_ = nullptr;
};

TEST_F(PluginEntry, LoadRegistersWithTheRootCellSetAndUnloadClearsIt) {
  const hOBJECT module = Load();
  EXPECT_EQ(Events(kEntryEventLoad), 1u);
  const hOBJECT object = CreateTestObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Property(object, kPropRootCell), reinterpret_cast<std::uintptr_t>(root_));
  // Built with its own table and the runtime's system interface in place of the placeholder.
  EXPECT_NE(object->table, nullptr);
  EXPECT_EQ(QlSystemOf(object)->ValidateObject(object, kEntryTestIid, 0, 0, 0), kOk);
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
  Release(module);
  // Unloaded with its registration.
  hOBJECT none = nullptr;
  EXPECT_EQ(RootSystem().CreateObjectQuick(&none, kEntryTestIid, kEntryTestPid, 0), kErrNotFound);
}

TEST_F(PluginEntry, SecondLoadRegistersAgainAndFillsTheExternalTableOnce) {
  Pin();
  Release(Load());
  const hOBJECT module = Load();
  EXPECT_EQ(Events(kEntryEventLoad), 2u);
  EXPECT_EQ(Events(kEntryEventFill), 1u);
  // The property table was rebuilt at the second load.
  const hOBJECT object = CreateTestObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Property(object, kPropLoadCount), 2u);
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
  Release(module);
}

TEST_F(PluginEntry, OtherReasonsAnswerOneAndChangeNothing) {
  const QlPluginEntry entry = Entry();
  ASSERT_NE(entry, nullptr);
  // Unload before any load: answers 1, writes nothing.
  tERROR untouched = 0x5A5A;
  EXPECT_EQ(entry(nullptr, QL_PLUGIN_UNLOAD, &untouched), 1);
  EXPECT_EQ(untouched, 0x5A5A);

  const hOBJECT module = Load();
  const hOBJECT object = CreateTestObject();
  ASSERT_NE(object, nullptr);
  // The loader's own notifications (process and thread attach and detach) and anything else.
  for (const std::uint32_t reason : {0u, 1u, 2u, 3u, 99u, 102u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(entry(nullptr, reason, &untouched), 1);
    EXPECT_EQ(untouched, 0x5A5A);
    EXPECT_EQ(Property(object, kPropRootCell), reinterpret_cast<std::uintptr_t>(root_));
  }
  EXPECT_EQ(Events(kEntryEventLoad), 1u);
  // Reason 101 clears the cell; the trace through it then has no root.
  EXPECT_EQ(entry(root_, QL_PLUGIN_UNLOAD, nullptr), 1);
  EXPECT_EQ(Property(object, kPropRootCell), 0u);
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
  Release(module);
}

TEST_F(PluginEntry, RefusedRegistrationIsTracedAndAnswersZero) {
  Pin();
  QuindleTestHooks()->FailOperation("RegisterInterface", kRefused);
  // The entry answers 0 with the code as its result: the runtime hands the code back.
  EXPECT_EQ(Load(kRefused), nullptr);
  const auto lines = quindle_plugins::test::TraceLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "EntryTest(IID_ENTRYTEST) registered [" +
                                quindle_plugins::test::ResultCodeText(*root_, kRefused) + "]");
  EXPECT_EQ(lines[0].level, 200u);
  EXPECT_EQ(lines[0].object, reinterpret_cast<hOBJECT>(root_));
  EXPECT_EQ(lines[1].text, kEntryRefusedText);
  EXPECT_EQ(lines[1].level, 300u);
  hOBJECT none = nullptr;
  EXPECT_EQ(RootSystem().CreateObjectQuick(&none, kEntryTestIid, kEntryTestPid, 0), kErrNotFound);

  // Directly: answer 0 and the code in the result; the root cell stays set.
  tERROR result = 0;
  QuindleTestHooks()->FailOperation("RegisterInterface", kRefused);
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_LOAD, &result), 0);
  EXPECT_EQ(result, kRefused);
  EXPECT_EQ(Entry()(root_, QL_PLUGIN_UNLOAD, nullptr), 1);
}

// Forwarders hand every argument word on unchanged to the method of the object's own table.
struct Recorded {
  hOBJECT object = nullptr;
  MethodWord words[5] = {};
  std::size_t method = 0;
};
Recorded g_recorded;

template <std::size_t Index>
tERROR RecordingMethod(hOBJECT object, MethodWord a, MethodWord b, MethodWord c, MethodWord d, MethodWord e) {
  g_recorded = {object, {a, b, c, d, e}, Index};
  return static_cast<tERROR>(0x100 + Index);
}

TEST(OwnMethodForwarders, HandTheCallToTheObjectsOwnMethod) {
  const QlFunction methods[3] = {reinterpret_cast<QlFunction>(&RecordingMethod<0>),
                                 reinterpret_cast<QlFunction>(&RecordingMethod<1>),
                                 reinterpret_cast<QlFunction>(&RecordingMethod<2>)};
  QlObjectHeader object{methods, nullptr, nullptr};
  std::array<QlFunction, 5> table{};
  quindle_plugins::FillOwnMethodForwarders<3>(table);
  EXPECT_EQ(table[3], nullptr);
  EXPECT_EQ(table[4], nullptr);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(table[i], nullptr);
    const auto forwarder = reinterpret_cast<quindle_plugins::ForwardedMethod>(table[i]);
    EXPECT_EQ(forwarder(&object, 1, ~MethodWord{0}, 3, reinterpret_cast<MethodWord>(&object), 5),
              static_cast<tERROR>(0x100 + i));
    EXPECT_EQ(g_recorded.method, i);
    EXPECT_EQ(g_recorded.object, &object);
    const MethodWord expected[5] = {1, ~MethodWord{0}, 3, reinterpret_cast<MethodWord>(&object), 5};
    for (std::size_t w = 0; w < 5; ++w) EXPECT_EQ(g_recorded.words[w], expected[w]) << w;
  }
}

TEST(BaseMethodTable, AnswersItsFixedValues) {
  const auto table = quindle_plugins::BaseMethodTable();
  ASSERT_EQ(table.size(), 82u);
  const std::vector<std::size_t> zero = {1, 2, 3, 4, 13, 14, 15, 27, 62, 63, 80, 81};
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 5) {
      EXPECT_EQ(reinterpret_cast<std::int64_t (*)()>(table[i])(), 0);
    } else if (i == 68) {
      EXPECT_FALSE(reinterpret_cast<bool (*)()>(table[i])());
    } else {
      const bool answersZero = std::find(zero.begin(), zero.end(), i) != zero.end();
      EXPECT_EQ(reinterpret_cast<tERROR (*)()>(table[i])(), answersZero ? 0 : static_cast<tERROR>(0x800000C2u));
    }
  }
  // An object is built with it in its second word, its own table in the first.
  const QlFunction methods[1] = {nullptr};
  QlObjectHeader object{};
  quindle_plugins::WriteObjectTables(&object, methods);
  EXPECT_EQ(object.table, methods);
  EXPECT_EQ(*reinterpret_cast<const QlFunction* const*>(object.system), table.data());
}

}  // namespace
