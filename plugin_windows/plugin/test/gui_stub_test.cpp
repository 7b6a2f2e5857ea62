// The GUI stub over the loaded runtime: its task object, its initialisation (the GUI object, the
// current user, the services' task manager) and what its destruction gives back, in which order.
#include <plugin/gui_stub.h>

#include <plugin/core_settings.h>
#include <tgbgui/base_gui_calls.h>

#include <ornwick/base_gui.h>
#include <ornwick/test_api.h>

#include <quindle/gui_objects.h>
#include <quindle/plugin.h>
#include <quindle/string_object.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using quindle::kOk;

constexpr tERROR kN = static_cast<tERROR>(0x800000C2u);

// What the stub gives back, in order: service names, and "crypto helper" for its close.
std::vector<std::string> g_givenBack;

// A task manager whose services are recorded; its object-system part is a real task manager's,
// so that objects made through it are the runtime's.
class RecordingTaskManager final : public IQuindleTaskManager {
 public:
  explicit RecordingTaskManager(hOBJECT real) noexcept : system_(QlSystemOf(real)) {}

  tERROR Init(tDWORD) override { return kOk; }
  tERROR GetProfile(const char*, cSerializable*) override { return quindle::kErrNotImplemented; }
  tERROR GetService(tDWORD, hOBJECT, const char* name, hOBJECT* service, tDWORD) override {
    names_.emplace_back(name);
    // A distinct address per name; the stub never looks behind it.
    *service = reinterpret_cast<hOBJECT>(&names_.back());
    return kOk;
  }
  tERROR ReleaseService(tDWORD, hOBJECT service) override {
    g_givenBack.push_back(*reinterpret_cast<const std::string*>(service));
    return kOk;
  }
  tERROR OpenReport(tDWORD, const char*, hOBJECT, tDWORD, hOBJECT*) override { return quindle::kErrNotImplemented; }
  tERROR StoreProfileSettings(const char*, cSerializable*, tDWORD) override { return quindle::kErrNotImplemented; }
  tERROR SetTaskState(const char*, tDWORD, tDWORD, cSerializable*) override { return quindle::kErrNotImplemented; }
  tERROR GetTaskSettings(tDWORD, cSerializable*) override { return quindle::kErrNotImplemented; }
  tERROR RequestTask(tDWORD, tDWORD, void*) override { return quindle::kErrNotImplemented; }
#define DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return quindle::kErrNotImplemented; }
  QL_TASK_MANAGER_UNUSED_SLOTS(DEFINE_UNUSED)
#undef DEFINE_UNUSED

  hOBJECT Object() noexcept { return reinterpret_cast<hOBJECT>(static_cast<IQuindleTaskManager*>(this)); }

 private:
  // The words an older-framework object has after its table.
  IQuindleSystem* system_;
  [[maybe_unused]] void* data_ = nullptr;
  std::list<std::string> names_;
};

// The crypto helper's class, as a test object whose close is recorded.
tERROR RecordCryptoClose(hOBJECT) {
  g_givenBack.emplace_back("crypto helper");
  return kOk;
}

class GuiStubTest : public product::test::SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, plugin::g_CoreSettings), kOk);
    ASSERT_EQ(root_->CreateObjectQuick(&taskManager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), kOk);
    g_TaskManager = taskManager_;
    QlFunction internal[kQlInternalSlots] = {};
    internal[kQlObjectClose] = reinterpret_cast<QlFunction>(&RecordCryptoClose);
    ASSERT_EQ(root_->RegisterInterface(cGuiStub::kCryptoHelperIid, cGuiStub::kCryptoHelperPid, 0, 1, 0, internal,
                                       kQlInternalSlots, nullptr, 0, nullptr, 0, 8, 0),
              kOk);
    g_givenBack.clear();
    tracesBefore_ = QuindleTestHooks()->TraceCount();
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    g_TaskManager = nullptr;
    QlSystemOf(taskManager_)->CloseObject();
    SettingsRowsTest::TearDown();
  }

  // The lines traced by the object since the set-up.
  std::vector<std::string> TracesOf(hOBJECT object, tDWORD level) const {
    std::vector<std::string> lines;
    for (std::size_t i = tracesBefore_; i < QuindleTestHooks()->TraceCount(); ++i) {
      hOBJECT by = nullptr;
      tDWORD at = 0;
      const char* text = QuindleTestHooks()->TraceLine(i, &by, &at);
      if (by == object && at == level) lines.emplace_back(text);
    }
    return lines;
  }

  hOBJECT taskManager_ = nullptr;
  std::size_t tracesBefore_ = 0;
};

// Calls slot i of an object's table with the object alone.
template <class R>
R CallSlot(const void* object, std::size_t slot) {
  auto* const table = *static_cast<QlFunction const* const*>(object);
  return reinterpret_cast<R (*)(const void*)>(table[slot])(object);
}

