// The report, HIPS, text, profile and address operators, and the default test of device-control
// rule attributes.
#include <tgbgui/module_info.h>
#include <tgbgui/report_operators.h>

#include <agent/information_provider_stand_ins.h>

#include <gui_runtime/loader_tracer.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <product/common/date_time.h>
#include <product/common/device_control.h>
#include <product/common/network_address.h>
#include <product/common/ser_obj.h>
#include <product/common/task_profile.h>

#include <quindle/report_db.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "root_fixture.h"
#include "support/test_services.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tgbgui::test::TestNode;

// The catalogue on a loaded root, the plug-in's tracer capturing its records.
class OperatorTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    plugin::InstallLoaderTracer(&tracer_);
  }
  // The reverse of SetUp: the tracer is a member of this fixture, so its pointer is taken out of
  // the loader before the member is destroyed.
  void TearDown() override {
    plugin::InstallLoaderTracer(nullptr);
    SettingsCatalogueFixture::TearDown();
  }

  // A failed creation is reported but does not stop the test; the caller then gets whatever the
  // call left in object, null at first.
  hOBJECT CreateQuick(tIID iid, tPID pid = 0) {
    hOBJECT object = nullptr;
    EXPECT_EQ(RootSystem().CreateObjectQuick(&object, iid, pid, 0), quindle::kOk);
    return object;
  }

  // The records at a level, in order.
  std::vector<std::string> Records(std::uint32_t level) const {
    std::vector<std::string> texts;
    for (const auto& line : tracer_.Lines())
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }

  uvo::test::CapturingTracer tracer_;
};

// An operator over argument nodes that answer the values given (null: the argument is missing).
template <class Node, std::size_t N, class... Extra>
std::unique_ptr<Node> Make(std::array<const cNodeValue*, N> values, Extra... extra) {
  // Zeroed at the start, so a null value leaves a null argument pointer, which is how a test
  // leaves an argument out.
  cNode* args[N] = {};
  for (std::size_t i = 0; i < N; ++i)
    if (values[i] != nullptr) args[i] = new TestNode(*values[i]);
  // args is a local array that ends with this call, while Exec runs later. An operator's
  // constructor therefore has to take the pointers out of the array and must not keep the array
  // itself.
  return std::make_unique<Node>(args, extra...);
}

// ---------------------------------------------------------------------------
// "hipsGroup", "removetags"
// ---------------------------------------------------------------------------

TEST_F(OperatorTest, HipsGroupTakesThePathApart) {
  // Part 1 is the text before the first slash, part 2 the text after the last one and part 3
  // everything from the first slash on. The text is cut at the colon before the slashes are looked
  // for, so "a:b/c" gives "a" for part 2 and not "c". Nothing follows the slash in "Root/", and
  // part 2 falls back to "Root". An unknown part such as 5 gives an empty text.
  struct Case {
    const char* path;
    std::optional<std::int64_t> part;  // none: no second argument
    const char* expected;
  };
  // The last three: a part number of 0, given or in the low 16 bits, is one of the other parts, not
  // the missing argument's 1.
  const Case cases[] = {
      {"Root/Mid/Leaf:7", {}, "Root"},
      {"Root/Mid/Leaf:7", 1, "Root"},
      {"Root/Mid/Leaf:7", 2, "Leaf"},
      {"Root/Mid/Leaf:7", 3, "/Mid/Leaf"},
      {"Root/", 1, "Root"},
      {"Root/", 2, "Root"},
      {"Root/", 3, ""},
      {"Top", 0x10002, "Top"},
      {"Top", 5, ""},
      {"a:b/c", 2, "a"},
      {"", 1, ""},
      {"Grüne/Blätter", 2, "Blätter"},
      {"Root/Mid/Leaf", 0, "/Mid/Leaf"},
      {"Root/Mid", 0x10000, "/Mid"},
      {"Top", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " part " << (c.part ? std::to_string(*c.part) : "none"));
    const cNodeValue path(c.path);
    cNodeValue partValue;
    partValue.SetInt64(c.part.value_or(0));
    // A row without a part passes a null argument; the 0 that value_or put into partValue is then
    // not used.
    auto node = Make<product::ui::cNodeHipsGroup, 2>({&path, c.part ? &partValue : nullptr});
    cNodeValue result("stale");
    node->Exec(result, nullptr, true);
    // The kind is checked first because several rows expect an empty text, which is a different
    // result from the cleared one further down.
    ASSERT_EQ(result.GetKind(), cNodeValue::kText);
    EXPECT_STREQ(result.GetText(), c.expected);
  }
  // Without the execute flag the result is only cleared.
  const cNodeValue path("Root/Mid");
  auto node = Make<product::ui::cNodeHipsGroup, 2>({&path, nullptr});
  cNodeValue result("stale");
  node->Exec(result, nullptr, false);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
}

