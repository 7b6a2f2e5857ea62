// The remote manager: proxy registrations, calls read by type word and carried to the far side a
// test installs, and proxy objects.
#include <quindle/core.h>
#include <quindle/io.h>
#include <quindle/remote.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include <component/uvo/rtl/object.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <vector>

namespace {

using namespace quindle;

// Exercises the remote manager by registering proxy tables, sending calls, and creating and
// closing proxy objects. The fixture loads the root, takes the manager from a custom property and
// installs Record as the far side for one interface id. A call made through CallRemote or
// CallRemoteInline reaches Record, which stores its arguments as 64-bit values and returns the
// answer the test chose. A proxy can be made only after its table is registered, and has to be
// closed before TearDown counts the live objects.
const QlTestHooks& Hooks() {
  return *QuindleTestHooks();
}

tERROR Unused() {
  return kOk;
}

// A generic proxy table: two forwarders' places and the trailer.
struct TrailedTable {
  QlFunction entries[2];
  // Has to be the last part of the table: a size one byte short no longer covers it, and the
  // registration is refused.
  QlProxyTrailer trailer;
};

// A zero word ends a list of type words, so this one describes a call without arguments.
const tDWORD kNoArguments[] = {0};
const tDWORD* const kDescriptors[] = {kNoArguments, kNoArguments};

class QuindleRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    Hooks().Reset();
    ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
    tPROPID id = 0;
    ASSERT_EQ(root_->RegisterCustomPropId(&id, kRemoteManagerProperty, kRemoteManagerPropertyType), kOk);
    manager_ = static_cast<QlRemoteManager*>(root_->System()->GetPropPtr(id));
    ASSERT_NE(manager_, nullptr);
    Hooks().SetRemoteHandler(kIid, Record, this);
  }
  void TearDown() override {
    // An object that a test forgot to close shows up here as a count above 0.
    EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
    EXPECT_EQ(QuindleUnload(root_), kOk);
    Hooks().Reset();
  }

  struct Call {
    tIID iid;
    tDWORD method;
    tDWORD callFlag;
    std::vector<std::uint64_t> values;
  };

  // Copies the values, so a test can compare them after the call has returned. It is static and
  // finds the fixture through self.
  static tERROR Record(void* self, tIID iid, tDWORD method, tDWORD callFlag, const std::uint64_t* values,
                       std::size_t count) {
    auto& test = *static_cast<QuindleRemote*>(self);
    test.calls_.push_back({iid, method, callFlag, std::vector<std::uint64_t>(values, values + count)});
    return test.answer_;
  }

  hOBJECT Proxy(hOBJECT parent = nullptr) {
    hOBJECT proxy = nullptr;
    EXPECT_EQ(Hooks().MakeProxy(parent, kIid, &proxy), kOk);
    return proxy;
  }

  static constexpr tIID kIid = 31;
  IQuindleRoot* root_ = nullptr;
  QlRemoteManager* manager_ = nullptr;
  std::vector<Call> calls_;
  tERROR answer_ = kOk;
  TrailedTable table_{{reinterpret_cast<QlFunction>(&Unused), nullptr},
                      {kProxyTrailerMagic, kProxyTrailerVersion, kDescriptors}};
};

// A forwarder as the proxy tables hold them: the arguments after the object, read in place.
const tDWORD kEveryWidth[] = {0x4, 0x5, 0x80000004, 0x09, 0x30, 0x08000030, 0x1E, 0x6, 0x04000006, 0x39, 0};
// A forwarder receives just the object and its arguments, so it has to reach the manager through a
// global.
QlRemoteManager* g_manager = nullptr;

tERROR ForwardEveryWidth(hOBJECT object, ...) {
  va_list args;
  va_start(args, object);
  // The address of the list is passed and the arguments are read from it by the type words, so a
  // word that disagrees with an argument's width can also spoil those after it.
  const tERROR result = g_manager->CallRemote(object, 1, 7, kEveryWidth, &args);
  va_end(args);
  return result;
}

TEST_F(QuindleRemote, TablesWithoutTheirTrailerAreRefused) {
  const QlFunction bare[2] = {};
  EXPECT_EQ(manager_->RegisterProxy(kIid, bare, sizeof bare, nullptr, 0, 0), kErrInvalidArgument);
  TrailedTable wrong = table_;
  wrong.trailer.magic = 0xFF1234FE;
  EXPECT_EQ(manager_->RegisterProxy(kIid, &wrong, sizeof wrong, nullptr, 0, 0), kErrInvalidArgument);
  wrong = table_;
  wrong.trailer.version = 2;
  EXPECT_EQ(manager_->RegisterProxy(kIid, &wrong, sizeof wrong, nullptr, 0, 0), kErrInvalidArgument);
  EXPECT_EQ(manager_->RegisterProxy(kIid, &table_, sizeof table_ - 1, nullptr, 0, 0), kErrInvalidArgument);
  EXPECT_EQ(manager_->RegisterProxy(kIid, &table_, 4, nullptr, 0, 0), kErrInvalidArgument);
  hOBJECT proxy = nullptr;
  EXPECT_EQ(Hooks().MakeProxy(nullptr, kIid, &proxy), kErrNotFound);

  EXPECT_EQ(manager_->RegisterProxy(kIid, &table_, sizeof table_, nullptr, 0, 23), kOk);
  // A table with a second table needs no trailer; a new registration replaces the last.
  EXPECT_EQ(manager_->RegisterProxy(kIid, bare, sizeof bare, bare, sizeof bare, 0), kOk);
  proxy = Proxy();
  // The proxy points at the registered table itself, not at a copy, so a table has to outlive the
  // proxies made from it.
  EXPECT_EQ(proxy->table, bare);
  EXPECT_EQ(proxy->system->CloseObject(), kOk);
}

