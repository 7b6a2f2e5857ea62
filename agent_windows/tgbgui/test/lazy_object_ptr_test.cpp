#include <tgbgui/lazy_object_ptr.h>

#include <plugin/root_trace.h>
#include <quindle/io.h>
#include <quindle/test_hooks.h>

#include "root_fixture.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr tERROR kNotCreated = static_cast<tERROR>(0x800000C6u);
constexpr tERROR kRefused = static_cast<tERROR>(0x80000046u);
constexpr tERROR kNotImplemented = quindle::kErrNotImplemented;

using quindle_plugins::test::TraceLines;

class LazyObject : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    objectsAtStart_ = LiveObjects();
  }
  void TearDown() override {
    EXPECT_EQ(LiveObjects(), objectsAtStart_) << "objects left behind";
    RootFixture::TearDown();
  }

  static std::size_t LiveObjects() { return QuindleTestHooks()->LiveObjects(nullptr, 0); }
  static std::string IdText(tIID iid, tPID pid) {
    char text[64];
    std::snprintf(text, sizeof text, "(IID %u PID %u)", iid, pid);
    return text;
  }
  std::string FailureLine(tIID iid, tPID pid, tERROR code) {
    return "lzobjprt\tCan't create object " + IdText(iid, pid) + ": " +
           quindle_plugins::test::ResultCodeText(*root_, code) + ".";
  }

  std::size_t objectsAtStart_ = 0;
};

TEST_F(LazyObject, CreatesOnceAndClosesOnRequest) {
  cLazyObjectPtr slot(quindle::kIidIO, quindle::kPidMemoryIO);
  EXPECT_EQ(slot.LastResult(), kNotCreated);
  const hOBJECT object = slot.Get();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(slot.LastResult(), quindle::kOk);
  EXPECT_EQ(LiveObjects(), objectsAtStart_ + 1);
  const std::size_t linesBefore = TraceLines().size();
  EXPECT_EQ(slot.Get(), object);
  EXPECT_EQ(LiveObjects(), objectsAtStart_ + 1);
  const auto lines = TraceLines();
  ASSERT_EQ(lines.size(), linesBefore + 1);
  EXPECT_EQ(lines.back().level, 500u);
  EXPECT_EQ(lines.back().text, "lzobjprt\tObject " + IdText(quindle::kIidIO, quindle::kPidMemoryIO) +
                                   " already created.");

  slot.Close();
  EXPECT_EQ(slot.LastResult(), kNotCreated);
  EXPECT_EQ(LiveObjects(), objectsAtStart_);
  slot.Close();
}

TEST_F(LazyObject, AFailureLeavesNothingAndTriesAgain) {
  cLazyObjectPtr slot(0x7E57, 0x7E57);
  EXPECT_EQ(slot.Get(), nullptr);
  const tERROR failure = slot.LastResult();
  EXPECT_LT(failure, 0);
  EXPECT_NE(failure, kNotCreated);
  const auto lines = TraceLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].level, 200u);
  EXPECT_EQ(lines[lines.size() - 2].text, FailureLine(0x7E57, 0x7E57, failure));
  EXPECT_EQ(lines.back().level, 500u);
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_EQ(TraceLines().size(), lines.size() + 2);
}

// A root whose object creation fails after making the object: every other call goes to the real
// root, whose trace export the slot's lines go through.
class HandingBackRoot final : public IQuindleRoot {
 public:
  explicit HandingBackRoot(IQuindleRoot& real) : system(real), real_(real) { system_ = &system; }

  tERROR RegisterInterface(tIID, tPID, tDWORD, tDWORD, tDWORD, const QlFunction*, tDWORD, const QlFunction*, tDWORD,
                           const QlPropTableEntry*, tDWORD, tDWORD, tDWORD) override {
    return kNotImplemented;
  }
  tERROR RegisterCustomPropId(tPROPID*, const char*, tDWORD) override { return kNotImplemented; }
  tERROR ResolveImportTable(tDWORD*, QlImportTableEntry*, tPID) override { return kNotImplemented; }
  tERROR ResolveExport(QlFunction* cell, tDWORD kind, tDWORD id, tDWORD flag) override {
    return real_.ResolveExport(cell, kind, id, flag);
  }
  tERROR RegisterDescriptor(const cSerDescriptor*) override { return kNotImplemented; }
  tERROR FindDescriptor(const cSerDescriptor**, tDWORD, hOBJECT) override { return kNotImplemented; }
  tERROR CreateSerializable(tDWORD, cSerializable**) override { return kNotImplemented; }
  tERROR DestroySerializable(cSerializable*) override { return kNotImplemented; }
  tERROR CopySerializable(cSerializable**, const cSerializable*) override { return kNotImplemented; }
  tERROR RestoreSerializable(cSerializable**, const void*, tDWORD, tDWORD) override { return kNotImplemented; }
  tERROR StoreSerializable(const cSerializable*, tDWORD, hOBJECT, const char*) override { return kNotImplemented; }
  tERROR LoadSerializable(cSerializable**, hOBJECT, const char*, tDWORD) override { return kNotImplemented; }
  tERROR LoadPlugin(hOBJECT*, const char*, tDWORD, tCODEPAGE) override { return kNotImplemented; }
  tERROR StoreSerializableField() override { return kNotImplemented; }
  tERROR CompareSerializables(const cSerializable*, const cSerializable*, tDWORD, tDWORD) override {
    return kNotImplemented;
  }
  tERROR AddRefSerializable(cSerializable*) override { return kNotImplemented; }
#define TGBGUI_TEST_UNUSED(n) \
  tERROR Unused##n() override { return kNotImplemented; }
  QL_ROOT_UNUSED_SLOTS(TGBGUI_TEST_UNUSED)

