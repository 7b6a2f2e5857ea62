#include "host.h"
#include "script.h"

#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace console {
namespace {

const std::string kScripts = std::string(CONSOLE_SOURCE_FOLDER) + "/test/end_to_end/";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs a script against a plug-in folder and gives the transcript: the host's lines and the test
// plug-in's, which share standard output.
std::string RunScript(const std::string& folder, const std::string& script, bool* allRan = nullptr) {
  std::ostringstream capture;
  struct Redirect {
    std::streambuf* old;
    ~Redirect() { std::cout.rdbuf(old); }
  } redirect{std::cout.rdbuf(capture.rdbuf())};
  {
    Host host(std::cout, folder);
    const bool ran = host.Run(ParseScript(script));
    if (allRan != nullptr) *allRan = ran;
  }
  std::cout.flush();
  return capture.str();
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The scripts of test/end_to_end and the transcripts they must give, line for line: a call that
// reaches another entry of the plug-in, or other arguments, shows as a difference.
class Transcripts : public ::testing::TestWithParam<const char*> {};

TEST_P(Transcripts, MatchLineForLine) {
  bool allRan = false;
  const std::string transcript =
      RunScript(CONSOLE_TEST_PLUGIN_FOLDER, ReadFile(kScripts + GetParam() + ".script"), &allRan);
  EXPECT_TRUE(allRan);
  EXPECT_EQ(ReadFile(kScripts + GetParam() + ".transcript"), transcript);
}

INSTANTIATE_TEST_SUITE_P(Host, Transcripts,
                         ::testing::Values("console_objects", "plugin_interfaces", "interface_set"));

TEST(Host, EveryObjectOfTheSevenNamesIsDestroyedOnce) {
  const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, ReadFile(kScripts + "plugin_interfaces.script"));
  EXPECT_EQ(1u, CountOf(transcript, "plugin: PropGrouping destroyed\n"));
  EXPECT_EQ(1u, CountOf(transcript, "plugin: TaskpadGrouping destroyed\n"));
  EXPECT_EQ(2u, CountOf(transcript, "plugin: DefaultsProvider destroyed\n"));
  EXPECT_EQ(1u, CountOf(transcript, "plugin: CompatibilityInfo destroyed\n"));
  EXPECT_EQ(1u, CountOf(transcript, "plugin: ContextMenuExtender destroyed\n"));
  EXPECT_EQ(1u, CountOf(transcript, "plugin: FirstTimeSetup destroyed\n"));
  // The host's own objects: nothing of them is left with the plug-in.
  for (const char* name : {"SRV_VIEWS", "GUI_CALLS", "POLICY_SETTINGS", "LOCAL_SETTINGS", "TASK_PARAMS"}) {
    EXPECT_EQ(1u, CountOf(transcript, std::string("\nrelease ") + name + " = 0\n")) << name;
  }
}

TEST(Host, MissingExportsAreReportedAndTheirCommandsRefused) {
  bool allRan = true;
  const std::string transcript =
      RunScript(CONSOLE_PARTIAL_PLUGIN_FOLDER, "tracer\nexport_file null\nexport_string\ninit\n", &allRan);
  EXPECT_FALSE(allRan);
  EXPECT_EQ(
      "missing export ExportDefaultPolicyToJsonFile\n"
      "missing export _Z9GetTracerv\n"
      "> tracer\n"
      "line 1: the library does not export _Z9GetTracerv\n"
      "> export_file null\n"
      "line 2: the library does not export ExportDefaultPolicyToJsonFile\n"
      "> export_string\n"
      "plugin: ExportDefaultPolicyToJsonString()\n"
      "ExportDefaultPolicyToJsonString() = true, 49 characters: "
      "\"{\\\"QNEVP_NF_SECTION\\\":{\\\"type\\\":\\\"params\\\",\\\"value\\\":{}}}\"\n"
      "> init\n"
      "plugin: InitPlugin()\n"
      "InitPlugin() = 0x00000000\n"
      "release TASK_PARAMS = 0\n"
      "release LOCAL_SETTINGS = 0\n"
      "release POLICY_SETTINGS = 0\n"
      "release TEMPL_POLICY_SETTINGS = 0\n"
      "release SRV_VIEWS = 0\n"
      "release GUI_CALLS = 0\n",
      transcript);
}

// With a file the exported string goes there as UTF-8, byte for byte, and not into the transcript.
TEST(Host, TheExportedStringGoesToAFile) {
  const uvo::test::TempDirectory temp;
  const std::string file = temp.File("policy.json");
  const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, "export_string \"" + file + "\"\n");
  EXPECT_NE(transcript.find("ExportDefaultPolicyToJsonString() = true, 49 characters to \"" + file + "\"\n"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(ReadFile(file), R"({"QNEVP_NF_SECTION":{"type":"params","value":{}}})");
}

TEST(Host, MalformedCommandsAreReportedAndTheRestRuns) {
  struct Case {
    const char* command;
    const char* report;
  };
  const Case cases[] = {
      {"frobnicate", "unknown command frobnicate"},
      {"\"init\"", "unknown command init"},
      {"init now", "usage: init"},
      {"product_name nobody", "no such name: nobody"},
      {"accessor_reserved TASK_PARAMS 1", "TASK_PARAMS is not of the kind this command takes"},
      {"set_custom 0x1FFFFFFFF", "out of range: 0x1FFFFFFFF"},
      {"set_custom twelve", "not a number: twelve"},
      {"set_answer SRV_VIEWS sometimes", "an answer is normal, absent, null or throw"},
      {"storage_load NOWHERE file", "no such storage: NOWHERE"},
      {"release TASK_PARAMS x", "usage: release NAME"},
  };
  for (const Case& c : cases) {
    bool allRan = true;
    const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, std::string(c.command) + "\ninit\n", &allRan);
    EXPECT_FALSE(allRan) << c.command;
    EXPECT_NE(std::string::npos, transcript.find(std::string("\nline 1: ") + c.report + "\n")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("\nInitPlugin() = 0x00000000\n")) << transcript;
  }
}

// A command looks up every name it takes before it writes its call: a name it lacks leaves no call
// line behind, only the refusal.
TEST(Host, NamesAreLookedUpBeforeTheCallIsWritten) {
  const char* const commands[] = {
      "set_interfaces X",       "apply_default_data X",        "localize_event X 1 null null null",
      "not_implemented X",      "localize_statistic X null null", "apply X",
      "set_active X",           "apply_policy X 2",            "apply_task X 1 ods",
      "apply_package X",        "run_command X cmd",           "get_objects_list X 0 null",
      "get_objects_list X 0 L", "create_object X 2",           "params_print X",
  };
  for (const char* command : commands) {
    bool allRan = true;
    const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, std::string(command) + "\n", &allRan);
    EXPECT_FALSE(allRan) << command;
    EXPECT_NE(transcript.find("> " + std::string(command) + "\nline 1: no such name: X\n"), std::string::npos)
        << transcript;
  }
}