TEST_F(QuindleRemote, CallRemoteReadsEachWidthFromAForwarder) {
  ASSERT_EQ(manager_->RegisterProxy(kIid, &table_, sizeof table_, nullptr, 0, 0), kOk);
  hOBJECT proxy = Proxy();
  g_manager = manager_;
  tDWORD count = 0;
  char text[] = "text";
  unsigned char buffer[8] = {};
  std::uint64_t stamp = 0;
  answer_ = kEndOfData;
  // Variadic arguments are not converted to a parameter type, so the casts set the widths: a plain
  // 8 would go as an int, and a 64-bit value must be given as one.
  EXPECT_EQ(ForwardEveryWidth(proxy, tDWORD{0x11223344}, std::uint64_t{0x0102030405060708}, &count, text,
                              static_cast<void*>(buffer), tDWORD{8}, static_cast<void*>(buffer), tDWORD{3},
                              std::uint64_t{0xA1A2A3A4A5A6A7A8}, tDWORD{1}, &stamp, proxy),
            kEndOfData);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].iid, kIid);
  EXPECT_EQ(calls_[0].method, 7u);
  EXPECT_EQ(calls_[0].callFlag, 1u);
  const auto at = [](const void* pointer) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)); };
  // Ten type words before the closing zero yield twelve values, because a buffer word takes a
  // pointer and a length. Shorter values arrive widened to 64 bits.
  EXPECT_EQ(calls_[0].values, (std::vector<std::uint64_t>{0x11223344, 0x0102030405060708, at(&count), at(text),
                                                          at(buffer), 8, at(buffer), 3, 0xA1A2A3A4A5A6A7A8, 1,
                                                          at(&stamp), at(proxy)}));
  // No far side for the interface: not implemented.
  Hooks().SetRemoteHandler(kIid, nullptr, nullptr);
  // A null argument list works here, since kNoArguments asks for no argument to be read.
  EXPECT_EQ(manager_->CallRemote(proxy, 0, 4, kNoArguments, nullptr), kErrNotImplemented);
  EXPECT_EQ(proxy->system->CloseObject(), kOk);
}

TEST_F(QuindleRemote, InlineReadAtReachesTheFarSideAndItsAnswerComesBack) {
  ASSERT_EQ(manager_->RegisterProxy(kIid, &table_, sizeof table_, nullptr, 0, 0), kOk);
  hOBJECT proxy = Proxy();
  tDWORD count = 0;
  unsigned char buffer[16];
  answer_ = kEndOfData;
  // The type words come first and end at a zero; the values follow. The second value, 0x100000002,
  // needs more than 32 bits and so shows that it is not cut short.
  EXPECT_EQ(manager_->CallRemoteInline(proxy, 0, 0, 0x80000004u, 0x5u, 0x08000030u, 0u, &count,
                                       std::uint64_t{0x100000002}, static_cast<void*>(buffer), tDWORD{16}, 0u),
            kEndOfData);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].method, 0u);
  EXPECT_EQ(calls_[0].callFlag, 0u);
  EXPECT_EQ(calls_[0].values,
            (std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(&count), 0x100000002,
                                        reinterpret_cast<std::uintptr_t>(buffer), 16}));
  // Flush: no type words at all.
  answer_ = kOk;
  EXPECT_EQ(manager_->CallRemoteInline(proxy, 0, 4, 0u, 0u), kOk);
  EXPECT_TRUE(calls_[1].values.empty());
  EXPECT_EQ(proxy->system->CloseObject(), kOk);
}

struct CloseOrder {
  IQuindleRoot* root;
  hOBJECT child;
  bool childAliveAtHook = false;
  int hooks = 0;
};
// The hook gets only the proxy, so the test's record is reached through this pointer, set just for
// the time of CloseObject.
CloseOrder* g_close = nullptr;

tERROR WriteBack(hOBJECT proxy) {
  ++g_close->hooks;
  // Runs during the close and asks whether the child is still a valid object, which tells the
  // order of the two.
  g_close->childAliveAtHook = proxy->system->ValidateObject(g_close->child, 0, 0, 0, 0) == kOk;
  return kOk;
}

