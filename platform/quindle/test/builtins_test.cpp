// The built-in objects, created by (interface id, plug-in id) and called the way their clients
// call them.
#include <quindle/core.h>
#include <quindle/gui_objects.h>
#include <quindle/serializable.h>
#include <quindle/string_object.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "loaded_root.h"
#include "report_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace quindle;

// Drives the built-in objects through their interfaces and checks both what they answer and what
// the test hooks recorded. A typical test creates an object, sets answers, profiles, records or
// handlers through the hooks, makes the calls and compares results and logs. What a call is to
// answer has to be set before that call. Some tests count calls or live objects exactly, so an
// extra call or object added to them changes the expected numbers.
const QlTestHooks& Hooks() {
  return *QuindleTestHooks();
}

class QuindleBuiltins : public test::LoadedRoot {
 protected:
  // Failure is reported with EXPECT_EQ because gtest's fatal assertions need a function returning
  // void. The test therefore goes on, and gets null if the failed call left the cell alone.
  hOBJECT CreateQuick(tIID iid, tPID pid) {
    hOBJECT object = nullptr;
    EXPECT_EQ(RootSystem().CreateObjectQuick(&object, iid, pid, 0), kOk) << iid << "/" << pid;
    return object;
  }

  // The cast is unchecked: the caller must name the interface that belongs to the ids the object
  // was created with.
  template <class Interface>
  static Interface& As(hOBJECT object) {
    return *reinterpret_cast<Interface*>(object);
  }
};

// ---------------------------------------------------------------------------
// The task manager
// ---------------------------------------------------------------------------

// A profile record: its CopyTo hands the name on.
struct TestProfile : cSerializable {
  // The cast relies on the destination being a TestProfile too, as it is in the tests here;
  // another cSerializable would be written to as if it had a name.
  tERROR CopyTo(cSerializable* destination, bool) const override {
    static_cast<TestProfile*>(destination)->name = name;
    return kOk;
  }
  std::string name;
};

// Unlike CreateQuick, this goes through CreateObject, which leaves room to set properties before
// CreateObjectDone completes the object. Init follows only then.
TEST_F(QuindleBuiltins, TaskManagerLoadsAsTheLoaderConfiguresIt) {
  hOBJECT manager = nullptr;
  ASSERT_EQ(RootSystem().CreateObject(&manager, kIidTaskManager, kPidTaskManager, 0), kOk);
  ASSERT_NE(manager, nullptr);
  // The configuration key is an object property the store keeps.
  hOBJECT key = reinterpret_cast<hOBJECT>(&manager);
  // The key is the address of a local, not a real object: the test asks only that the same pointer
  // comes back.
  EXPECT_EQ(QlSystemOf(manager)->SetPropPtr(kPropTaskManagerConfig, key), kOk);
  EXPECT_EQ(QlSystemOf(manager)->GetPropPtr(kPropTaskManagerConfig), key);
  EXPECT_EQ(QlSystemOf(manager)->CreateObjectDone(), kOk);
  EXPECT_EQ(As<IQuindleTaskManager>(manager).Init(4), kOk);
  // Slots that no caller uses.
  EXPECT_EQ(As<IQuindleTaskManager>(manager).Unused4(), kErrNotImplemented);
  EXPECT_EQ(As<IQuindleTaskManager>(manager).Unused42(), kErrNotImplemented);
  EXPECT_EQ(QlSystemOf(manager)->CloseObject(), kOk);
}