TEST_F(GuiStubTest, ItsTaskObjectDoesNothing) {
  cGuiStub stub;
  // The object-system part, in runs of one answer: N stands for 0x800000c2.
  enum Answer { N, Zero, Zero64, False };
  struct Run {
    Answer answer;
    std::size_t count;
  };
  const Run runs[] = {{N, 1},  {Zero, 4},  {Zero64, 1}, {N, 7},  {Zero, 3},  {N, 11}, {Zero, 1},
                      {N, 34}, {Zero, 2},  {N, 4},      {False, 1}, {N, 11}, {Zero, 2}};
  const void* const system = QlSystemOf(stub.TaskObject());
  std::size_t slot = 0;
  for (const Run& run : runs) {
    for (std::size_t i = 0; i < run.count; ++i, ++slot) {
      switch (run.answer) {
        case N: EXPECT_EQ(CallSlot<tERROR>(system, slot), kN) << slot; break;
        case Zero: EXPECT_EQ(CallSlot<tERROR>(system, slot), kOk) << slot; break;
        case Zero64: EXPECT_EQ(CallSlot<std::int64_t>(system, slot), 0) << slot; break;
        case False: EXPECT_FALSE(CallSlot<bool>(system, slot)) << slot; break;
      }
    }
  }
  EXPECT_EQ(slot, std::size_t{82});
  for (std::size_t task = 0; task < cTask::kTaskOperations; ++task) {
    EXPECT_EQ(CallSlot<tERROR>(stub.TaskObject(), task), quindle::kErrNotImplemented) << task;
  }
  // Nothing was made or loaded.
  EXPECT_EQ(stub.GuiObject(), nullptr);
  EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), 1u);  // the task manager
}

TEST_F(GuiStubTest, TheUserIsReadAndOnlyWhetherItHasANameIsTraced) {
  const std::u16string longName(300, u'n');
  struct Case {
    const char* what;
    bool present;
    const char16_t* id;
    const char16_t* name;
    const char* line;  // null: none
  };
  const Case cases[] = {
      {"no user", false, nullptr, nullptr, nullptr},
      {"a named user", true, u"S-1-5-21-1", u"Alice",
       "gui\tGUIImpl::ObjectInitDone. current user id: S-1-5-21-1, name: not empty. 0x00000000 (No error)"},
      {"a long name", true, u"S-1-5-21-2", longName.c_str(),
       "gui\tGUIImpl::ObjectInitDone. current user id: S-1-5-21-2, name: not empty. 0x00000000 (No error)"},
      {"nameless, without id", true, nullptr, nullptr,
       "gui\tGUIImpl::ObjectInitDone. current user id: , name: empty. 0x00000000 (No error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuindleTestHooks()->SetCurrentUser(c.present, c.id, c.name);
    auto stub = std::make_unique<cGuiStub>();
    stub->ObjectInitDone();
    EXPECT_TRUE(stub->CurrentUserId().Equals(c.id != nullptr ? c.id : u""));
    EXPECT_TRUE(stub->CurrentUserName().Equals(c.name != nullptr ? c.name : u""));
    const std::vector<std::string> lines = TracesOf(stub->TaskObject(), 400);
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
    for (const std::string& line : lines) EXPECT_EQ(line.find("Alice"), std::string::npos);
    stub.reset();
    tracesBefore_ = QuindleTestHooks()->TraceCount();
    // The user object is closed again.
    EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), 1u);
  }
}

TEST_F(GuiStubTest, TheGuiObjectNamesTheStubAndItsFailureIsTheResult) {
  {
    cGuiStub stub;
    stub.ObjectInitDone();
    const hOBJECT gui = stub.GuiObject();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(QlSystemOf(gui)->GetPropPtr(quindle::kPropGuiObjectOwner), stub.TaskObject());
    EXPECT_EQ(QlSystemOf(gui)->GetParent(0), taskManager_);
    hOBJECT made[4] = {};
    ASSERT_GE(QuindleTestHooks()->LiveObjects(made, 4), 2u);
  }
  // Closed with the stub.
  EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), 1u);

  const tERROR failure = quindle::kErrOutOfMemory;
  QuindleTestHooks()->FailOperation("CreateObject", failure);
  QuindleTestHooks()->SetCurrentUser(true, u"S-1-5-18", u"System");
  QuindleTestHooks()->SetService("AVService", taskManager_, 0);
  cGuiStub stub;
  EXPECT_EQ(stub.ObjectInitDone(), failure);
  EXPECT_EQ(stub.GuiObject(), nullptr);
  EXPECT_EQ(stub.ThreadManager(), nullptr) << "no thread services without a GUI object";
  // The user and the services are set up all the same; the trace carries the failure.
  EXPECT_TRUE(stub.CurrentUserId().Equals(u"S-1-5-18"));
  const std::vector<std::string> lines = TracesOf(stub.TaskObject(), 400);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("name: not empty. 0x80000041"), std::string::npos) << lines[0];
  EXPECT_EQ(stub.AvService(), taskManager_);
  EXPECT_EQ(stub.LazyService("AVService"), taskManager_);
  EXPECT_EQ(QuindleTestHooks()->ServiceReferences("AVService"), 1u);
}