TEST_F(OperatorTest, RemoveTagsCleansTheTextByItsFlags) {
  // Flag 1 drops tags, flag 2 turns a run of line feeds and tabs into one space, and flag 4 drops
  // "&"; 5 is 1 and 4 together. With 6, "x\n&\ny" loses the "&" and its two line feeds count as
  // one run, giving "x y". With 3, a removed tag still parts the runs, so "x\n<b>\ty" keeps two
  // spaces. A carriage return is not part of a run, an unclosed tag is cut to the end of the text,
  // and a lone ">" stays.
  struct Case {
    const char* text;
    std::int64_t flags;
    const char* expected;
  };
  const Case cases[] = {
      {"a<b>c</b>&d", 5, "acd"},  {"a<b>c</b>&d", 1, "ac&d"}, {"a<b>c</b>&d", 4, "a<b>c</b>d"},
      {"x\n\n\ty", 2, "x y"},     {"x\n&\ny", 6, "x y"},      {"x\n&\ny", 2, "x & y"},
      {"x\nz\ty", 2, "x z y"},    {"x\n<b>\ty", 3, "x  y"},   {"x\r\ny", 2, "x\r y"},
      {"open <tag", 1, "open "},  {"a>b", 1, "a>b"},          {"x\n\ty", 0, "x\n\ty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " flags " << c.flags);
    const cNodeValue text(c.text);
    cNodeValue flags;
    flags.SetInt64(c.flags);
    auto node = Make<product::ui::cNodeRemoveSpecSymb, 2>({&text, &flags});
    cNodeValue result;
    node->Exec(result, nullptr, true);
    EXPECT_STREQ(result.GetText(), c.expected);
  }
  // A missing flag argument: the result is cleared and the text not read.
  const cNodeValue text("a<b>");
  auto node = Make<product::ui::cNodeRemoveSpecSymb, 2>({&text, nullptr});
  cNodeValue result("stale");
  node->Exec(result, nullptr, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
}

// ---------------------------------------------------------------------------
// "object", "objectdata"
// ---------------------------------------------------------------------------

class ReportDbOperatorTest : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    service_ = CreateQuick(quindle::kIidReportDb, quindle::kPidReportDb);
    ASSERT_NE(service_, nullptr);
  }
  // The handle that CreateObjectQuick gives is used directly as the interface pointer.
  IQuindleReportDb& Db() { return *reinterpret_cast<IQuindleReportDb*>(service_); }
  // Copies the service's call log, with room for 16 entries, and cuts the vector to the count the
  // service returns. Tests compare sizes before and after a run, so one test should stay within
  // that room.
  std::vector<QlReportDbCall> Calls() {
    std::vector<QlReportDbCall> calls(16);
    calls.resize(Db().Calls(calls.data(), 16));
    return calls;
  }
  // Takes the id as 64 bits, since ids above 32 bits are among those tested. The service may be
  // null, for the row that runs without one.
  std::unique_ptr<product::ui::cNodeRepDbObject> Node(std::int64_t id, tDWORD mode, hOBJECT service) {
    cNodeValue value;
    value.SetInt64(id);
    return Make<product::ui::cNodeRepDbObject, 1>({&value}, mode, service);
  }

  hOBJECT service_ = nullptr;
};