TEST_F(QuindleBuiltins, TaskManagerHandsOutServicesOneReferencePerGet) {
  hOBJECT manager = CreateQuick(kIidTaskManager, kPidTaskManager);
  auto& tm = As<IQuindleTaskManager>(manager);
  hOBJECT service = CreateQuick(kIidString, kPidString);
  // A service is set together with the result GetService is to give: here one object with kOk, and
  // one name with no object and an error of its own.
  Hooks().SetService("ProductServices", service, kOk);
  Hooks().SetService("Corvane", nullptr, static_cast<tERROR>(0x80000042u));

  hOBJECT got[2] = {};
  for (hOBJECT& cell : got) {
    EXPECT_EQ(tm.GetService(0, nullptr, "ProductServices", &cell, 0), kOk);
    EXPECT_EQ(cell, service);
  }
  // Both cells hold the same handle, yet two gets count as two references, so it takes two
  // releases to come back to 0.
  EXPECT_EQ(Hooks().ServiceReferences("ProductServices"), 2u);
  EXPECT_EQ(tm.ReleaseService(0, got[0]), kOk);
  EXPECT_EQ(tm.ReleaseService(0, got[1]), kOk);
  EXPECT_EQ(Hooks().ServiceReferences("ProductServices"), 0u);
  // No reference is left to give back.
  EXPECT_EQ(tm.ReleaseService(0, service), kErrNotFound);

  // The cell starts with a value that is neither null nor an object, so the check below can tell a
  // cell left alone from one that was cleared.
  hOBJECT none = reinterpret_cast<hOBJECT>(&got);
  EXPECT_EQ(tm.GetService(0, nullptr, "ReportDB", &none, 0), kErrNotFound);
  EXPECT_EQ(tm.GetService(0, nullptr, "Corvane", &none, 0), static_cast<tERROR>(0x80000042u));
  EXPECT_EQ(none, reinterpret_cast<hOBJECT>(&got));
  EXPECT_EQ(tm.GetService(0, nullptr, nullptr, &none, 0), kErrInvalidArgument);
}

TEST_F(QuindleBuiltins, TaskManagerCopiesProfilesByName) {
  auto& tm = As<IQuindleTaskManager>(CreateQuick(kIidTaskManager, kPidTaskManager));
  TestProfile product;
  product.name = "Product";
  TestProfile unnamed;
  unnamed.name = "unnamed";
  Hooks().SetProfile("Product", &product);
  Hooks().SetProfile("", &unnamed);

  TestProfile out;
  EXPECT_EQ(tm.GetProfile("Product", &out), kOk);
  EXPECT_EQ(out.name, "Product");
  // A null name finds the profile set under the empty name. The out object still holds "Product"
  // at this point, so the new name proves that a copy was made.
  EXPECT_EQ(tm.GetProfile(nullptr, &out), kOk);
  EXPECT_EQ(out.name, "unnamed");
  EXPECT_EQ(tm.GetProfile("Hips", &out), kErrNotFound);
  EXPECT_EQ(tm.GetProfile("Product", nullptr), kErrInvalidArgument);
}

TEST_F(QuindleBuiltins, TaskManagerProfileOperationsAnswerAsSetAndAreRecorded) {
  auto& tm = As<IQuindleTaskManager>(CreateQuick(kIidTaskManager, kPidTaskManager));
  TestProfile configuration;
  int argument = 0;
  constexpr tERROR kRefused = static_cast<tERROR>(0x80000046u);
  // Operation 10 is SetTaskState, as the expected rows show. The other operations have no answer
  // set and give kOk.
  Hooks().SetTaskManagerAnswer(10, kRefused);
  EXPECT_EQ(tm.StoreProfileSettings("Scan", &configuration, 7), kOk);
  EXPECT_EQ(tm.StoreProfileSettings(nullptr, &configuration, 0), kOk);
  EXPECT_EQ(tm.SetTaskState("Scan", 2, 0, &configuration), kRefused);
  EXPECT_EQ(tm.RequestTask(12, 5, &argument), kOk);

  struct Expected {
    tDWORD operation;
    const char* name;  // null: none given
    void* object;
    tDWORD first;
    tDWORD second;
    tERROR result;
  };
  // One row per call, in the order made. The numbers of a call land in first and second:
  // SetTaskState with 2 and 0 gives 2, 0, and RequestTask with 12 and 5 gives 12, 5 and no name.
  const Expected expected[] = {{3, "Scan", &configuration, 7, 0, kOk}, {3, nullptr, &configuration, 0, 0, kOk},
                               {10, "Scan", &configuration, 2, 0, kRefused}, {21, nullptr, &argument, 12, 5, kOk}};
  // There is room for 8 calls where 4 are expected, so a stray call shows up in the count.
  QlTaskManagerCall calls[8]{};
  ASSERT_EQ(Hooks().TaskManagerCalls(calls, 8), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    EXPECT_EQ(calls[i].operation, e.operation);
    // A missing name is recorded as an empty text, so hasName is what tells null from "".
    EXPECT_EQ(calls[i].hasName, e.name != nullptr);
    EXPECT_STREQ(calls[i].name, e.name != nullptr ? e.name : "");
    EXPECT_EQ(calls[i].object, e.object);
    EXPECT_EQ(calls[i].words[0], e.first);
    EXPECT_EQ(calls[i].words[1], e.second);
    EXPECT_EQ(calls[i].result, e.result);
  }
  EXPECT_EQ(calls[0].objectSerId, configuration.GetSerId());
}

