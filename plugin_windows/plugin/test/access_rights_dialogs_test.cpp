// The offline access-request dialogs: the key from the host's device-control task, a request file
// decoded into the requested device, the answer written for the granted hours, the refusals, and
// the manager that makes the page's sink.
#include <plugin/access_rights_dialogs.h>

#include <plugin/admin_ui.h>
#include <ui_common/helpers.h>

#include <product/common/converter.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <pal/test_hooks.h>
#include <tgbgui/node_value.h>

#include <component/uvo/text/base64.h>

#include "aes_key_blob.h"
#include "gui_root_fixture.h"
#include "profile_adm_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace plugin::test {
namespace {

using device_control::Bytes;
using device_control::EmergencyContainer;
using device_control::test::AesKeyBlob;
using quindle::kOk;

constexpr tERROR kErrNoHost = static_cast<tERROR>(0x800000C2u);
constexpr tERROR kErrLibrary = static_cast<tERROR>(0x80000040u);
constexpr tERROR kErrNoKey = static_cast<tERROR>(0x8000005Au);
constexpr tERROR kErrEmptyRequest = static_cast<tERROR>(0x8000005Cu);
using quindle::kErrBadRequest;
constexpr tERROR kErrNoAnswer = static_cast<tERROR>(0x800000C6u);

constexpr char kDecomposeFailed[] = "ADM\tFailed to decompose emergensy container.";
constexpr char kNoTasks[] = "ADM\t[CBaseAccessRightsDlgSink::GetHostTask]. Cant query interface.";

// 2026-01-02 03:04:05 UTC in seconds since 1970, as a file time and in container time.
constexpr std::uint64_t kRequestSeconds = 1'767'323'045ull;
// The 11,644,473,600 seconds from 1601 to 1970, in the 100 ns ticks of a file time.
constexpr std::uint64_t kUnixEpochFileTime = 116'444'736'000'000'000ull;
// Added to a file time to give container time. It equals 6653 days in 100 ns ticks, so container
// time zero lies that far before 1601.
constexpr std::uint64_t kContainerOffset = 5'748'192'000'000'000ull;
// Seconds become ticks first, then the count moves from 1970 to 1601 and on to the container's
// start.
constexpr std::uint64_t kRequestStamp = kRequestSeconds * 10'000'000ull + kUnixEpochFileTime + kContainerOffset;
// The console's clock while answering: 2026-03-04 05:06:07 UTC as a file time.
constexpr std::uint64_t kNowFileTime = 1'772'600'767ull * 10'000'000ull + kUnixEpochFileTime;

// Widens byte by byte, which is right for ASCII only; the key texts passed in are Base64 or plain
// letters.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Base64(const Bytes& bytes) {
  const auto text = uvo::text::EncodeBase64(bytes.data(), bytes.size());
  return std::string(text.data(), text.size());
}

// The fields carry different values, so a field decoded into the wrong place shows up in the
// comparisons. The end time and the granted mark are left at their defaults, because the answer
// fills them in.
EmergencyContainer Request() {
  EmergencyContainer record;
  record.RequestTime = kRequestStamp;
  record.ShortValue = 0x1234;
  record.DeviceType = 7;
  record.DeviceName = u"Flash \u00c4";
  record.NarrowText1 = "USBSTOR\\DISK";
  record.NarrowText2 = "narrow 2";
  record.WideText2 = u"second request text";
  record.NarrowText3 = "narrow 3";
  record.WideText3 = u"first request text";
  record.AccessValue = 0x55;
  record.NarrowText4 = "narrow 4";
  return record;
}

// Builds the content of a request file: the record is encrypted with the key and the cipher is
// written as Base64.
std::string RequestText(const EmergencyContainer& record, const Bytes& key) {
  Bytes cipher;
  device_control::EncryptEmergencyContainer(record, key, cipher);
  return Base64(cipher);
}