TEST_F(GuiStubTest, DestructionGivesBackOnlyWhatWasLoadedInItsOrder) {
  hOBJECT real = nullptr;
  ASSERT_EQ(root_->CreateObjectQuick(&real, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), kOk);
  RecordingTaskManager recording(real);
  g_TaskManager = recording.Object();
  const std::vector<std::string> order = {"ProductServices", "AVService",  "crypto helper", "DeviceControlService",
                                          "WebControlTestAccessService", "Corvane", "ReportDB"};
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "all loaded" : "nothing loaded");
    g_givenBack.clear();
    {
      cGuiStub stub;
      stub.ObjectInitDone();
      if (load) {
        // Loaded in another order than they go back.
        for (const char* name : {"ReportDB", "Corvane", "WebControlTestAccessService", "DeviceControlService",
                                 "AVService", "ProductServices"}) {
          EXPECT_NE(stub.LazyService(name), nullptr) << name;
        }
        EXPECT_NE(stub.CryptoHelper(), nullptr);
        EXPECT_EQ(stub.CryptoHelper(), stub.CryptoHelper());
      }
      EXPECT_EQ(stub.LazyService("NoSuchService"), nullptr);
    }
    EXPECT_EQ(g_givenBack, load ? order : std::vector<std::string>{});
  }
  g_TaskManager = taskManager_;
  QlSystemOf(real)->CloseObject();
}

TEST_F(GuiStubTest, HeldReferencesGoWithTheStub) {
  cSerializable* settings = Created(cGuiVariables::kSerId);
  ASSERT_NE(settings, nullptr);
  {
    cGuiStub stub;
    EXPECT_EQ(stub.StubSettings(), nullptr);
    stub.HoldSettings(settings);
    EXPECT_EQ(stub.StubSettings(), settings);
    for (std::size_t i = 0; i < cGuiStub::kProviders; ++i) {
      EXPECT_FALSE(stub.GetProvider(static_cast<plugin::GuiProvider>(i))) << i;
    }
    EXPECT_EQ(stub.ControllerContext().name, "ZORIZARERUV.Ndp10Controller");
  }
  // The fixture finds the root heap as it was: the settings went back through the root.
}

// A provider that counts its references.
struct CountedProvider final : uvo::IObject {
  std::int32_t AddRef() override { return ++references; }
  std::int32_t Release() override { return --references; }
  uvo::result_t QueryInterface(uvo::iid_t, void**) override { return uvo::eNoInterface; }
  std::int32_t references = 1;
};

TEST_F(GuiStubTest, ProvidersSetOnTheStubAreAnsweredThroughTheAccessAndGoWithIt) {
  CountedProvider providers[cGuiStub::kProviders];
  {
    cGuiStub stub;
    plugin::InstallGuiStub(&stub);
    for (std::size_t i = 0; i < cGuiStub::kProviders; ++i) {
      const auto which = static_cast<plugin::GuiProvider>(i);
      EXPECT_FALSE(plugin::GuiStubProvider(which)) << i;
      stub.SetProvider(which, &providers[i]);
    }
    for (std::size_t i = 0; i < cGuiStub::kProviders; ++i) {
      const uvo::iface_ptr_t<uvo::IObject> held = plugin::GuiStubProvider(static_cast<plugin::GuiProvider>(i));
      EXPECT_EQ(held.get(), &providers[i]) << i;
      EXPECT_EQ(providers[i].references, 3) << i;
    }
    stub.SetProvider(plugin::GuiProvider::ModuleInfo, nullptr);
    EXPECT_EQ(providers[0].references, 1);
    plugin::InstallGuiStub(nullptr);
  }
  for (const CountedProvider& provider : providers) EXPECT_EQ(provider.references, 1);
}

// Writes "C:\Data" into the string object it gets and answers what the test set.
struct ExpandHandler {
  static tERROR Answer(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT text, void*, tDWORD*) {
    if (text != nullptr) {
      reinterpret_cast<IQuindleString*>(text)->ImportText(nullptr, "C:\\Data", 0, quindle::kCodePageNarrow, 0);
    }
    return *static_cast<tERROR*>(context);
  }
};

