// The console's first-time setup over the loaded runtime: the object list named from the test
// registry, the scan task created from the product's "Group_Scan" into the console's task
// parameters (read back with jq), and every failure reaching the console as the library's error.
#include <plugin/firsttimesetup.h>

#include <plugin/admin_ui.h>
#include <ui_common/helpers.h>
#include <plugin/plugin_module.h>
#include <plugin/quindleloader.h>

#include <product/common/task_type_settings.h>

#include <mostrel/library_log.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "profile_adm_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

// What reached the console: the library's error, or none (id 0).
struct Raised {
  std::int32_t id = 0;
  std::int32_t subCode = 0;
  std::u16string message;
};

template <class Call>
Raised RaisedBy(Call call) {
  Raised raised;
  // The library throws its errors by pointer. An exception of another type is not caught here and
  // fails the test.
  try {
    call();
  } catch (QNERR::Error* error) {
    raised.id = error->GetId();
    raised.subCode = error->GetSubCode();
    // The message is copied, with null as an empty text, before Release may free the error that
    // owns it.
    raised.message = error->GetMsg() != nullptr ? error->GetMsg() : u"";
    error->Release();
  }
  return raised;
}

bool Contains(const std::u16string& text, const char16_t* part) {
  return text.find(part) != std::u16string::npos;
}

// A set that refuses the task parameters the first time they are asked for.
class FirstAskRefused final : public QNPlugin::IQNInterfaceSet {
 public:
  // Keeps only a reference, so the wrapped set must outlive this object.
  explicit FirstAskRefused(ConsoleSet& base) : base_(base) {}
  std::int32_t GetInterface(const char16_t* name, void* out) override {
    // Just the first request for this one name is refused, with 0 and the out pointer untouched.
    // Later requests and other names reach the wrapped set, so a load from the task parameters
    // fails while a later write into them succeeds.
    if (std::u16string_view(name) == u"TASK_PARAMS" && !refused_) {
      refused_ = true;
      return 0;
    }
    return base_.GetInterface(name, out);
  }

 private:
  ConsoleSet& base_;
  bool refused_ = false;
};

class FirstTimeSetupTest : public ProfileAdmTest {
 protected:
  void SetUp() override {
    ProfileAdmTest::SetUp();
    TheQuindleLoader().SetTracerForTesting(&tracer_);
    product_ = NewStore(u"Product");
    // The tree holds one scan task with one object, type 3 on "D:\\". None of the default objects
    // looks like it, so the tests can tell the product's scope from the default one.
    CProfileAdm* const scan = AddStore(*product_, u"Group_Scan", u"ods");
    // The settings object must exist before the cast below takes its pointer.
    ASSERT_EQ(scan->Config.Settings.Create(cScanObjectsSettings::kSerId), quindle::kOk);
    static_cast<cScanObjectsSettings*>(scan->Config.Settings.Get())->ScanObjects.AddCopy(cScanObject(3, u"D:\\"));
    g_ProductProfile = product_;
    // The record of serialised tasks outlives a test, so entries of an earlier one are dropped
    // here.
    mostrel::ClearSerializedTasks();
  }
  void TearDown() override {
    provider_->Release();
    // The global pointer is cleared before the tree is freed, so that it does not dangle, and the
    // loader lets go of the tracer before the fixture's members are destroyed.
    g_ProductProfile = nullptr;
    Free(product_);
    TheQuindleLoader().SetTracerForTesting(nullptr);
    ProfileAdmTest::TearDown();
  }