class AccessRightsTest : public ProfileAdmTest {
 protected:
  // A host task: a device-control profile whose settings carry the key text.
  void AddKeyTask(const std::string& keyText, const char16_t* type = u"devctl", const char16_t* name = u"DC") {
    CProfileAdm* const task = NewStore(u"Device_Control", u"devctl");
    ASSERT_EQ(task->Config.Settings.Create(cDeviceControlSettings::kSerId), kOk);
    static_cast<cDeviceControlSettings*>(task->Config.Settings.Get())->Policy6 = cWString(Ascii(keyText).c_str());
    QNParams converter;
    const tERROR serialized = converter.Serialize(task, cProfileEx::kSerId);
    // The task is freed before the result is asserted, because a failing ASSERT returns at once
    // and would skip it.
    Free(task);
    ASSERT_EQ(serialized, kOk);
    set_.tasks->AddTask(name, type, converter.GetParams());
  }

  // The request written under the name, bound as "FileRead".
  void PlaceRequest(CDcAccessRightsDlgSink& sink, const std::string& name, const std::string& text) {
    // The path is bound first and then used for writing, so the file written is the one LoadData
    // will open.
    sink.FileRead() = cWString(folder_.WideFile(name).c_str());
    ASSERT_EQ(WriteFileBytes(sink.FileRead(), text), kOk);
  }