// The task manager reads its profiles at init: naming them while the plug-in is loaded would
// change nothing, so the host refuses it until the last deinit.
TEST(Host, TaskProfilesAreRefusedWhileThePluginIsInitialised) {
  const uvo::test::TempDirectory temp;
  { std::ofstream(temp.File("profiles.xml")) << "<profiles/>"; }
  const uvo::test::ScopedEnvironmentVariable profiles("QUINDLE_TASK_PROFILES", nullptr);
  const std::string command = "task_profiles \"" + temp.File("profiles.xml") + "\"\n";
  bool allRan = true;
  const std::string transcript =
      RunScript(CONSOLE_TEST_PLUGIN_FOLDER, "init\ninit\n" + command + "deinit\n" + command + "deinit\n" + command,
                &allRan);
  EXPECT_FALSE(allRan);
  EXPECT_EQ(CountOf(transcript, "task_profiles comes before init: the loaded plug-in has read its profiles\n"), 2u)
      << transcript;
  EXPECT_NE(transcript.find("line 3: task_profiles comes before init"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("line 5: task_profiles comes before init"), std::string::npos) << transcript;
  EXPECT_EQ(CountOf(transcript, "task profiles from "), 1u) << transcript;
  EXPECT_NE(transcript.find("DeinitPlugin()\n> task_profiles \"" + temp.File("profiles.xml") + "\"\ntask profiles from "),
            std::string::npos)
      << transcript;
}

// The example of the README's row of localize_event runs as written, after the localizer it names.
TEST(Host, TheReadmesLocalizerExampleRuns) {
  const std::string readme = ReadFile(std::string(CONSOLE_SOURCE_FOLDER) + "/README.md");
  const std::size_t row = readme.find("\n| `localizer_reserved L A B C D`");
  ASSERT_NE(row, std::string::npos);
  const std::string line = readme.substr(row + 1, readme.find('\n', row + 1) - row - 1);
  const std::string examples = line.substr(line.rfind(" | ") + 3);
  std::string script = "init\naccessor A\nlocalizer A L\n";
  for (std::size_t at = examples.find('`'); at != std::string::npos; at = examples.find('`', at + 1)) {
    const std::size_t end = examples.find('`', at + 1);
    ASSERT_NE(end, std::string::npos) << line;
    script += examples.substr(at + 1, end - at - 1) + "\n";
    at = end;
  }
  ASSERT_NE(script.find("localize_event L "), std::string::npos) << script;
  bool allRan = false;
  const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, script, &allRan);
  EXPECT_TRUE(allRan) << transcript;
  EXPECT_NE(transcript.find("L.LocalizeEvent(1907735613, "), std::string::npos) << transcript;
}