  class System final : public IQuindleSystem {
   public:
    explicit System(IQuindleRoot& real) : real_(real) {}
    tERROR GetProperty(tDWORD*, tPROPID, void*, tDWORD) override { return kNotImplemented; }
    tERROR SetProperty(tDWORD*, tPROPID, const void*, tDWORD) override { return kNotImplemented; }
    tERROR SetPropertyDword(tPROPID, tDWORD) override { return kNotImplemented; }
    hOBJECT GetParent(tIID) override { return nullptr; }
    tERROR CreateObject(hOBJECT*, tIID, tPID, tDWORD) override { return kNotImplemented; }
    tERROR CreateObjectDone() override { return kNotImplemented; }
    tERROR ValidateObject(hOBJECT, tIID, tDWORD, tDWORD, tDWORD) override { return kNotImplemented; }
    tERROR CloseObject() override { return kNotImplemented; }
    tERROR SetTraceLevel(tDWORD, tDWORD, tDWORD) override { return kNotImplemented; }
    tERROR SendMessage(tDWORD, tDWORD, hOBJECT, void*, tDWORD*) override { return kNotImplemented; }
    // A real object, and a failure all the same.
    tERROR CreateObjectQuick(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) override {
      ++creations;
      real_.CreateObjectQuick(object, iid, pid, subtype);
      return kRefused;
    }
    tERROR Alloc(void**, tDWORD) override { return kNotImplemented; }
    tERROR Realloc(void**, void*, tDWORD) override { return kNotImplemented; }
    tERROR Free(void*) override { return kNotImplemented; }
    tERROR GetPropertyString(tDWORD*, tPROPID, void*, tDWORD, tCODEPAGE) override { return kNotImplemented; }
    tERROR SetPropertyString(tDWORD*, tPROPID, const void*, tDWORD, tCODEPAGE) override { return kNotImplemented; }
    void* GetPropPtr(tPROPID) override { return nullptr; }
    tERROR SetPropPtr(tPROPID, void*) override { return kNotImplemented; }
    tERROR RegisterMessageHandlers(const QlMessageHandlerRecord*, tDWORD) override { return kNotImplemented; }
    QL_SYSTEM_UNUSED_SLOTS(TGBGUI_TEST_UNUSED)
#undef TGBGUI_TEST_UNUSED

    int creations = 0;

   private:
    IQuindleRoot& real_;
  } system;

 private:
  IQuindleRoot& real_;
};

TEST_F(LazyObject, AnObjectHandedBackWithAFailureIsClosed) {
  HandingBackRoot handing(*root_);
  g_QuindleRoot = &handing;
  ResetRootTraceEntry();
  cLazyObjectPtr slot(quindle::kIidIO, quindle::kPidMemoryIO);
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_EQ(handing.system.creations, 1);
  EXPECT_EQ(slot.LastResult(), kNotCreated);
  EXPECT_EQ(LiveObjects(), objectsAtStart_);
  const auto lines = TraceLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].level, 200u);
  EXPECT_EQ(lines[lines.size() - 2].text, FailureLine(quindle::kIidIO, quindle::kPidMemoryIO, kRefused));
  EXPECT_EQ(lines.back().level, 500u);
  EXPECT_EQ(lines.back().text, "lzobjprt\tObject " + IdText(quindle::kIidIO, quindle::kPidMemoryIO) +
                                   " load result: " + quindle_plugins::test::ResultCodeText(*root_, kNotCreated) +
                                   ".");
  g_QuindleRoot = root_;
  ResetRootTraceEntry();
}

TEST(LazyObjectWithoutRoot, AnswersNull) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  cLazyObjectPtr slot(1, 2);
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_LT(slot.LastResult(), 0);
}

}  // namespace