TEST_F(ReportDbOperatorTest, TextRecordsAreReadByIdAndALongOneAfterOneRetry) {
  const std::u16string shortText = u"threat found";
  const std::u16string longText(9000, u'q');  // 18000 bytes
  ASSERT_EQ(Db().SetRecord(5, shortText.data(), static_cast<tDWORD>(shortText.size()), nullptr, 0), quindle::kOk);
  // The id does not fit in 32 bits; cut to its low half it would be 6, for which this test stores
  // no record.
  ASSERT_EQ(Db().SetRecord(0x100000006ll, longText.data(), static_cast<tDWORD>(longText.size()), nullptr, 0),
            quindle::kOk);

  cNodeValue result;
  // The node is a temporary and is gone when the text is read on the next line, so the result must
  // not depend on the node for its characters.
  Node(5, 0, service_)->Exec(result, nullptr, true);
  EXPECT_STREQ(result.GetText(), "threat found");

  Node(0x100000006ll, 0, service_)->Exec(result, nullptr, true);
  EXPECT_EQ(std::string(result.GetText()), std::string(9000, 'q'));

  const std::vector<QlReportDbCall> calls = Calls();
  // One call for the short record and two for the long one: 9000 characters are 18000 bytes, more
  // than the first buffer of 16384, so the first attempt is refused and a second follows.
  ASSERT_EQ(calls.size(), 3u);
  // Operation 4 is the read of the text; the data mode test below sees 5 for its read.
  EXPECT_EQ(calls[0].operation, 4u);
  EXPECT_EQ(calls[0].bufferSize, 16384u);
  EXPECT_EQ(calls[1].result, quindle::kErrBufferTooSmall);
  EXPECT_EQ(calls[2].id, 0x100000006ull);
  EXPECT_EQ(calls[2].bufferSize, 18000u) << "grown to the size reported";
  EXPECT_EQ(calls[2].result, quindle::kOk);
}

TEST_F(ReportDbOperatorTest, WhatIsNotReadLeavesTheResultAsPassed) {
  const std::u16string empty;
  ASSERT_EQ(Db().SetRecord(9, empty.data(), 0, nullptr, 0), quindle::kOk);
  struct Case {
    const char* what;
    std::int64_t id;
    bool execute;
    bool withService;
    std::size_t calls;
  };
  // The rows with 0 calls must stop before the service is reached. The other two do ask it, once
  // each, and still leave the result alone: id 5 is not stored in this test, and record 9 has a
  // text of length zero.
  const Case cases[] = {
      {"id 0", 0, true, true, 0},          {"no execute flag", 5, false, true, 0},
      {"no service", 5, true, false, 0},   {"unknown id", 5, true, true, 1},
      {"empty record", 9, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = Calls().size();
    // A text that no record holds, so that a result cleared by the operator would show as well as
    // one overwritten.
    cNodeValue result("as passed");
    Node(c.id, 0, c.withService ? service_ : nullptr)->Exec(result, nullptr, c.execute);
    EXPECT_STREQ(result.GetText(), "as passed");
    EXPECT_EQ(Calls().size() - before, c.calls);
  }
}

TEST_F(ReportDbOperatorTest, DataRecordsRestoreAnObjectHeldByTheNodeAndTheResult) {
  cIpMask mask;
  ASSERT_TRUE(mask.FromString("10.0.0.0/8"));
  std::size_t size = 0;
  // Asked without a buffer first, only to learn the size; the second call fills the vector made to
  // that size.
  QuindleTestHooks()->SerializedForm(&mask, nullptr, 0, &size);
  std::vector<std::uint8_t> form(size);
  ASSERT_EQ(QuindleTestHooks()->SerializedForm(&mask, form.data(), form.size(), &size), quindle::kOk);
  // The record gets a text beside its data, so a node that read the wrong half in data mode would
  // be noticed.
  const std::u16string text = u"not this";
  ASSERT_EQ(Db().SetRecord(3, text.data(), static_cast<tDWORD>(text.size()), form.data(),
                           static_cast<tDWORD>(form.size())),
            quindle::kOk);

  // The node is kept in a variable because it holds a reference of its own to the restored object,
  // which the count below includes.
  auto node = Node(3, product::ui::cNodeRepDbObject::kDataMode, service_);
  cNodeValue result;
  node->Exec(result, nullptr, true);
  cSerializable* restored = result.GetObject(cIpMask::kSerId);
  ASSERT_NE(restored, nullptr);
  char written[32] = {};
  static_cast<cIpMask*>(restored)->ToString(written, sizeof written);
  EXPECT_STREQ(written, "10.0.0.0/8");
  EXPECT_EQ(restored->references, 2u) << "the node's and the result's";
  EXPECT_EQ(Calls().back().operation, 5u);

  // A second run gives the first object back before it reads again.
  cNodeValue second;
  node->Exec(second, nullptr, true);
  // The first result still holds the object, so its count can be read. It goes from 2 to 1 as the
  // node gives up its reference and takes the newly restored object instead.
  EXPECT_EQ(restored->references, 1u);
  EXPECT_NE(second.GetObject(cIpMask::kSerId), nullptr);
}

// ---------------------------------------------------------------------------
// "processInfo", "appInfo", ConvertToProcessInfo
// ---------------------------------------------------------------------------

using agent::ProviderCall;

// The result code of what the run threw; 0 when it threw nothing.
template <class Run>
tERROR ThrownCode(Run run) {
  // Only this one exception type is turned into a code; anything else leaves the function and
  // fails the test that called it.
  try {
    run();
  } catch (const uvo::CheckResultFailedException& failure) {
    return failure.ResultCode();
  }
  return 0;
}

class ProviderOperatorTest : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    tgbgui::ProcessInfoRecord process;
    process.imagePath = u"/proc/image";
    process.commandLine = u"image --run";
    process.processId = 4660;
    process.applicationId = 0x500000007ll;
    processes_.Set(4660, process);
    // The second process differs in its id alone. Its low 32 bits are 0x1234, which is 4660, the
    // id of the first, so an id cut to 32 bits would land on the wrong process without an error.
    process.processId = 0x100001234ull;
    processes_.Set(0x100001234ull, process);

    application_.applicationId = 0x500000007ll;
    application_.productName = u"Tool";
    application_.imagePath = u"/opt/tool/bin";
    application_.version = {1, 2, 3, 4};
    byId_.Set(0x500000007ll, application_);
    byPath_.Set(u"/opt/tool/bin", application_);
    byPath_.Set(u"", application_);
  }

  std::unique_ptr<product::ui::cNodeProcessInfo> ProcessNode(const cNodeValue& id) {
    return Make<product::ui::cNodeProcessInfo, 1>({&id}, &processes_, &byId_);
  }
  std::unique_ptr<product::ui::cNodeAppInfo> AppNode(const cNodeValue& argument) {
    return Make<product::ui::cNodeAppInfo, 1>({&argument}, &byPath_, &byId_);
  }

  tgbgui::ApplicationInfoRecord application_;
  agent::ProcessInfoProviderStandIn processes_;
  agent::ApplicationInfoByIdProviderStandIn byId_;
  agent::ApplicationInfoByPathProviderStandIn byPath_;
};