TEST_F(GuiStubTest, TheScriptedGuiReachesTheInstalledStub) {
  QuindleTestHooks()->SetService("Corvane", taskManager_, 0);
  cGuiStub stub;
  stub.ObjectInitDone();
  plugin::InstallGuiStub(&stub);
  EXPECT_EQ(plugin::GuiStubObject(), stub.GuiObject());
  EXPECT_EQ(plugin::GuiStubLazyService("Corvane"), taskManager_);
  // Each service keeps the code of its last load: found, refused, not asked for yet, unknown.
  QuindleTestHooks()->SetService("ReportDB", nullptr, static_cast<tERROR>(0x80000042u));
  EXPECT_EQ(plugin::GuiStubLazyService("ReportDB"), nullptr);
  EXPECT_EQ(plugin::GuiStubLazyServiceResult("Corvane"), kOk);
  EXPECT_EQ(plugin::GuiStubLazyServiceResult("ReportDB"), static_cast<tERROR>(0x80000042u));
  EXPECT_EQ(plugin::GuiStubLazyServiceResult("AVService"), quindle::kErrNotLoaded);
  EXPECT_EQ(plugin::GuiStubLazyServiceResult("Elsewhere"), quindle::kErrNotFound);
  EXPECT_EQ(plugin::GuiStubLock(), &stub.Lock());
  // The last browse location is the GUI variables' path and kind, which start empty and at 1.
  std::u16string path = u"stale";
  tDWORD kind = 0;
  ASSERT_TRUE(plugin::GuiStubBrowseLocation(path, kind));
  EXPECT_EQ(path, u"");
  EXPECT_EQ(kind, 1u);
  plugin::GuiStubSetBrowseLocation(u"C:\\Docs", 0x2);
  EXPECT_EQ(stub.GuiVariables().Field2.ToStdString(), u"C:\\Docs");
  EXPECT_EQ(stub.GuiVariables().Field3, 0x2u);
  ASSERT_TRUE(plugin::GuiStubBrowseLocation(path, kind));
  EXPECT_EQ(path, u"C:\\Docs");
  EXPECT_EQ(kind, 0x2u);
  // Macros expand through the product's handler of the GUI object; only an answer of 1 counts.
  tERROR answer = 1;
  QuindleTestHooks()->SetMessageHandler(0x7cf3d716u, 0x4eed86cau, ExpandHandler::Answer, &answer);
  EXPECT_EQ(plugin::GuiStubExpandRootMacro(u"%DataFolder%"), u"C:\\Data");
  answer = 2;
  EXPECT_EQ(stub.ExpandRootMacro(u"%DataFolder%"), u"");
  QuindleTestHooks()->SetMessageHandler(0x7cf3d716u, 0x4eed86cau, nullptr, nullptr);
  plugin::InstallGuiStub(nullptr);
}

// A root of the base GUI as the GUI roots make one: loaded through the root, the session started,
// the root item made over a sink the item owns.
void MakeRoot(IQuindleRoot& root, GuiRootContext& context, bool* sinkGone) {
  ASSERT_EQ(tgbgui::LoadBaseGui(root, &context.baseGui), kOk);
  context.root = &root;
  tPROPID id = 0;
  ASSERT_EQ(root.RegisterCustomPropId(&id, ornwick::kBaseGuiProperty, ornwick::kBaseGuiPropertyFlags), kOk);
  const auto create = reinterpret_cast<ornwick::BaseGuiCreateRootFunction>(root.System()->GetPropPtr(id));
  ASSERT_NE(create, nullptr);
  struct Sink final : CItemSink {
    explicit Sink(bool* gone) : gone_(gone) {}
    ~Sink() override { *gone_ = true; }
    bool* gone_;
  };
  ASSERT_EQ(create(&root, 3, new Sink(sinkGone), &context.rootItem, u"root"), kOk);
}

TEST_F(GuiStubTest, DestructionTakesEveryRootDownAndShutsTheirSessionsDown) {
  ornwick::test::ClearBaseGuiCalls();
  bool threadSinkGone = false;
  bool controllerSinkGone = false;
  {
    cGuiStub stub;
    auto* context = new GuiRootContext();
    context->threadId = GetCurrentThreadId();
    MakeRoot(*root_, *context, &threadSinkGone);
    stub.ThreadContexts().push_back(context);
    MakeRoot(*root_, stub.ControllerContext(), &controllerSinkGone);
    ornwick::test::ClearBaseGuiCalls();
  }
  EXPECT_TRUE(threadSinkGone);
  EXPECT_TRUE(controllerSinkGone);
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
  const auto calls = ornwick::test::BaseGuiCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "unload");
  EXPECT_EQ(calls[0].name, "");
  EXPECT_EQ(calls[1].op, "unload");
  EXPECT_EQ(calls[1].name, cGuiStub::kControllerName);
}

}  // namespace