TEST_F(QuindleBuiltins, TaskManagerCopiesTaskSettingsByTaskId) {
  auto& tm = As<IQuindleTaskManager>(CreateQuick(kIidTaskManager, kPidTaskManager));
  TestProfile stored;
  stored.name = "task twelve";
  // Task settings are looked up as a profile whose name is the task id in decimal, so "12" serves
  // id 12.
  Hooks().SetProfile("12", &stored);
  TestProfile out;
  EXPECT_EQ(tm.GetTaskSettings(12, &out), kOk);
  EXPECT_EQ(out.name, "task twelve");
  // The changed name makes an unwanted copy visible: id 13 has no settings, and the call still
  // answers kOk but leaves the out object as it was.
  out.name = "kept";
  EXPECT_EQ(tm.GetTaskSettings(13, &out), kOk);
  EXPECT_EQ(out.name, "kept");
  EXPECT_EQ(tm.GetTaskSettings(12, nullptr), kErrInvalidArgument);
  // Operation 16 is GetTaskSettings. An error set for it wins over the stored profile, and nothing
  // is copied.
  Hooks().SetTaskManagerAnswer(16, kErrNotFound);
  EXPECT_EQ(tm.GetTaskSettings(12, &out), kErrNotFound);
  EXPECT_EQ(out.name, "kept");
  // Takes the entry out again before the local it was set from is destroyed.
  Hooks().SetProfile("12", nullptr);
}

using test::ReportCalls;
using test::ReportLines;

TEST_F(QuindleBuiltins, TaskManagerOpensReportsThatAnswerAsSetAndLogTheirCalls) {
  hOBJECT manager = CreateQuick(kIidTaskManager, kPidTaskManager);
  auto& tm = As<IQuindleTaskManager>(manager);
  hOBJECT owner = CreateQuick(kIidString, kPidString);
  const auto kFirst = static_cast<tERROR>(0x80000043u);
  // The three answers are for OpenReport, Call1 and Call2, in that order.
  Hooks().SetReportAnswers(kOk, kFirst, 7);

  hOBJECT report = nullptr;
  ASSERT_EQ(tm.OpenReport(0, "r", owner, 1, &report), kOk);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(QlSystemOf(report)->GetParent(0), owner);
  auto& calls = As<IQuindleReport>(report);
  // A word with every bit set shows that the argument is not cut to 32 bits: the log has sixteen f
  // digits.
  EXPECT_EQ(calls.Call1(~std::uintptr_t{0}), kFirst);
  EXPECT_EQ(calls.Call2(1, 2, 3, 4, 5), 7);
  EXPECT_EQ(QlSystemOf(report)->CloseObject(), kOk);

  // The log keeps opening and closing as well as the two calls, hence four entries. Error answers
  // appear in hex without a prefix.
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"open(0, r, 1) -> 0", "call1(ffffffffffffffff) -> 80000043",
                                                    "call2(1, 2, 3, 4, 5) -> 7", "close"}));
  const std::vector<QlReportCall> log = ReportCalls();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].report, report);
  EXPECT_EQ(log[0].owner, owner);
  // The closed report's handle is only compared here; it must not be called through any more.
  EXPECT_EQ(log[3].report, report);
}