TEST_F(ProviderOperatorTest, ProcessInfoAsksSlot5ForA32BitIdAndSlot4Above) {
  struct Case {
    cNodeValue id;
    ProviderCall call;
  };
  // SetInt64 is needed for an id above 32 bits; the other rows use an unsigned value and a text,
  // and both must arrive as the number 4660.
  cNodeValue wide;
  wide.SetInt64(0x100001234ll);
  const Case cases[] = {
      {cNodeValue(4660u), {5, 4660, {}, 0}},
      {cNodeValue("4660"), {5, 4660, {}, 0}},
      {wide, {4, 0x100001234ull, {}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.id);
    auto node = ProcessNode(c.id);
    cNodeValue result;
    const std::size_t before = processes_.Calls().size();
    node->Exec(result, nullptr, true);
    // Exactly one more call: the node picks one of the two slots by the size of the id and does
    // not try the other.
    ASSERT_EQ(processes_.Calls().size(), before + 1);
    EXPECT_EQ(processes_.Calls().back(), c.call);
    // The application id comes from the process record just read and is passed on with its upper
    // half, 5, intact.
    EXPECT_EQ(byId_.Calls().back(), (ProviderCall{4, 0x500000007ull, {}, 0}));

    auto* description = static_cast<cProcessModuleInfo*>(result.GetObject(cProcessModuleInfo::kSerId));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->references, 2u) << "the node's and the result's";
    // The process record says "/proc/image", yet the path of the application record is the one
    // expected, while the command line comes from the process.
    EXPECT_TRUE(description->Process1.Equals(u"/opt/tool/bin")) << "the application's path";
    EXPECT_TRUE(description->Process2.Equals(u"image --run"));
    // For both ids the mask leaves 0x1234, so the field is expected to hold the low 32 bits:
    // 0x100001234 is stored as 0x1234.
    EXPECT_EQ(description->Pid1, 0x1234u & c.call.id);
    EXPECT_TRUE(description->Module.ProductName.Equals(u"Tool"));
    // The first two version numbers share one field, the first in the upper 16 bits: 1 and 2 give
    // 0x10002.
    EXPECT_EQ(description->Module.VersionHigh, 0x10002u);
  }
  EXPECT_EQ(processes_.References(), 1);
  EXPECT_EQ(byId_.References(), 1) << "each node let go of its providers";
}