// Local settings the folder's sample holds that the host cannot read are named with the file and
// fail the run; the commands still run.
TEST(Host, UnreadableSampleLocalSettingsNameTheFileAndFailTheRun) {
  const uvo::test::TempDirectory temp;
  const std::string folder = temp.File("folder");
  std::filesystem::create_directories(folder + "/sample");
  std::filesystem::create_symlink(std::string(CONSOLE_TEST_PLUGIN_FOLDER) + "/plugin.so", folder + "/plugin.so");
  const std::string file = folder + "/sample/local_settings.json";
  for (const char* content : {"{\"DRUMO\": ", "[]"}) {
    SCOPED_TRACE(content);
    { std::ofstream(file) << content; }
    bool allRan = true;
    const std::string transcript = RunScript(folder, "init\n", &allRan);
    EXPECT_FALSE(allRan);
    EXPECT_EQ(transcript.rfind("  failed: " + file + ": ", 0), 0u) << transcript;
    EXPECT_NE(transcript.find("\nInitPlugin() = 0x00000000\n"), std::string::npos) << transcript;
  }
}

// Lines between modal_begin and modal_end are queued whole for a modal run, not run; a block no
// run takes, and a malformed block, fail the run. The test plug-in opens no dialogs.
TEST(Host, ModalBlocksAreQueuedWholeAndFailTheRunWhenMalformedOrNotTaken) {
  struct Case {
    const char* script;
    const char* report;
    bool initRuns;  // the line after the block runs
  };
  const Case cases[] = {
      {"modal_begin\nask NOBODY_ASKS\nmodal_end ok\ninit\n",
       "  queued 1 line for the next modal run, which closes with OK\n", true},
      {"modal_begin\nmodal_begin\nask NOBODY_ASKS\nmodal_end cancel\nmodal_end cancel\ninit\n",
       "  queued 3 lines for the next modal run, which closes with cancel\n", true},
      {"modal_begin\nask NOBODY_ASKS\ninit\n", "line 1: modal_begin without modal_end: the lines after it are not run\n",
       false},
      {"modal_end ok\ninit\n", "line 1: modal_end without modal_begin\n", true},
      {"modal_begin\nask NOBODY_ASKS\nmodal_end maybe\ninit\n", "line 3: usage: modal_end ok|cancel\n", true},
      {"modal_begin now\nmodal_end ok\ninit\n", "line 1: usage: modal_begin\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    bool allRan = true;
    const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, c.script, &allRan);
    EXPECT_FALSE(allRan);
    EXPECT_NE(transcript.find(c.report), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("GetInterface(\"NOBODY_ASKS\")"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("\nInitPlugin() = 0x00000000\n") != std::string::npos, c.initRuns) << transcript;
  }
  bool allRan = true;
  const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, "modal_begin\nmodal_end ok\n", &allRan);
  EXPECT_FALSE(allRan);
  EXPECT_NE(transcript.find("  failed: 1 queued block of lines ran in no modal run\n"), std::string::npos) << transcript;
}