TEST_F(QuindleBuiltins, TaskManagerReportsReadTheRecordsATestSet) {
  auto& tm = As<IQuindleTaskManager>(CreateQuick(kIidTaskManager, kPidTaskManager));
  const std::vector<unsigned char> small = {1, 2, 3};
  // At 600 bytes this record does not fit the 512-byte buffer below, which brings out the
  // too-small answer and the retry.
  const std::vector<unsigned char> large(600, 0x5A);
  const void* records[] = {small.data(), large.data()};
  const tDWORD sizes[] = {3, 600};
  Hooks().SetReportRecords(records, sizes, 2);
  hOBJECT report = nullptr;
  ASSERT_EQ(tm.OpenReport(4, "eventlog", nullptr, 1, &report), kOk);
  std::uint64_t count = 0;
  tDWORD size = 0;
  ASSERT_EQ(QlSystemOf(report)->GetProperty(&size, kPropReportRecordCount, &count, sizeof count), kOk);
  EXPECT_EQ(count, 2u);

  auto& calls = As<IQuindleReport>(report);
  std::vector<unsigned char> buffer(512);
  // Call2 takes plain words, so pointers travel as integers: the size cell, the record index, the
  // buffer, its length and a 0. The lambda captures by reference and asks the buffer for its
  // address and length on each call, so a resize between reads takes effect.
  const auto read = [&](std::uintptr_t index) {
    return calls.Call2(reinterpret_cast<std::uintptr_t>(&size), index, reinterpret_cast<std::uintptr_t>(buffer.data()),
                       buffer.size(), 0);
  };
  ASSERT_EQ(read(0), kOk);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 3), small);
  // Even on this failure the size cell receives the full 600, which the resize below uses before
  // the same index is read again.
  EXPECT_EQ(read(1), kErrBufferTooSmall);
  EXPECT_EQ(size, 600u);
  buffer.resize(size);
  ASSERT_EQ(read(1), kOk);
  EXPECT_EQ(buffer, large);
  // Two records have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(read(2), kErrNotFound);
  // An answer other than kOk for Call2 goes before the records: index 0 could be read above and
  // now fails.
  Hooks().SetReportAnswers(kOk, kOk, kErrUnexpected);
  EXPECT_EQ(read(0), kErrUnexpected);
  EXPECT_EQ(QlSystemOf(report)->CloseObject(), kOk);
}

TEST_F(QuindleBuiltins, TaskManagerReportsWithoutAnOwnerGoWithTheTaskManager) {
  hOBJECT manager = CreateQuick(kIidTaskManager, kPidTaskManager);
  auto& tm = As<IQuindleTaskManager>(manager);
  int notAnObject = 0;
  // Neither null nor the address of an int is an object of the runtime. Both are accepted as
  // owner, and the task manager becomes the parent instead.
  for (const hOBJECT owner : {hOBJECT{nullptr}, reinterpret_cast<hOBJECT>(&notAnObject)}) {
    hOBJECT report = nullptr;
    ASSERT_EQ(tm.OpenReport(0, "events", owner, 0, &report), kOk);
    EXPECT_EQ(QlSystemOf(report)->GetParent(0), manager);
  }
  // Reset drops the two logged opens, so the log below holds closes alone. The test closes no
  // report itself: both go when their parent, the task manager, is closed.
  Hooks().Reset();
  EXPECT_EQ(QlSystemOf(manager)->CloseObject(), kOk);
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"close", "close"}));
}