  bool TracedAt(const std::string& text, tDWORD wanted) const {
    // Looks only at lines traced since tracesAtStart_, so a test that moves the mark ignores what
    // earlier cases left behind. Text and level must match on the same line.
    for (std::size_t i = tracesAtStart_; i < QuindleTestHooks()->TraceCount(); ++i) {
      tDWORD level = 0;
      const std::string line = QuindleTestHooks()->TraceLine(i, nullptr, &level);
      if (level == wanted && line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  uvo::test::TempDirectory folder_;
  // The "wrong key" case builds its key with 0x11 in place of 0x10 and is otherwise the same.
  const Bytes key_ = AesKeyBlob(CALG_AES_256, 32, 0x10);
};

TEST_F(AccessRightsTest, ALoadShowsTheRequestedDeviceAndProposesTheAnswerFile) {
  AddKeyTask(Base64(key_));
  CDcAccessRightsDlgSink sink(&set_);
  struct Case {
    const char* request;
    const char* answer;
  };
  // A leading "C-" becomes "R-", other names keep their start, and a name without an extension
  // simply gets the new one.
  const Case cases[] = {{"C-host.req", "R-host.acode"}, {"Camera.req", "Camera.acode"}, {"request", "request.acode"}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    PlaceRequest(sink, c.request, RequestText(Request(), key_));
    // A value other than 24, so the check below proves that each load sets the hours again.
    sink.DeviceInfo().Hours = 5;
    ASSERT_EQ(sink.LoadData(), kOk);
    EXPECT_EQ(sink.ErrorCode(), kOk);
    EXPECT_EQ(sink.FileSave().ToStdString(), folder_.WideFile(c.answer));
    const cDcDeviceInfoEx& device = sink.DeviceInfo();
    EXPECT_EQ(device.DeviceType, 7u);
    // The narrow text of the container arrives widened on the page.
    EXPECT_EQ(device.DeviceText5.ToStdString(), u"USBSTOR\\DISK");
    EXPECT_EQ(device.DeviceName.ToStdString(), u"Flash \u00c4");
    // The numbering crosses over here: the container's WideText3 is shown as RequestText1, and
    // WideText2 as RequestText2.
    EXPECT_EQ(device.RequestText1.ToStdString(), u"first request text");
    EXPECT_EQ(device.RequestText2.ToStdString(), u"second request text");
    EXPECT_EQ(device.RequestValue, 0x55u);
    EXPECT_EQ(device.Hours, 24u);
    // The page holds seconds since 1970, so the load has to undo the container offset, the 1601
    // start and the 100 ns ticks.
    EXPECT_EQ(device.RequestTime, kRequestSeconds);
    EXPECT_EQ(sink.Container(), Request());
    // The key is taken once; later loads ask the host for nothing.
    EXPECT_EQ(set_.tasks->Calls().empty(), !first);
    // Clearing the record lets the next pass see only its own calls.
    set_.tasks->ClearCalls();
    first = false;
  }
}

TEST_F(AccessRightsTest, TheAnswerPathKeepsTheFolder) {
  struct Case {
    const char16_t* request;
    const char16_t* answer;
  };
  // Only the file name is changed. "C-dir" keeps its prefix, the dot in "dir.v1" is not taken for
  // an extension, and "a.b.req" loses just its last part. Both kinds of slash end the folder.
  const Case cases[] = {
      {u"c:\\requests\\C-pc.dat", u"c:\\requests\\R-pc.acode"},
      {u"/tmp/C-dir/host.req", u"/tmp/C-dir/host.acode"},
      {u"/tmp/dir.v1/request", u"/tmp/dir.v1/request.acode"},
      {u"C-", u"R-.acode"},
      {u"a.b.req", u"a.b.acode"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CDcAccessRightsDlgSink::AnswerPath(cWString(c.request)).ToStdString(), c.answer);
  }
}

TEST_F(AccessRightsTest, RefusedRequestsReportTheirCode) {
  AddKeyTask(Base64(key_));
  EmergencyContainer early = Request();
  // One tick before the start of file time, so subtracting the offset would go below zero.
  early.RequestTime = kContainerOffset - 1;
  struct Case {
    const char* name;
    std::string text;
    tERROR expected;
    bool traced;
  };
  // The damaged text keeps 40 Base64 characters, which decode to 30 bytes and so not to whole
  // 16-byte AES blocks. The foreign one has 48 bytes, three whole blocks, but was never encrypted
  // with the key. An empty file has a code of its own and leaves no decompose trace.
  const Case cases[] = {
      {"empty", "", kErrEmptyRequest, false},
      {"not base64", "%%not base64%%", kErrBadRequest, true},
      {"wrong key", RequestText(Request(), AesKeyBlob(CALG_AES_256, 32, 0x11)), kErrBadRequest, true},
      {"damaged", RequestText(Request(), key_).substr(0, 40), kErrBadRequest, true},
      {"foreign", Base64(Bytes(48, 0xA5)), kErrBadRequest, true},
      {"before 1601", RequestText(early, key_), kErrBadRequest, true},
  };
  // One sink serves all cases, so a refusal has to leave the page usable for the next load.
  CDcAccessRightsDlgSink sink(&set_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark moves for each case, otherwise a trace from an earlier refusal would count for this
    // one.
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
    PlaceRequest(sink, c.name, c.text);
    EXPECT_EQ(sink.LoadData(), c.expected);
    EXPECT_EQ(sink.ErrorCode(), c.expected);
    EXPECT_EQ(TracedAt(kDecomposeFailed, 300), c.traced);
    // A refused request leaves no proposed answer path and no device data on the page.
    EXPECT_TRUE(sink.FileSave().IsEmpty());
    EXPECT_EQ(sink.DeviceInfo().RequestValue, 0u);
  }
  // A file that cannot be read gave no text either.
  sink.FileRead() = cWString(folder_.WideFile("absent.req").c_str());
  EXPECT_EQ(sink.LoadData(), kErrEmptyRequest);
}

TEST_F(AccessRightsTest, AnEmptyRequestPathResetsThePage) {
  AddKeyTask(Base64(key_));
  CDcAccessRightsDlgSink sink(&set_);
  PlaceRequest(sink, "C-host.req", RequestText(Request(), key_));
  ASSERT_EQ(sink.LoadData(), kOk);
  // Changed from the default, so that 24 below can only come from the reset.
  sink.DeviceInfo().Hours = 2;
  sink.FileRead().Clear();
  // An empty path is a valid state of the page and not an error, so the load succeeds and returns
  // the fields to their defaults.
  EXPECT_EQ(sink.LoadData(), kOk);
  EXPECT_TRUE(sink.FileSave().IsEmpty());
  EXPECT_EQ(sink.DeviceInfo().Hours, 24u);
  EXPECT_TRUE(sink.DeviceInfo().DeviceName.IsEmpty());
  EXPECT_EQ(sink.Container(), EmergencyContainer());
}

TEST_F(AccessRightsTest, WithoutAKeyNothingIsRead) {
  const std::string key = Base64(key_);
  struct Case {
    const char* name;
    bool task;
    std::string keyText;
    const char16_t* type;
    bool noInterface;
  };
  // Each case takes away one condition for finding a key: the task itself, its exact type, a
  // non-empty key text, valid Base64 or the tasks interface. "devctl2" shows that a type merely
  // starting with the wanted one does not match.
  const Case cases[] = {
      {"no tasks", false, key, u"devctl", false},
      {"another type", true, key, u"devctl2", false},
      {"no type", true, key, nullptr, false},
      {"empty key", true, "", u"devctl", false},
      {"key no base64", true, "#", u"devctl", false},
      {"no task interface", true, key, u"devctl", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host gets a new task list for each case, because a task added by an earlier case would
    // still supply a key.
    set_.tasks->Release();
    set_.tasks = console::HostProductTasks::Create();
    set_.absent.clear();
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
    if (c.task) AddKeyTask(c.keyText, c.type);
    if (c.noInterface) set_.absent.insert(u"HOST_PRODUCT_TASKS");
    CDcAccessRightsDlgSink sink(&set_);
    PlaceRequest(sink, "C-host.req", RequestText(Request(), key_));
    // Without a key the load stops before touching the page, so this text survives. A refused
    // request, in contrast, empties it.
    sink.FileSave() = cWString(u"kept");
    EXPECT_EQ(sink.LoadData(), kErrNoKey);
    EXPECT_EQ(sink.ErrorCode(), kErrNoKey);
    EXPECT_TRUE(sink.KeyBlob().empty());
    EXPECT_EQ(sink.FileSave().ToStdString(), u"kept") << "nothing changes";
    // Only the missing interface is traced with this text; a task that is absent or has no usable
    // key is not.
    EXPECT_EQ(TracedAt(kNoTasks, 300), c.noInterface);
  }
}

// GetHostTask searches by the Type set in the profile and puts the settings of the task it finds
// into that same profile.
TEST_F(AccessRightsTest, TheHostTaskOfTheProfileType) {
  // The task of another type comes first in the list, so taking the first entry without comparing
  // types would give "first".
  AddKeyTask("first", u"other", u"A");
  AddKeyTask("second", u"devctl", u"B");
  AddKeyTask("third", u"devctl", u"C");
  CProfileAdm profile;
  profile.Type = cWString(u"devctl");
  ASSERT_EQ(CBaseAccessRightsDlgSink::GetHostTask(profile, &set_), kOk);
  auto* const settings = static_cast<cDeviceControlSettings*>(profile.Config.Settings.Get());
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->IsBasedOn(cDeviceControlSettings::kSerId));
  EXPECT_EQ(settings->Policy6.ToStdString(), u"second") << "the first task of the type";

  // No task of the type leaves the profile as it was.
  CProfileAdm untouched;
  untouched.Type = cWString(u"updater");
  // Finding no task still returns success, so a caller must look at the settings to know whether
  // there was one.
  EXPECT_EQ(CBaseAccessRightsDlgSink::GetHostTask(untouched, &set_), kOk);
  EXPECT_TRUE(untouched.Config.Settings.IsEmpty());

  EXPECT_EQ(CBaseAccessRightsDlgSink::GetHostTask(profile, nullptr), kErrNoHost);
  // Makes the task list fail, which has to come back as a code and a trace and not as an
  // exception.
  set_.tasks->SetFailure(1186);
  EXPECT_EQ(CBaseAccessRightsDlgSink::GetHostTask(profile, &set_), kErrLibrary);
  EXPECT_TRUE(TracedAt("ADM\t[CBaseAccessRightsDlgSink::GetHostTask]. Exception: ", 300));
  // The failure is switched off again so that the next result comes from the absent interface
  // alone.
  set_.tasks->SetFailure(0);
  set_.absent.insert(u"HOST_PRODUCT_TASKS");
  EXPECT_EQ(CBaseAccessRightsDlgSink::GetHostTask(profile, &set_), kErrNoHost);
  EXPECT_TRUE(TracedAt(kNoTasks, 300));
}

TEST_F(AccessRightsTest, TheAnswerGrantsTheHoursFromNow) {
  AddKeyTask(Base64(key_));
  // With the clock held still, the end time in the answer can be compared exactly.
  pal::test::ScopedSystemClock clock(kNowFileTime);
  struct Case {
    tDWORD hours;
    std::uint64_t span;
  };
  // One hour is 3600 s of 10,000,000 ticks, or 36,000,000,000, and 24 hours are 864,000,000,000.
  // Zero hours is accepted and gives access that ends at the moment of the answer.
  const Case cases[] = {{24, 864'000'000'000ull}, {0, 0}, {1, 36'000'000'000ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    CDcAccessRightsDlgSink sink(&set_);
    PlaceRequest(sink, "C-host.req", RequestText(Request(), key_));
    ASSERT_EQ(sink.LoadData(), kOk);
    sink.DeviceInfo().Hours = c.hours;
    // Differs from the 0x55 of the request, which shows that the answer carries the value edited
    // on the page.
    sink.DeviceInfo().RequestValue = 0x66;
    ASSERT_EQ(sink.SaveData(), kOk);
    EXPECT_EQ(sink.ErrorCode(), kOk);

    std::string written;
    ASSERT_EQ(ReadFileBytes(cWString(folder_.WideFile("R-host.acode").c_str()), written), kOk);
    const auto cipher = uvo::text::DecodeBase64(written);
    EmergencyContainer answer;
    device_control::DecryptEmergencyContainer(Bytes(cipher.begin(), cipher.end()), key_, answer);
    // The answer is the request sent back with three fields set; everything else, the request time
    // included, must be unchanged.
    EmergencyContainer expected = Request();
    expected.AccessEndTime = kNowFileTime + kContainerOffset + c.span;
    expected.AccessValue = 0x66;
    expected.Granted = 1;
    EXPECT_EQ(answer, expected);
  }
}

TEST_F(AccessRightsTest, NoAnswerWithoutADecodedRequestOrForHoursThatDoNotFit) {
  AddKeyTask(Base64(key_));
  const std::string answerFile = folder_.File("R-host.acode");
  struct Case {
    const char* name;
    std::string request;
    tDWORD hours;
  };
  // 300,000,000 hours are about 1.08e19 ticks, beyond the 9.22e18 a signed 64-bit number can hold.
  // The last case is the same amount below zero, stored in an unsigned field.
  const Case cases[] = {
      {"no load", "", 24},
      {"failed load", "%%", 24},
      {"too many hours", RequestText(Request(), key_), 300'000'000},
      {"too few hours", RequestText(Request(), key_), static_cast<tDWORD>(-300'000'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDcAccessRightsDlgSink sink(&set_);
    // An empty request text stands for a page on which nothing was ever loaded.
    if (!c.request.empty()) {
      PlaceRequest(sink, "C-host.req", c.request);
      // The result is not checked here, as some cases load well and others do not; ErrorCode is
      // kept for the comparison after saving.
      sink.LoadData();
    }
    const tERROR loaded = sink.ErrorCode();
    // The path is set by hand because a failed load leaves it empty. The refusal then cannot be
    // put down to a missing path.
    sink.FileSave() = cWString(folder_.WideFile("R-host.acode").c_str());
    sink.DeviceInfo().Hours = c.hours;
    EXPECT_EQ(sink.SaveData(), kErrNoAnswer);
    EXPECT_EQ(sink.ErrorCode(), loaded) << "saving leaves the load's result";
    EXPECT_FALSE(std::filesystem::exists(answerFile));
  }
  // An answer written, a reset by an empty request path makes the next save refuse.
  CDcAccessRightsDlgSink sink(&set_);
  PlaceRequest(sink, "C-host.req", RequestText(Request(), key_));
  ASSERT_EQ(sink.LoadData(), kOk);
  ASSERT_EQ(sink.SaveData(), kOk);
  sink.FileRead().Clear();
  ASSERT_EQ(sink.LoadData(), kOk);
  // Again a usable path, so only the request dropped by the reset can be the reason for refusing.
  sink.FileSave() = cWString(folder_.WideFile("second.acode").c_str());
  EXPECT_EQ(sink.SaveData(), kErrNoAnswer);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("second.acode")));
}

// The pages and the manager over GUI items.
class AccessRightsGuiTest : public tgbgui::test::GuiRootFixtureT<AccessRightsTest> {};

// The page's name may stand in the item's id, alias or type, and the case of its letters matters.
// An item that already has a sink keeps it.
TEST_F(AccessRightsGuiTest, TheManagerMakesThePageForItsItemOnly) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  group page\n"));
  CAccessRightsManagerDlgSink manager(&set_);
  struct Case {
    const char* id;
    const char* alias;
    const char* type;
    bool hasSink;
    bool made;
  };
  const Case cases[] = {
      {"DcAccessMgr", "", "group", false, true},   {"page", "DcAccessMgr", "group", false, true},
      {"page", "", "DcAccessMgr", false, true},    {"page", "dcaccessmgr", "group", false, false},
      {"DcAccessMgr", "", "group", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << "/" << c.alias << "/" << c.type);
    // The dialog is built anew for each case, so the item starts without the sink of the case
    // before.
    CItemBase* const dialog = ornwick::test::Build(gui_, "s");
    ASSERT_NE(dialog, nullptr);
    CItemBase* const item = dialog->GetChild(0);
    item->m_strItemId = c.id;
    item->m_strItemAlias = c.alias;
    item->m_strItemType = c.type;
    CBaseAccessRightsDlgSink present;
    if (c.hasSink) item->SetSink(&present, false);
    manager.CreateSink(item, nullptr);
    auto* const page = dynamic_cast<CDcAccessRightsDlgSink*>(item->m_pSink);
    EXPECT_EQ(page != nullptr, c.made);
    if (c.hasSink) {
      EXPECT_EQ(item->m_pSink, &present);
      // The sink on the stack is detached before the dialog is destroyed, so the teardown does not
      // meet it.
      item->SetSink(nullptr, false);
    }
    // The page reads the key of the manager's host.
    if (page != nullptr) {
      // No task was added, so the load ends without a key although the request path is empty as
      // well: the key is looked for first. The recorded call shows that the page asked the
      // manager's host.
      EXPECT_EQ(page->LoadData(), kErrNoKey);
      EXPECT_EQ(set_.tasks->Calls().front(), "count");
    }
    dialog->Destroy();
  }
  // The commands belong to the page; the manager itself offers none by this name.
  EXPECT_EQ(manager.CreateOperator("load_data", nullptr, nullptr), nullptr);
}

TEST_F(AccessRightsGuiTest, TheManagerBindsItsFirstProfileToTheHost) {
  CProfileAdm* const product = NewStore(u"Product");
  ASSERT_TRUE(product->Load(0, &set_));
  // The manager takes its first profile from this global, which therefore has to be set before the
  // manager is made.
  g_ProductProfile = product;
  {
    CAccessRightsManagerDlgSink manager(&set_);
    EXPECT_TRUE(manager.Profile().NameIs(u"Product"));
    EXPECT_EQ(manager.Profile().Kind(), 1u);
    EXPECT_EQ(manager.Profile().LocalSettingsStorage(), set_.Storage(u"LOCAL_SETTINGS"));
    // Only the first profile is bound to the host; the second has no storages.
    EXPECT_EQ(manager.SecondProfile().LocalSettingsStorage(), nullptr);
    EXPECT_EQ(manager.SecondProfile().GroupPolicyStorage(), nullptr);
  }
  // Cleared after the manager's scope has ended and before the product is freed, so the global
  // never points to a freed profile.
  g_ProductProfile = nullptr;
  {
    // A host whose binding fails still gives a dialog.
    set_.absent.insert(u"RBAC_CTRL");
    CAccessRightsManagerDlgSink manager(&set_);
    EXPECT_TRUE(manager.Profile().Name.IsEmpty());
    // A manager without a host can be made too; its profile just has no storage.
    CAccessRightsManagerDlgSink alone(nullptr);
    EXPECT_EQ(alone.Profile().LocalSettingsStorage(), nullptr);
  }
  Free(product);
}

TEST_F(AccessRightsGuiTest, VariablesAndCommandsOfThePages) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  group page\n"));
  CItemBase* const dialog = ornwick::test::Build(gui_, "s");
  ASSERT_NE(dialog, nullptr);
  CItemBase* const item = dialog->GetChild(0);
  CDcAccessRightsDlgSink page(&set_);
  CBaseAccessRightsDlgSink base;
  item->SetSink(&page, false);
  for (const char* name : {"FileRead", "FileSave", "ErrorCode", "DeviceInfo"}) {
    EXPECT_NE(page.GetBinding(name, 0, 0), nullptr) << name;
  }
  // Binding names are compared with their case, so a small first letter finds nothing.
  EXPECT_EQ(page.GetBinding("fileRead", 0, 0), nullptr);
  item->SetSink(&base, false);
  EXPECT_NE(base.GetBinding("ErrorCode", 0, 0), nullptr);
  // The base sink offers the error code but not the device fields, which come with the derived
  // page.
  EXPECT_EQ(base.GetBinding("DeviceInfo", 0, 0), nullptr);
  // Both sinks live on the stack, so the item lets go of them before the dialog is destroyed.
  item->SetSink(nullptr, false);

  // An evaluated command does nothing; an executed one runs and gives no value.
  EXPECT_EQ(page.CreateOperator("Load_data", nullptr, nullptr), nullptr);
  cNode* const load = page.CreateOperator("load_data", nullptr, nullptr);
  ASSERT_NE(load, nullptr);
  cNodeValue value;
  value.SetUInt32(7);
  // With the execute flag off the command reports success without loading, and so the error code
  // is still the initial one.
  EXPECT_TRUE(load->Exec(value, nullptr, false));
  EXPECT_EQ(page.ErrorCode(), kOk);
  EXPECT_TRUE(load->Exec(value, nullptr, true));
  // No task holds a key here, so this code proves that the load really ran. Exec itself returned
  // true: a failed load shows in ErrorCode and not in the return value.
  EXPECT_EQ(page.ErrorCode(), kErrNoKey);
  // The caller owns an operator it created and must destroy it.
  load->Destroy();
  for (const char* name : {"save_data", "mail_data"}) {
    cNode* const command = page.CreateOperator(name, nullptr, nullptr);
    ASSERT_NE(command, nullptr) << name;
    // Nothing has been decoded, so there is nothing to save or mail, yet the commands still return
    // true.
    EXPECT_TRUE(command->Exec(value, nullptr, true));
    command->Destroy();
  }
  dialog->Destroy();
}

}  // namespace
}  // namespace plugin::test