// A step the host could not do fails the run as a malformed one does; the steps after it run.
TEST(Host, FailedStepsAreReportedAndTheRestRuns) {
  const uvo::test::TempDirectory temp;
  { std::ofstream(temp.File("double.json")) << R"({"DRUMO": {"5.2.0.0": {"Product": {"Count": 1.5}}}})"; }
  { std::ofstream(temp.File("cut.json")) << R"({"DRUMO": )"; }
  const std::string cases[] = {
      "storage_load POLICY_SETTINGS \"" + temp.File("absent.json") + "\"",
      "storage_load POLICY_SETTINGS \"" + temp.File("double.json") + "\"",
      "storage_load POLICY_SETTINGS \"" + temp.File("cut.json") + "\"",
      "params_load TASK_PARAMS \"" + temp.File("cut.json") + "\"",
      "storage_save POLICY_SETTINGS \"" + temp.File("no/folder.json") + "\"",
      "task_profiles \"" + temp.File("absent.xml") + "\"",
  };
  for (const std::string& command : cases) {
    bool allRan = true;
    const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, command + "\ninit\n", &allRan);
    EXPECT_FALSE(allRan) << command;
    EXPECT_NE(std::string::npos, transcript.find("\n  failed: ")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("\nInitPlugin() = 0x00000000\n")) << transcript;
  }
}

// A page name a configurator handed out is read again when the host lets the configurator go (its
// release, its name kept for another object, the end of the script): one rewritten meanwhile by
// another configurator's answer (the test plug-in's kind 7 shares one buffer) fails that step.
TEST(Host, PageNamesHandedOutAreReadAgainWhenTheirConfiguratorGoes) {
  const std::string start =
      "init\naccessor a\ncreate_configurator a 7 0 first c\ncreate_configurator a 7 0 second d\npage_name c 0\n";
  const std::string changed =
      "\n  failed: c.GetPageName(0) handed out \"page of first\", which reads \"page of second\" while c is held\n";
  const struct {
    const char* name;
    std::string script;
    const char* released;  // the host's release of c, which the failure comes before; null: no failure
  } cases[] = {
      {"released, nothing asked of another", start + "release c\nrelease d\n", nullptr},
      {"released after another's answer", start + "page_name d 0\nrelease c\nrelease d\n", "\nc.Release() = 0\n"},
      {"its name kept for another object", start + "page_name d 0\ncreate_configurator a 0 0 null c\n",
       "\n  release c = 0\n"},
      {"held to the end", start + "page_name d 0\n", "\nrelease c = 0\n"},
      {"held twice, released once", start + "addref c\npage_name d 0\nrelease c\n", "\nrelease c = 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool allRan = true;
    const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, c.script, &allRan);
    EXPECT_EQ(allRan, c.released == nullptr) << transcript;
    if (c.released == nullptr) {
      EXPECT_EQ(std::string::npos, transcript.find("handed out")) << transcript;
      continue;
    }
    EXPECT_EQ(1u, CountOf(transcript, "handed out")) << transcript;
    ASSERT_NE(std::string::npos, transcript.find(c.released)) << transcript;
    EXPECT_LT(transcript.find(changed), transcript.find(c.released)) << transcript;
  }
}

// A module that does not load while a command runs (the plug-in's loader, say) is named with the
// loader's reason, and the command counts as failed: the plug-in's answer alone names no file.
TEST(Host, AModuleThatDoesNotLoadIsNamed) {
  const uvo::test::TempDirectory temp;
  const std::string absent = temp.File("absent.so");
  std::ostringstream capture;
  bool allRan = true;
  {
    Host host(capture, CONSOLE_TEST_PLUGIN_FOLDER);
    EXPECT_EQ(LoadLibraryW(std::u16string(absent.begin(), absent.end()).c_str()), nullptr);
    allRan = host.Run(ParseScript("params_new x\nparams_new y\n"));
  }
  EXPECT_FALSE(allRan);
  const std::string transcript = capture.str();
  EXPECT_NE(std::string::npos,
            transcript.find("> params_new x\n  cannot load: " + absent + ": cannot open shared object file"))
      << transcript;
  EXPECT_EQ(1u, CountOf(transcript, "cannot load"));
}