TEST_F(QuindleBuiltins, TaskManagerOpensNoReportWhenRefusedOrUnnamed) {
  auto& tm = As<IQuindleTaskManager>(CreateQuick(kIidTaskManager, kPidTaskManager));
  Hooks().SetReportAnswers(kErrNotFound, kOk, kOk);
  hOBJECT report = nullptr;
  // A refused open is logged too, with a null report. The name of 100 letters is cut to 63 in the
  // log.
  EXPECT_EQ(tm.OpenReport(0, std::string(100, 'n').c_str(), nullptr, 1, &report), kErrNotFound);
  EXPECT_EQ(report, nullptr);
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"open(0, " + std::string(63, 'n') + ", 1) -> 800000c5"}));
  EXPECT_EQ(ReportCalls()[0].report, nullptr);

  // Reset also takes back the refusal set above, so the errors below come from the missing name
  // and the missing cell.
  Hooks().Reset();
  EXPECT_EQ(tm.OpenReport(0, nullptr, nullptr, 1, &report), kErrInvalidArgument);
  EXPECT_EQ(tm.OpenReport(0, "r", nullptr, 1, nullptr), kErrInvalidArgument);
  // A count of 1 shows that no failed open left a report behind.
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 1u);  // the task manager alone
}

// A message handler that touches nothing it is given, so it can be sent null or unrelated
// arguments.
tERROR AnswerZero(void*, hOBJECT, tDWORD, tDWORD, hOBJECT, void*, tDWORD*) {
  return kOk;
}

TEST_F(QuindleBuiltins, TaskManagerAnswersTheInvisibleThreadMessages) {
  hOBJECT manager = CreateQuick(kIidTaskManager, kPidTaskManager);
  IQuindleSystem& system = *QlSystemOf(manager);
  cSerializable request;
  tDWORD* length = SerializableLengthWord();
  // With no handler set, the task manager itself answers both messages with kFalse, which keeps
  // them apart from the kNotProcessed of a message without a receiver.
  EXPECT_EQ(system.SendMessage(kMsgClassInvisibleThread, kMsgRegisterInvisibleThread, nullptr, &request, length),
            kFalse);
  EXPECT_EQ(system.SendMessage(kMsgClassInvisibleThread, kMsgUnregisterInvisibleThread, nullptr, &request, length),
            kFalse);
  // Other messages find no receiver.
  EXPECT_EQ(system.SendMessage(kMsgClassInvisibleThread, 0x1002, nullptr, nullptr, nullptr), kNotProcessed);
  // A test's answer comes back as it is, 0 included.
  Hooks().SetMessageHandler(kMsgClassInvisibleThread, kMsgRegisterInvisibleThread, AnswerZero, nullptr);
  // The same send as the first one, now reaching the handler: its kOk must replace kFalse and not
  // be taken for "no answer".
  EXPECT_EQ(system.SendMessage(kMsgClassInvisibleThread, kMsgRegisterInvisibleThread, nullptr, &request, length),
            kOk);
}

// ---------------------------------------------------------------------------
// The string object
// ---------------------------------------------------------------------------

constexpr char kText[] = "\xC3\x9Cn\xC3\xAF";  // "Ünï"

// ---------------------------------------------------------------------------
// The GUI stub's objects
// ---------------------------------------------------------------------------