TEST_F(QuindleRemote, ProxyObjectsHoldDataAndRunTheirCloseHookBeforeTheirChildren) {
  const QlFunction first[5] = {};
  const QlFunction hooks[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<QlFunction>(&WriteBack)};
  ASSERT_EQ(manager_->RegisterProxy(kIid, first, sizeof first, hooks, sizeof hooks, 0), kOk);
  hOBJECT proxy = Proxy();
  EXPECT_EQ(proxy->table, first);
  // A zeroed area behind the third word.
  const auto* area = static_cast<const unsigned char*>(proxy->data);
  for (tDWORD i = 0; i < kProxyDataSize; ++i) ASSERT_EQ(area[i], 0) << i;
  // Its system interface keeps properties and makes children.
  EXPECT_EQ(proxy->system->SetPropertyDword(0x20400100, 5), kOk);
  tDWORD value = 0;
  tDWORD size = 0;
  EXPECT_EQ(proxy->system->GetProperty(&size, 0x20400100, &value, sizeof value), kOk);
  EXPECT_EQ(value, 5u);
  CloseOrder order{root_, nullptr};
  ASSERT_EQ(proxy->system->CreateObject(&order.child, kIidIO, kPidMemoryIO, 0), kOk);
  // The test does not close the child itself: closing the proxy has to take it along, as the final
  // count of 0 shows.
  ASSERT_EQ(order.child->system->CreateObjectDone(), kOk);
  g_close = &order;
  EXPECT_EQ(proxy->system->CloseObject(), kOk);
  g_close = nullptr;
  EXPECT_EQ(order.hooks, 1);
  EXPECT_TRUE(order.childAliveAtHook);
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
}

}  // namespace

namespace {

// A framework object that only counts its references.
class CountedObject final : public uvo::IObject {
 public:
  std::int32_t AddRef() override { return ++references; }
  // Reaching zero deletes nothing, so the object may live on the stack and its count can be read
  // afterwards.
  std::int32_t Release() override { return --references; }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    *out = nullptr;
    return uvo::eNoInterface;
  }
  std::int32_t references = 1;
};

TEST_F(QuindleRemote, TheRemoteTableFindsTheTaskManagerAndHandsOutItsFrameworkInterface) {
  tPROPID id = 0;
  ASSERT_EQ(root_->RegisterCustomPropId(&id, kRemoteApiProperty, kRemoteManagerPropertyType), kOk);
  const auto* table = static_cast<const QlFunction*>(root_->System()->GetPropPtr(id));
  ASSERT_NE(table, nullptr);
  // The table holds untyped pointers; each index goes with one signature, and the compiler would
  // not notice a mismatch.
  const auto find = reinterpret_cast<RemoteFindObject>(table[kRemoteFindObject]);
  const auto release = reinterpret_cast<RemoteReleaseObject>(table[kRemoteReleaseObject]);
  const auto frameworkInterface = reinterpret_cast<RemoteObjectInterface>(table[kRemoteObjectInterface]);

  hOBJECT found = nullptr;
  EXPECT_EQ(find(0xFFFFFFFFu, kRemoteTaskManagerName, &found), kErrNotFound);
  hOBJECT taskManager = nullptr;
  ASSERT_EQ(root_->CreateObject(&taskManager, kIidTaskManager, kPidTaskManager, 0), kOk);
  ASSERT_EQ(find(0xFFFFFFFFu, kRemoteTaskManagerName, &found), kOk);
  EXPECT_EQ(found, taskManager);
  EXPECT_EQ(find(0xFFFFFFFFu, "ReportDB", &found), kErrNotFound);
  EXPECT_EQ(found, nullptr);

  void* object = nullptr;
  EXPECT_EQ(frameworkInterface(taskManager, &object), kErrNotFound);
  CountedObject locator;
  Hooks().SetTaskManagerInterface(&locator);
  ASSERT_EQ(frameworkInterface(taskManager, &object), kOk);
  EXPECT_EQ(object, static_cast<uvo::IObject*>(&locator));
  // One reference is the object's initial one, the other was added for the caller, who gives it
  // back in the next line.
  EXPECT_EQ(locator.references, 2);
  locator.Release();
  EXPECT_EQ(frameworkInterface(taskManager, nullptr), kErrInvalidArgument);
  EXPECT_EQ(release(taskManager), kOk);

  // Failed calls count too: two searches without a result and one with make 3.
  EXPECT_EQ(Hooks().RemoteApiCalls(kRemoteFindObject), 3u);
  EXPECT_EQ(Hooks().RemoteApiCalls(kRemoteObjectInterface), 3u);
  EXPECT_EQ(Hooks().RemoteApiCalls(kRemoteReleaseObject), 1u);
  // The locator is a local variable, so the hooks must let go of its address before the test
  // returns.
  Hooks().SetTaskManagerInterface(nullptr);
  ASSERT_EQ(taskManager->system->CloseObject(), kOk);
}

}  // namespace