TEST(Host, TheProductTasksAreHandedOutOnceTheScriptAddsThem) {
  bool allRan = false;
  const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER,
                                           "params_new P\n"
                                           "task_add \"Device control\" devctl P\n"
                                           "task_add Other null\n"
                                           "ask HOST_PRODUCT_TASKS\n"
                                           "set_answer HOST_PRODUCT_TASKS null\n"
                                           "ask HOST_PRODUCT_TASKS\n"
                                           "set_answer HOST_PRODUCT_TASKS absent\n"
                                           "ask HOST_PRODUCT_TASKS\n"
                                           "task_calls\n",
                                           &allRan);
  EXPECT_TRUE(allRan) << transcript;
  EXPECT_NE(transcript.find("added task \"Device control\"\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("added task \"Other\"\n"), std::string::npos) << transcript;
  for (const char* answer : {"= 1, host tasks\n", "= 1, null\n", "= 0\n"}) {
    EXPECT_NE(transcript.find(std::string("set.GetInterface(\"HOST_PRODUCT_TASKS\") ") + answer), std::string::npos)
        << answer << "\n" << transcript;
  }
  bool refused = true;
  const std::string usage = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, "task_add OnlyName\n", &refused);
  EXPECT_FALSE(refused);
  EXPECT_NE(usage.find("usage: task_add NAME TYPE|null [CONTAINER]"), std::string::npos) << usage;
}

// An automation object a script reaches through its ProgID: "Echo" answers its arguments as the
// host passed them, "Child" a new object, "Count" a number, "Flag" a flag, "GetItem" S_FALSE and
// nothing, "Lost" S_OK with an error object left on the thread.
class EchoObject final : public IDispatch {
 public:
  static inline std::atomic<int> live{0};

  EchoObject() { ++live; }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IDispatch)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      --live;
      delete this;
    }
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const char16_t* const kMembers[] = {u"Echo", u"Child", u"Count", u"Flag", u"GetItem", u"Lost"};
    for (DISPID id = 0; id < 6; ++id) {
      if (count == 1 && std::u16string(names[0]) == kMembers[id]) {
        ids[0] = id;
        return S_OK;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    switch (id) {
      case 0: {
        std::u16string echoed;
        for (UINT i = params->cArgs; i-- > 0;) {  // the last argument comes first
          const VARIANT& argument = params->rgvarg[i];
          if (argument.vt == VT_I4) echoed += u"i" + Digits(argument.lVal);
          if (argument.vt == VT_BOOL) echoed += argument.boolVal == VARIANT_TRUE ? u"T" : u"F";
          if (argument.vt == VT_BSTR) echoed += u"s" + std::u16string(argument.bstrVal) + u";";
        }
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(echoed.c_str());
        return S_OK;
      }
      case 1:
        result->vt = VT_DISPATCH;
        result->pdispVal = new EchoObject;
        return S_OK;
      case 2:
        result->vt = VT_I4;
        result->lVal = -3;
        return S_OK;
      case 4:  // a path it never finds
        return S_FALSE;
      case 5: {  // an edit that went nowhere, said only in the thread's error object
        ICreateErrorInfo* made = nullptr;
        if (CreateErrorInfo(&made) != S_OK) return E_OUTOFMEMORY;
        made->SetDescription(const_cast<LPOLESTR>(u"edit of \"x\" went nowhere: gone"));
        IErrorInfo* info = nullptr;
        made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        made->Release();
        SetErrorInfo(0, info);
        info->Release();
        return S_OK;
      }
      default:
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        return S_OK;
    }
  }

 private:
  static std::u16string Digits(LONG value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
  }
  std::atomic<ULONG> references_{1};
};

class EchoFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** out) override {
    auto* const object = new EchoObject;
    const HRESULT asked = object->QueryInterface(riid, out);
    object->Release();
    return asked;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> references_{1};
};