TEST_F(QuindleBuiltins, GuiObjectKeepsItsOwnerAndItsMessagesAreLogged) {
  hOBJECT manager = CreateQuick(kIidTaskManager, kPidTaskManager);
  hOBJECT gui = nullptr;
  // The GUI object is created through the task manager's system interface and not through the
  // root, which is why GetParent gives the manager below.
  ASSERT_EQ(QlSystemOf(manager)->CreateObject(&gui, kIidGuiObject, 0, 0), kOk);
  int owner = 0;
  // The owner property is a bare pointer and has nothing to do with the parent: it points to an
  // int, and the parent stays the task manager.
  ASSERT_EQ(QlSystemOf(gui)->SetPropPtr(kPropGuiObjectOwner, &owner), kOk);
  ASSERT_EQ(QlSystemOf(gui)->CreateObjectDone(), kOk);
  EXPECT_EQ(QlSystemOf(gui)->GetPropPtr(kPropGuiObjectOwner), &owner);
  EXPECT_EQ(QlSystemOf(gui)->GetParent(0), manager);

  EXPECT_EQ(QlSystemOf(gui)->SendMessage(0x7cf3d716, 0x4eed86ca, nullptr, nullptr, nullptr), 2);  // none handled it
  // A null buffer with room for 0 entries asks for the count alone; the next call fetches the
  // entry.
  ASSERT_EQ(Hooks().MessageLog(nullptr, 0), 1u);
  QlMessageLogEntry entry{};
  Hooks().MessageLog(&entry, 1);
  EXPECT_EQ(entry.target, gui);
  EXPECT_EQ(entry.msgClass, 0x7cf3d716u);
  EXPECT_EQ(entry.msgId, 0x4eed86cau);
}