  // The scan task key's default value as REG_SZ of exactly these characters; null deletes the key.
  static void SetNameValue(const std::u16string* text) {
    // Removing the whole branch first means a value from the previous case cannot show through.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\Tasks");
    if (text == nullptr) return;
    HKEY key = nullptr;
    // The key is made in the 64-bit view of the registry. A failed ASSERT leaves only this
    // function, not the calling test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kScanTaskNameKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The null name addresses the key's default value. The size counts the units given and no
    // more, so a terminator is stored only if the text holds one: "Q" with its zero is 4 bytes.
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->data()),
                             static_cast<DWORD>(text->size() * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::string Task(const std::string& filter) {
    // The container is looked up at the time of the call, so a test may replace set_.taskParams
    // and still read the current one.
    return JqContainer(*set_.taskParams, folder_.File("task.json"), filter);
  }
  std::vector<std::string> TraceTexts() const { return tracer_.Texts(); }

  pal::test::ScopedRegistryStore registry_;
  uvo::test::TempDirectory folder_;
  CProfileAdm* product_ = nullptr;
  // Given back with Release in TearDown, as a counted object, not with delete.
  FirstTimeProductSetupProvider* provider_ = new FirstTimeProductSetupProvider();
};

// ---- the object list -----------------------------------------------------------------------------

TEST_F(FirstTimeSetupTest, TheListHoldsTheScanTaskNamedByTheRegistry) {
  struct Case {
    const char* what;
    bool key;
    std::u16string value;  // with its terminator as stored
    std::u16string name;
  };
  using namespace std::string_literals;
  // The "s" suffix keeps the zeros inside the literals; without it "Quick\0rest\0" would end after
  // "Quick". A missing key and an empty text both lead to the default name.
  const Case cases[] = {
      {"no key", false, u""s, u"Virus Scan"},
      {"empty text", true, u"\0"s, u"Virus Scan"},
      {"one character", true, u"Q\0"s, u"Q"},
      {"longer than the first read", true, u"Full computer scan\0"s, u"Full computer scan"},
      {"up to the first zero", true, u"Quick\0rest\0"s, u"Quick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetNameValue(c.key ? &c.value : nullptr);
    EXPECT_EQ(ScanTaskDisplayName(), c.name);
    QNPAR::Params* list = nullptr;
    ASSERT_EQ(RaisedBy([&] { provider_->GetObjectsList(0, nullptr, nullptr, &list); }).id, 0);
    ASSERT_NE(list, nullptr);
    Ref<QNPAR::Params> held;
    // Takes over the reference that GetObjectsList handed out, so each turn releases its list.
    held.attach(list);
    QNSTD::WstrArray names;
    list->GetNames(names);
    // The names are copied out before the library's array is freed.
    const std::vector<std::u16string> listed(names.items, names.items + names.count);
    QNSTD_FreeArrayWSTR(names);
    EXPECT_EQ(listed, std::vector<std::u16string>{c.name});
  }

  // The entry, its values in their order, and the dump traced after the call's own line.
  QNPAR::Params* list = nullptr;
  // The registry still holds the loop's last value, which is why the entry below is called
  // "Quick".
  tracer_.Clear();
  provider_->GetObjectsList(0, nullptr, nullptr, &list);
  Ref<QNPAR::Params> held;
  held.attach(list);
  EXPECT_EQ(JqContainer(*list, folder_.File("list.json"), "."),
            R"({"Quick":{"TYPE":1,"ID":2,"TYPE_NAME":"ods","RUN":false}})");
  const std::vector<std::string> traces = TraceTexts();
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces.front(), "FirstTimeProductSetupProvider::GetObjectsList scope = 0");
  // The dump repeats the method's name followed by a line break, which sets it apart from the
  // first line with its scope.
  EXPECT_EQ(traces.back().rfind("FirstTimeProductSetupProvider::GetObjectsList\n", 0), 0u) << traces.back();
  EXPECT_NE(traces.back().find("Quick"), std::string::npos) << traces.back();
}

TEST_F(FirstTimeSetupTest, OtherScopesAreTracedAndLeaveTheOutPointer) {
  for (const std::int32_t scope : {1, -1}) {
    tracer_.Clear();
    // Any non-null address serves as the marker; it is compared and not dereferenced.
    auto* const untouched = reinterpret_cast<QNPAR::Params*>(&set_);
    QNPAR::Params* list = untouched;
    EXPECT_EQ(RaisedBy([&] { provider_->GetObjectsList(scope, nullptr, nullptr, &list); }).id, 0);
    EXPECT_EQ(list, untouched);
    // Exactly one trace: for another scope the call ends after its first line and dumps no list.
    EXPECT_EQ(TraceTexts(), std::vector<std::string>{"FirstTimeProductSetupProvider::GetObjectsList scope = " +
                                                     std::to_string(scope)});
  }
  // Without an out pointer the check fails, and the console sees it wrapped with its description.
  const Raised raised = RaisedBy([&] { provider_->GetObjectsList(0, nullptr, nullptr, nullptr); });
  // The same pair of numbers comes back for each failure of CreateObject below; the cause is found
  // in the message.
  EXPECT_EQ(raised.id, 1181);
  EXPECT_EQ(raised.subCode, 1182);
  EXPECT_TRUE(Contains(raised.message, u"CheckFailedException - . At ")) << WideToUtf8(raised.message.c_str());
}

// ---- the scan task -------------------------------------------------------------------------------

constexpr char kScanObjects[] = R"(.TASK_SETTINGS_BASE.settings.ScanObjects | map([.Type, .Path, .Option1, .Option3]))";

TEST_F(FirstTimeSetupTest, TheScanTaskTakesTheDefaultScopeAndAnEmptySchedule) {
  // The 2 is the "ID" that the object list gives for the scan task.
  ASSERT_EQ(RaisedBy([&] { provider_->CreateObject(nullptr, 2, &set_); }).id, 0);
  // The product's one object gives way to exactly the nine defaults, unexpanded.
  EXPECT_EQ(Task(kScanObjects),
            R"([[4,"",1,0],[5,"",1,0],[11,"",1,0],[2,"%systemroot%\\",0,0],[2,"%systemroot%\\system\\",0,0],)"
            R"([2,"%systemroot%\\system32\\",0,0],[2,"%systemroot%\\system32\\drivers\\",0,0],)"
            R"([2,"%systemroot%\\syswow64\\",0,0],[2,"%systemroot%\\syswow64\\drivers\\",0,0]])");
  // The task carries the profile's own name, not the display name read from the registry.
  EXPECT_EQ(Task(R"([.TASK_SETTINGS_BASE.name, .TASK_SETTINGS_BASE.type, ."qnprts-TaskScheduleSubtype"])"),
            R"(["Group_Scan","ods",256])");
  // The other options keep the scan object's defaults.
  EXPECT_EQ(Task(R"(.TASK_SETTINGS_BASE.settings.ScanObjects[3] | [.Option2, .Option4, .Option9])"), "[1,1,1]");

  const std::vector<mostrel::SerializedTask> serialized = mostrel::GetSerializedTasks();
  ASSERT_FALSE(serialized.empty());
  const mostrel::SerializedTask& task = serialized.back();
  EXPECT_EQ(task.product, u"DRUMO");
  EXPECT_EQ(task.version, u"5.2.0.0");
  EXPECT_EQ(task.task_type, u"ods");
  EXPECT_TRUE(task.task_has_schedule);
  EXPECT_EQ(task.info_names, std::vector<std::u16string>{u"qnprts-TaskScheduleSubtype"});
  const auto& names = task.params_names;
  EXPECT_NE(std::find(names.begin(), names.end(), u"TASK_SETTINGS_BASE"), names.end());

  // The product's own tree keeps its scope.
  const auto* const kept =
      static_cast<cScanObjectsSettings*>(product_->FindProfileAdm(u"Group_Scan")->Config.Settings.Get());
  // The nine defaults must go into the written task alone; putting them into the product's tree
  // would change its scope for later users.
  ASSERT_EQ(kept->ScanObjects.Count(), 1u);
  EXPECT_EQ(kept->ScanObjects[0].Type, 3u);
}

TEST_F(FirstTimeSetupTest, AProfileThatCannotBeLoadedIsStillWrittenWithoutTheDefaultScope) {
  FirstAskRefused source(set_);
  ASSERT_EQ(RaisedBy([&] { provider_->CreateObject(nullptr, 2, &source); }).id, 0);
  // The product's own object is written as it stands, since the step that would put in the default
  // scope did not take place.
  EXPECT_EQ(Task(kScanObjects), R"([[3,"D:\\",1,1]])");
  EXPECT_EQ(Task(R"(."qnprts-TaskScheduleSubtype")"), "256");
  EXPECT_FALSE(mostrel::GetSerializedTasks().empty());
}

TEST_F(FirstTimeSetupTest, FailuresReachTheConsoleAsTheLibrarysError) {
  struct Case {
    const char* what;
    std::int32_t id;
    bool withSource;
    bool withProfile;
    bool withTaskParams;
    const char16_t* inside;
  };
  // Numbers 1 and 3 are the neighbours of the one object that can be created. The remaining rows
  // each take away one thing a creation needs: the source, the profile or the task parameters.
  const Case cases[] = {
      {"object 1", 1, true, true, true, u"Not found"},
      {"object 3", 3, true, true, true, u"Not found"},
      {"no source", 2, false, true, true, u"CheckFailedException - . At "},
      {"no Group_Scan", 2, true, false, true, u"Unknown exception"},
      {"no task parameters", 2, true, true, false, u"Unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh container for each case, so the size check below cannot see what an earlier case
    // wrote.
    set_.taskParams = mostrel::test::NewParams();
    set_.asked.clear();
    set_.absent.clear();
    if (!c.withTaskParams) set_.absent.insert(u"TASK_PARAMS");
    CProfileAdm* const scan = product_->FindProfileAdm(u"Group_Scan");
    // Renaming hides the profile from the lookup without freeing it; the end of the loop gives the
    // name back for the next case.
    if (!c.withProfile) scan->Name = cWString(u"Other_Scan");
    // The traces pile up over the cases, so the search below starts at this position.
    const std::size_t tracesBefore = RootTraces().size();

    const Raised raised = RaisedBy([&] { provider_->CreateObject(nullptr, c.id, c.withSource ? &set_ : nullptr); });
    EXPECT_EQ(raised.id, 1181);
    EXPECT_EQ(raised.subCode, 1182);
    EXPECT_TRUE(Contains(raised.message, c.inside)) << WideToUtf8(raised.message.c_str());
    // A failed creation leaves nothing half done: the container stays empty and no task is
    // serialised.
    EXPECT_EQ(set_.taskParams->GetSize(), 0u);
    EXPECT_TRUE(mostrel::GetSerializedTasks().empty());
    if (!c.withSource) {
      EXPECT_TRUE(set_.asked.empty());
    }
    const std::vector<std::string> traces = RootTraces();
    // The text is compared as it is traced, spelling included. Only the row without the profile
    // may produce it.
    const bool tracedMissing = std::find(traces.begin() + static_cast<std::ptrdiff_t>(tracesBefore), traces.end(),
                                         "Can't find apropriate profile (TaskType = Group_Scan)") != traces.end();
    EXPECT_EQ(tracedMissing, !c.withProfile);
    scan->Name = cWString(u"Group_Scan");
  }
}

TEST_F(FirstTimeSetupTest, TheConsoleFindsTheProviderByName) {
  void* object = nullptr;
  ASSERT_EQ(QueryPluginInterface("QNPlugin::IFirstTimeProductSetup", &object), 1);
  auto* const setup = static_cast<QNPlugin::IFirstTimeProductSetup*>(object);
  void* asked = nullptr;
  EXPECT_TRUE(setup->QueryInterface("QNPlugin::IFirstTimeProductSetup", &asked));
  // The query answers with the same address and adds a reference, so the first Release below
  // leaves 1 and the second 0.
  EXPECT_EQ(asked, object);
  setup->Done(nullptr, nullptr);
  EXPECT_EQ(setup->Release(), 1u);
  EXPECT_EQ(setup->Release(), 0u);
}

}  // namespace
}  // namespace plugin::test