// The host makes automation objects from their ProgID, calls members by name with numbers, flags
// and texts, keeps object answers, and releases what it holds; the apartment it entered ends with it.
TEST(Host, DrivesAutomationObjectsByProgId) {
  const pal::test::ScopedRegistryStore store;
  constexpr CLSID kEcho{0x5EC0E5C0u, 0x1234u, 0x4321u, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, "Test.Echo\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr,
                                           &key, nullptr));
  const std::u16string text = u"{5EC0E5C0-1234-4321-8001-020304050607}";
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))));
  RegCloseKey(key);
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  EchoFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kEcho, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));

  bool allRan = false;
  const std::string transcript = RunScript(CONSOLE_TEST_PLUGIN_FOLDER,
                                           "dispatch_create E Test.Echo\n"
                                           "dispatch_call E Echo 5 -7 true false \"12\" word \"\"\n"
                                           "dispatch_get E Child K\n"
                                           "dispatch_call K Count\n"
                                           "dispatch_call K Flag\n"
                                           "dispatch_call E Child\n"
                                           "dispatch_call E Missing 1\n"
                                           "dispatch_create N No.Such.Class\n"
                                           "addref K\n"
                                           "release E\n",
                                           &allRan);
  EXPECT_TRUE(allRan) << transcript;
  for (const char* line : {
           "create \"Test.Echo\" = 0x00000000, E\n",
           "E.Echo(5, -7, true, false, \"12\", \"word\", \"\") = 0x00000000, \"i5i-7TFs12;sword;s;\"\n",
           "E.Child() = 0x00000000, K\n",
           "K.Count() = 0x00000000, -3\n",
           "K.Flag() = 0x00000000, true\n",
           "E.Child() = 0x00000000, object\n",
           "E.Missing(1) = 0x80020006\n",
           "create \"No.Such.Class\" = 0x800401F3, null\n",
           "K.AddRef() = 2\n",
           "E.Release() = 0\n",
           "release K = 1\nrelease K = 0\n",
       }) {
    EXPECT_NE(transcript.find(line), std::string::npos) << line << transcript;
  }
  EXPECT_EQ(EchoObject::live.load(), 0);

  // A path never found and an edit that went nowhere both answer as if all was well: the transcript
  // says what became of them and the run fails; the commands after them still run.
  struct Quiet {
    const char* call;
    const char* line;
    std::size_t errorObjects;  // "automation: " lines
  };
  for (const Quiet& c : {Quiet{"dispatch_get E GetItem F \"page.nothing\"",
                               "E.GetItem(\"page.nothing\") = 0x00000001\n"
                               "  failed: E has no item \"page.nothing\" (GetItem answers S_FALSE)\n",
                               0},
                         Quiet{"dispatch_call E Lost 5",
                               "E.Lost(5) = 0x00000000\n  automation: edit of \"x\" went nowhere: gone\n", 1}}) {
    SCOPED_TRACE(c.call);
    bool quietRan = true;
    const std::string quiet =
        RunScript(CONSOLE_TEST_PLUGIN_FOLDER, std::string("dispatch_create E Test.Echo\n") + c.call + "\ndispatch_call E Count\n",
                  &quietRan);
    EXPECT_FALSE(quietRan);
    EXPECT_NE(quiet.find(c.line), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("E.Count() = 0x00000000, -3\n"), std::string::npos) << quiet;
    // What the call left is taken: the next call starts without it.
    EXPECT_EQ(CountOf(quiet, "  automation: "), c.errorObjects) << quiet;
  }
  EXPECT_EQ(EchoObject::live.load(), 0);
  // The host's apartment was counted on this thread's and ended with the host.
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  CoUninitialize();
  bool refused = true;
  const std::string usage = RunScript(CONSOLE_TEST_PLUGIN_FOLDER, "dispatch_get E Child\n", &refused);
  EXPECT_FALSE(refused);
  EXPECT_NE(usage.find("usage: dispatch_get OBJECT MEMBER OUT [ARGUMENT ...]"), std::string::npos) << usage;
}

TEST(Host, AFolderWithoutTheLibraryIsRefused) {
  std::ostringstream out;
  const std::string library = std::string(CONSOLE_SOURCE_FOLDER) + "/test/plugin.so";
  try {
    Host host(out, std::string(CONSOLE_SOURCE_FOLDER) + "/test");
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "cannot load " + library + " (error 126): " + library +
                                             ": cannot open shared object file: No such file or directory");
  }
}

}  // namespace
}  // namespace console