// The product's macro expansion as the root sinks send it: only "%ProductRoot%" is the GUI object's
// own; other texts, and contexts that are no string, go on untouched.
TEST_F(QuindleBuiltins, GuiObjectExpandsTheProductRootToTheCoresFolder) {
  hOBJECT manager = CreateQuick(kIidTaskManager, kPidTaskManager);
  hOBJECT gui = nullptr;
  ASSERT_EQ(QlSystemOf(manager)->CreateObject(&gui, kIidGuiObject, 0, 0), kOk);
  ASSERT_EQ(QlSystemOf(gui)->CreateObjectDone(), kOk);
  // Both sides of the comparison are made canonical, here and in the loop, so a symbolic link or
  // another spelling of the same folder does not make it fail.
  const std::string folder = std::filesystem::canonical(std::filesystem::path(QLCORE_FILE).parent_path()).string();
  struct Case {
    const char* text;
    tERROR answer;
    bool expanded;
  } const cases[] = {
      {"%ProductRoot%", 1, true},
      {"%productroot%", 2, false},
      {"%ProductRoot%\\x", 2, false},
      {"%HelpFile%", 2, false},
      {"", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    hOBJECT text = CreateQuick(kIidString, kPidString);
    ASSERT_EQ(As<IQuindleString>(text).ImportText(nullptr, c.text, 0, kCodePageNarrow, 0), kOk);
    // The answer 1 goes with a string whose text was replaced in place, 2 with one left as it was.
    // The whole text has to match, case included: "%productroot%" and a macro followed by more
    // text both give 2.
    EXPECT_EQ(QlSystemOf(gui)->SendMessage(kMsgClassProduct, kMsgExpandMacro, text, nullptr, nullptr), c.answer);
    char buffer[4096] = {};
    tDWORD size = 0;
    ASSERT_EQ(As<IQuindleString>(text).ExportText(&size, kStringWholeRange, buffer, sizeof buffer, kCodePageUtf8, 0),
              kOk);
    if (c.expanded) {
      EXPECT_EQ(std::filesystem::canonical(buffer).string(), folder);
    } else {
      EXPECT_STREQ(buffer, c.text);
    }
    QlSystemOf(text)->CloseObject();
  }
  EXPECT_EQ(QlSystemOf(gui)->SendMessage(kMsgClassProduct, kMsgExpandMacro, manager, nullptr, nullptr), 2);
  QlSystemOf(gui)->CloseObject();
  QlSystemOf(manager)->CloseObject();
}

// The texts as the stub reads them: UTF-16, and narrow as they are kept.
std::u16string WideProperty(hOBJECT object, tPROPID id, tERROR& result) {
  // Room for 63 units and a terminator. Starting from zeros, the buffer reads as an empty text if
  // the call writes nothing.
  char16_t buffer[64] = {};
  tDWORD size = 0;
  result = QlSystemOf(object)->GetPropertyString(&size, id, buffer, sizeof buffer, kCodePageUtf16);
  return buffer;
}

TEST_F(QuindleBuiltins, CurrentUserCarriesTheTextsTheTestSet) {
  struct Case {
    const char* what;
    const char16_t* id;
    const char16_t* name;
  };
  // A null name and an empty id are different things: the name property then fails to read, while
  // the empty id reads with kOk as an empty text.
  for (const Case& c : {Case{"both", u"S-1-5-21-7", u"\u00c5sa"}, Case{"no name", u"S-1-5-18", nullptr},
                        Case{"empty id", u"", u"x"}}) {
    SCOPED_TRACE(c.what);
    Hooks().SetCurrentUser(true, c.id, c.name);
    hOBJECT user = CreateQuick(kIidCurrentUser, 0);
    ASSERT_NE(user, nullptr);
    tERROR result = 0;
    EXPECT_EQ(WideProperty(user, kPropUserId, result), c.id);
    EXPECT_EQ(result, kOk);
    const std::u16string name = WideProperty(user, kPropUserName, result);
    if (c.name != nullptr) {
      EXPECT_EQ(result, kOk);
      EXPECT_EQ(name, c.name);
    } else {
      // Errors are negative, and the test leaves open which one is given.
      EXPECT_LT(result, 0);
    }
    EXPECT_EQ(QlSystemOf(user)->CloseObject(), kOk);
  }
}

TEST_F(QuindleBuiltins, CurrentUserCannotBeMadeWithoutOne) {
  // The first pass runs before this test has set a user, the second after one was set and
  // withdrawn again. The id and name given along with false must not bring the user back.
  for (const bool reset : {false, true}) {
    if (reset) {
      Hooks().SetCurrentUser(true, u"id", u"name");
      Hooks().SetCurrentUser(false, u"id", u"name");
    }
    hOBJECT user = nullptr;
    EXPECT_EQ(RootSystem().CreateObjectQuick(&user, kIidCurrentUser, 0, 0), kErrNotFound);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
  }
}

TEST_F(QuindleBuiltins, StringObjectImportsAndExportsInCodePages) {
  auto& string = As<IQuindleString>(CreateQuick(kIidString, kPidString));
  tDWORD size = 0;
  EXPECT_EQ(string.ImportText(&size, kText, 0, kCodePageUtf8, 0), kOk);
  // Sizes are in bytes and include the terminator. The three letters take 2 + 1 + 2 bytes in
  // UTF-8, which makes 6 with the zero; in UTF-16 three units and a zero make 8.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(string.ByteSize(&size, kStringWholeRange, kCodePageUtf16, 0), kOk);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(string.ByteSize(&size, kStringWholeRange, kCodePageNarrow, 0), kOk);
  EXPECT_EQ(size, 6u);

  // Two units are 4 bytes where 8 are needed. The marks show that the refused export did not write
  // a partial text, while the size cell still gives the need.
  char16_t small[2] = {u'#', u'#'};
  EXPECT_EQ(string.ExportText(&size, kStringWholeRange, small, sizeof small, kCodePageUtf16, 0), kErrBufferTooSmall);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(small[0], u'#');
  char16_t wide[4] = {};
  EXPECT_EQ(string.ExportText(&size, kStringWholeRange, wide, sizeof wide, kCodePageUtf16, 0), kOk);
  EXPECT_EQ(std::u16string(wide), u"Ünï");
  // Six bytes is an exact fit, terminator included. The size cell may be null.
  char narrow[6] = {};
  EXPECT_EQ(string.ExportText(nullptr, kStringWholeRange, narrow, sizeof narrow, kCodePageNarrow, 0), kOk);
  EXPECT_STREQ(narrow, kText);

  // A byte count reads no further than it says; UTF-16 input replaces the text.
  EXPECT_EQ(string.ImportText(&size, u"abcdef", 6, kCodePageUtf16, 0x10000), kOk);
  // Six bytes of input are the three units "abc"; the size given back counts the added terminator
  // as well.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(string.ExportText(&size, kStringWholeRange, wide, sizeof wide, kCodePageUtf16, 0), kOk);
  EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST_F(QuindleBuiltins, StringObjectRefusesOtherRangesAndBadText) {
  auto& string = As<IQuindleString>(CreateQuick(kIidString, kPidString));
  tDWORD size = 7;
  EXPECT_EQ(string.ImportText(&size, "abc", 0, kCodePageNarrow, 0), kOk);
  char buffer[8];
  // The buffer would be large enough, so it is the range that is refused: 0 here and 2 below,
  // where kStringWholeRange is accepted.
  EXPECT_EQ(string.ExportText(&size, 0, buffer, sizeof buffer, kCodePageNarrow, 0), kErrInvalidArgument);
  EXPECT_EQ(string.ByteSize(&size, 2, kCodePageNarrow, 0), kErrInvalidArgument);
  EXPECT_EQ(string.ImportText(&size, nullptr, 0, kCodePageNarrow, 0), kErrInvalidArgument);
  // The byte FF never occurs in UTF-8, so the text cannot be decoded.
  EXPECT_EQ(string.ImportText(&size, "\xFF", 0, kCodePageUtf8, 0), kErrInvalidArgument);
  EXPECT_EQ(string.ExportText(&size, kStringWholeRange, buffer, sizeof buffer, 65001, 0), kErrInvalidArgument);
  // A failed import keeps the text.
  EXPECT_EQ(string.ExportText(&size, kStringWholeRange, buffer, sizeof buffer, kCodePageNarrow, 0), kOk);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(string.Unused1(), kErrNotImplemented);
  EXPECT_EQ(string.Unused21(), kErrNotImplemented);
}

TEST_F(QuindleBuiltins, StringObjectCopiesIntoATextProperty) {
  // The ids differ only in the digit that sets the type of text: the same string is copied as 6
  // bytes of narrow text under kPath and as 8 bytes of UTF-16 under kWidePath.
  constexpr tPROPID kPath = 0x20900041;
  constexpr tPROPID kWidePath = 0x20A00041;
  auto& string = As<IQuindleString>(CreateQuick(kIidString, kPidString));
  ASSERT_EQ(string.ImportText(nullptr, kText, 0, kCodePageUtf8, 0), kOk);
  hOBJECT target = CreateQuick(kIidString, kPidString);

  tDWORD size = 0;
  EXPECT_EQ(string.CopyToProperty(&size, kStringWholeRange, target, kPath), kOk);
  EXPECT_EQ(size, 6u);
  char narrow[8] = {};
  EXPECT_EQ(QlSystemOf(target)->GetProperty(&size, kPath, narrow, sizeof narrow), kOk);
  EXPECT_STREQ(narrow, kText);
  EXPECT_EQ(string.CopyToProperty(&size, kStringWholeRange, target, kWidePath), kOk);
  EXPECT_EQ(size, 8u);

  // Refused in turn are a range other than the whole, a null target and a target that is the
  // address of a local and no object.
  EXPECT_EQ(string.CopyToProperty(&size, 3, target, kPath), kErrInvalidArgument);
  EXPECT_EQ(string.CopyToProperty(&size, kStringWholeRange, nullptr, kPath), kErrInvalidArgument);
  EXPECT_EQ(string.CopyToProperty(&size, kStringWholeRange, reinterpret_cast<hOBJECT>(&size), kPath),
            kErrInvalidArgument);
  // Not a text property.
  EXPECT_EQ(string.CopyToProperty(&size, kStringWholeRange, target, 0x20400041), kErrInvalidArgument);
}

}  // namespace