TEST_F(ProviderOperatorTest, AProviderFailureThrowsItsCode) {
  const cNodeValue unknownProcess(99u);
  EXPECT_EQ(ThrownCode([&] {
              cNodeValue result;
              ProcessNode(unknownProcess)->Exec(result, nullptr, true);
            }),
            uvo::eNotFound);
  EXPECT_TRUE(byId_.Calls().empty()) << "no application asked for a process not found";

  // This failure stays set for the rest of the test. Process 4660 is found, so the code can only
  // come from the second step, the question for the application.
  byId_.SetFailure(static_cast<uvo::result_t>(0x80000045u));
  const cNodeValue process(4660u);
  EXPECT_EQ(ThrownCode([&] {
              cNodeValue result;
              ProcessNode(process)->Exec(result, nullptr, true);
            }),
            static_cast<tERROR>(0x80000045u));
  // A number sends the node to the by-id provider, which still fails with the code set above.
  const cNodeValue id(7u);
  EXPECT_EQ(ThrownCode([&] {
              cNodeValue result;
              AppNode(id)->Exec(result, nullptr, true);
            }),
            static_cast<tERROR>(0x80000045u));
  // The by-path provider gets a code of its own. The by-id one is still failing, so the differing
  // last digit shows which of the two the text argument reached.
  byPath_.SetFailure(static_cast<uvo::result_t>(0x80000046u));
  const cNodeValue path("/x");
  EXPECT_EQ(ThrownCode([&] {
              cNodeValue result;
              AppNode(path)->Exec(result, nullptr, true);
            }),
            static_cast<tERROR>(0x80000046u));
}

TEST_F(ProviderOperatorTest, WithoutAPieceTheResultIsClearedAndNoProviderAsked) {
  const cNodeValue id(4660u);
  // The pass with false has every piece but the execute flag. The pass with true has the flag, but
  // the process node lacks its argument and the application node its by-path provider.
  for (const bool execute : {false, true}) {
    cNode* args[1] = {execute ? nullptr : new TestNode(id)};
    product::ui::cNodeProcessInfo process(args, &processes_, &byId_);
    cNodeValue result("stale");
    process.Exec(result, nullptr, execute);
    EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    cNode* appArgs[1] = {new TestNode(id)};
    // The argument is a number, which would only need the by-id provider; the node nevertheless
    // does nothing unless both providers are there.
    product::ui::cNodeAppInfo app(appArgs, execute ? nullptr : &byPath_, &byId_);
    // The run before has cleared the result, so it is filled again; otherwise the next check would
    // hold without the node doing anything.
    result.SetString("stale");
    app.Exec(result, nullptr, execute);
    EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  }
  cNode* args[1] = {new TestNode(id)};
  // Here the process could be looked up but not its application. The node must see that before it
  // starts, as the empty call log of processes_ below confirms.
  product::ui::cNodeProcessInfo withoutApplications(args, &processes_, nullptr);
  cNodeValue result("stale");
  withoutApplications.Exec(result, nullptr, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  EXPECT_TRUE(processes_.Calls().empty());
  EXPECT_TRUE(byId_.Calls().empty());
  EXPECT_TRUE(byPath_.Calls().empty());
}

TEST_F(ProviderOperatorTest, AppInfoAsksByPathForTextAndByIdElseSkippingZeroAndMinusOne) {
  cNodeValue minusOne;
  minusOne.SetInt64(-1);
  cNodeValue applicationId;
  applicationId.SetInt64(0x500000007ll);
  struct Case {
    const char* what;
    cNodeValue argument;
    std::vector<ProviderCall> byPath;
    std::vector<ProviderCall> byId;
    const char* note;  // the record at 500; null: none, and a description as the result
  };
  const Case cases[] = {
      {"path", cNodeValue("/opt/tool/bin"), {{4, 0, u"/opt/tool/bin", 0}}, {}, nullptr},
      {"empty path", cNodeValue(""), {{4, 0, u"", 0}}, {}, nullptr},
      {"id", applicationId, {}, {{4, 0x500000007ull, {}, 0}}, nullptr},
      {"zero", cNodeValue(0u), {}, {}, "product::ui::cNodeAppInfo::Exec zero appId, skip"},
      {"minus one", minusOne, {}, {}, "product::ui::cNodeAppInfo::Exec appId == -1, skip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row has its own providers, so the whole call logs can be compared, which also shows
    // that the provider not meant for the argument stayed unasked.
    agent::ApplicationInfoByPathProviderStandIn byPath;
    byPath.Set(u"/opt/tool/bin", application_);
    byPath.Set(u"", application_);
    agent::ApplicationInfoByIdProviderStandIn byId;
    byId.Set(0x500000007ll, application_);
    // Clears what earlier rows traced, because the records at 500 are compared as a complete list.
    tracer_.Clear();
    {
      auto node = Make<product::ui::cNodeAppInfo, 1>({&c.argument}, &byPath, &byId);
      cNodeValue result("as passed");
      node->Exec(result, nullptr, true);
      EXPECT_EQ(byPath.Calls(), c.byPath);
      EXPECT_EQ(byId.Calls(), c.byId);
      if (c.note != nullptr) {
        // A skipped id leaves the result as it was, unlike a missing argument or provider, which
        // clears it.
        EXPECT_STREQ(result.GetText(), "as passed");
        EXPECT_EQ(Records(500), std::vector<std::string>{c.note});
      } else {
        auto* description = static_cast<cModuleInfoByAppId*>(result.GetObject(cModuleInfoByAppId::kSerId));
        ASSERT_NE(description, nullptr);
        // The 64-bit id is stored in two halves: 0x500000007 gives 7 for the low one and 5 for the
        // high one.
        EXPECT_EQ(description->AppId1, 7u);
        EXPECT_EQ(description->AppId2, 5u);
        EXPECT_TRUE(description->ProductName.Equals(u"Tool"));
        EXPECT_TRUE(Records(500).empty());
      }
    }
    // Read after the inner block, where the node and the reference it held have ended.
    EXPECT_EQ(byPath.References(), 1);
  }
}

TEST_F(OperatorTest, ConvertToProcessInfoFillsEachFieldFromItsRecordField) {
  tgbgui::ProcessInfoRecord record;
  record.imagePath = u"/bin/app";
  record.commandLine = u"app -x";
  // Wider than the field it goes to: only the low 32 bits, 0x10, are expected in Pid1.
  record.processId = 0x700000010ull;
  record.parentProcessId = 0x20;
  // A negative id keeps its bits in the unsigned 64-bit field, so -2 becomes 0xFFFFFFFFFFFFFFFE.
  record.applicationId = -2;
  record.startTime = 116444736000000000ull;
  record.endTime = 0;
  record.sessionId = 3;
  // Four different numbers, so that two fields filled in the wrong order would show.
  record.words = {9, 10, 11, 12};
  cSerObj<cProcessInfo> info;
  ASSERT_EQ(info.Create(), quindle::kOk);
  // The record has nothing for this field; the text put in beforehand proves that the conversion
  // leaves it alone instead of clearing it.
  info->Process3 = "kept";
  ConvertToProcessInfo(record, *info);
  EXPECT_TRUE(info->Process1.Equals(u"/bin/app"));
  EXPECT_TRUE(info->Process2.Equals(u"app -x"));
  EXPECT_TRUE(info->Process3.Equals(u"kept"));
  EXPECT_EQ(info->Pid1, 0x10u);
  EXPECT_EQ(info->Process4, 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(info->Process5, ConvertFileTimeToDateTime(116444736000000000ull));
  EXPECT_EQ(info->Process6, 0x20u);
  EXPECT_EQ(info->Process7, 3u);
  EXPECT_EQ(info->Process8, 0u) << "a process that runs has no end";
  EXPECT_EQ((std::array<tDWORD, 4>{info->Process9, info->Process10, info->Process11, info->Process12}),
            (std::array<tDWORD, 4>{9, 10, 11, 12}));
}

// ---------------------------------------------------------------------------
// "isInstalled", "ip"
// ---------------------------------------------------------------------------

TEST_F(OperatorTest, IsInstalledAsksTheTaskManagerForTheProfile) {
  const hOBJECT manager = CreateQuick(quindle::kIidTaskManager, quindle::kPidTaskManager);
  cProfileBase hips;
  QuindleTestHooks()->SetProfile("Hips", &hips);
  cProfileBase unnamed;
  // The two rows with a number as the name differ only in unnamedProfile. Without a text the
  // operator asks with no name, so the answer turns from false to true once a profile is
  // registered under the empty name.
  struct Case {
    const char* what;
    cNodeValue name;
    const cSerializable* unnamedProfile;
    hOBJECT taskManager;
    bool execute;
    tDWORD expectedKind;
    bool expected;
  };
  cNodeValue number;
  number.SetInt64(7);
  const Case cases[] = {
      {"known", cNodeValue("Hips"), nullptr, manager, false, cNodeValue::kInteger, true},
      {"unknown", cNodeValue("Fw"), nullptr, manager, true, cNodeValue::kInteger, false},
      {"no text, no unnamed profile", number, nullptr, manager, true, cNodeValue::kInteger, false},
      {"no text asks without a name", number, &unnamed, manager, true, cNodeValue::kInteger, true},
      {"no task manager", cNodeValue("Hips"), nullptr, nullptr, true, cNodeValue::kEmpty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each row, null included, so that the unnamed profile of one row does not answer
    // for the next.
    QuindleTestHooks()->SetProfile("", c.unnamedProfile);
    auto node = Make<product::ui::cNodeIsProfileInstalled, 1>({&c.name}, c.taskManager);
    cNodeValue result("stale");
    // The "known" row passes false for the execute flag and still expects an answer: this operator
    // does not wait for the flag.
    node->Exec(result, nullptr, c.execute);
    // The kind comes first because without a task manager the result is cleared and holds no truth
    // value to compare.
    ASSERT_EQ(result.GetKind(), c.expectedKind);
    if (c.expectedKind == cNodeValue::kInteger) {
      EXPECT_EQ(result.ToBool(), c.expected);
    }
  }
  // Takes both names out of the hooks again before the local profiles end.
  QuindleTestHooks()->SetProfile("", nullptr);
  QuindleTestHooks()->SetProfile("Hips", nullptr);
}

TEST_F(OperatorTest, IpWritesMasksAndAddressesAsText) {
  cSerObj<cIpMask> mask;
  ASSERT_EQ(mask.Create(), quindle::kOk);
  ASSERT_TRUE(mask->FromString("192.168.0.0/16"));
  cSerObj<cIP> ip;
  ASSERT_EQ(ip.Create(), quindle::kOk);
  ASSERT_TRUE(ip->FromString("10.1.2.3"));
  // Created but given no address, so it has no version and must produce an empty result and not
  // some default text.
  cSerObj<cIP> none;
  ASSERT_EQ(none.Create(), quindle::kOk);
  // An object of a type that is neither mask nor address, to show that the operator looks at the
  // type before it writes.
  cSerObj<cDcPrincipal> other;
  ASSERT_EQ(other.Create(), quindle::kOk);

  struct Case {
    const char* what;
    cSerializable* object;  // null: the integer 4
    tDWORD kind;
    const char* expected;
  };
  const Case cases[] = {
      {"mask", mask.Get(), cNodeValue::kText, "192.168.0.0/16"},
      {"address", ip.Get(), cNodeValue::kText, "10.1.2.3"},
      {"address without version", none.Get(), cNodeValue::kEmpty, nullptr},
      {"other object", other.Get(), cNodeValue::kEmpty, nullptr},
      {"no object", nullptr, cNodeValue::kEmpty, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the integer 4 and stays so in the row without an object; the other rows replace
    // it.
    cNodeValue argument(4u);
    if (c.object != nullptr) argument.SetObject(c.object);
    auto node = Make<product::ui::cNodeIp, 1>({&argument});
    cNodeValue result("stale");
    // Run without the execute flag, yet the mask and address rows expect their text.
    node->Exec(result, nullptr, false);
    ASSERT_EQ(result.GetKind(), c.kind);
    if (c.expected != nullptr) {
      EXPECT_STREQ(result.GetText(), c.expected);
    }
    if (c.object != nullptr) {
      // The count is taken while the argument and the node are alive. A fourth reference would
      // mean that the operator had kept one for itself.
      EXPECT_EQ(c.object->references, 3u) << "the cell's, the argument's and its node's only";
    }
  }
}

// ---------------------------------------------------------------------------
// IsDefaultDcAttributes
// ---------------------------------------------------------------------------

TEST_F(OperatorTest, DefaultDcAttributesAreTheDefaultAccessForEveryoneAlone) {
  using product::ui::DcRuleAttributesVector;
  // Builds one rule from copies, so the same entries can be used in several rows.
  const auto rule = [](std::vector<cDcAllowedOperations> operations, std::vector<cDcPrincipal> principals) {
    cDcRuleAttributes attributes;
    for (const auto& entry : operations) attributes.AllowedOperations.AddCopy(entry);
    for (const auto& principal : principals) attributes.Principals.AddCopy(principal);
    return attributes;
  };
  const cDcPrincipal everyone(product::kEveryonePrincipal);
  cDcPrincipal user;
  user.Account = "S-1-5-21-1";
  user.Kind = 1;
  // The same principal as everyone except for Kind, to show that the name alone is not enough.
  cDcPrincipal everyoneAsUser(product::kEveryonePrincipal);
  everyoneAsUser.Kind = 1;
  const cDcAllowedOperations defaults;
  cDcAllowedOperations readOnly;
  readOnly.Operations = 1;
  cDcAllowedOperations inactive;
  inactive.Operations = 3;
  // Only entries with Active set count. This one must neither spoil a rule that also has a default
  // entry nor stand in for one.
  inactive.Active = 0;

  struct Case {
    const char* what;
    std::vector<cDcRuleAttributes> rules;
    bool expected;
  };
  // The answer is true when at least one active entry was seen, each active entry is the default,
  // and the rule holding it names everyone and nobody else. A rule with only inactive entries is
  // passed over together with its principals: beside a good rule it changes nothing, but alone it
  // leaves no active entry and the answer is false, as for an empty list.
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"default for everyone", {rule({defaults}, {everyone})}, true},
      {"a second principal", {rule({defaults}, {everyone, user})}, false},
      {"another principal", {rule({defaults}, {user})}, false},
      {"everyone of kind 1", {rule({defaults}, {everyoneAsUser})}, false},
      {"other access", {rule({readOnly}, {everyone})}, false},
      {"inactive entries are not looked at", {rule({inactive, defaults}, {everyone})}, true},
      {"only inactive entries", {rule({inactive}, {everyone})}, false},
      {"a rule without active entries names anyone", {rule({defaults}, {everyone}), rule({inactive}, {user})}, true},
      {"the second rule differs", {rule({defaults}, {everyone}), rule({defaults}, {user})}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DcRuleAttributesVector attributes;
    for (const auto& r : c.rules) attributes.AddCopy(r);
    EXPECT_EQ(product::ui::IsDefaultDcAttributes(attributes), c.expected);
  }
}

// ---------------------------------------------------------------------------
// The run records
// ---------------------------------------------------------------------------

TEST_F(OperatorTest, EachRunWritesItsQualifiedNameAt800) {
  const cNodeValue text("x");
  struct Case {
    // A function and not a finished node, so that each operator is built within its own row, after
    // the tracer is cleared.
    std::function<std::unique_ptr<cNode>()> make;
    const char* name;
  };
  const Case cases[] = {
      {[&] { return Make<product::ui::cNodeRepDbObject, 1>({&text}, 0u, hOBJECT{}); },
       "product::ui::cNodeRepDbObject::Exec"},
      {[&] { return Make<product::ui::cNodeHipsGroup, 2>({&text, nullptr}); }, "product::ui::cNodeHipsGroup::Exec"},
      {[&] { return Make<product::ui::cNodeRemoveSpecSymb, 2>({nullptr, nullptr}); },
       "product::ui::cNodeRemoveSpecSymb::Exec"},
      {[&] { return Make<product::ui::cNodeIsProfileInstalled, 1>({nullptr}, hOBJECT{}); },
       "product::ui::cNodeIsProfileInstalled::Exec"},
      {[&] { return Make<product::ui::cNodeIp, 1>({nullptr}); }, "product::ui::cNodeIp::Exec"},
      {[&] {
         return Make<product::ui::cNodeProcessInfo, 1>({nullptr}, static_cast<app_ctrl::facade::IProcessInfoProvider*>(nullptr),
                                                       static_cast<app_ctrl::facade::IApplicationInfoByIdProvider*>(nullptr));
       },
       "product::ui::cNodeProcessInfo::Exec"},
      {[&] {
         return Make<product::ui::cNodeAppInfo, 1>({nullptr},
                                                   static_cast<app_ctrl::facade::IApplicationInfoByPathProvider*>(nullptr),
                                                   static_cast<app_ctrl::facade::IApplicationInfoByIdProvider*>(nullptr));
       },
       "product::ui::cNodeAppInfo::Exec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tracer_.Clear();
    cNodeValue result;
    // No execute flag, and in most rows a missing argument or service: the name has to be written
    // before the operator decides that it has nothing to do.
    c.make()->Exec(result, nullptr, false);
    // The whole list at this level is compared, so a second record from the same run would fail as
    // well.
    EXPECT_EQ(Records(800), std::vector<std::string>{c.name});
  }
}

}  // namespace
