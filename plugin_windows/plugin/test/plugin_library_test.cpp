// plugin.so itself, loaded as the console loads it: only its exports are visible, init/deinit
// cycles leave nothing behind, and the console host drives it from the plug-in folder. A program
// of its own: the sanitizer's leak check of a process that also loaded and unloaded the loader
// tests' many modules trips over their thread-local storage.

#include "console_host_run.h"
#include "loader_test_support.h"
#include "trace_file_registry.h"

#include <plugin/gui_automation_server.h>
#include <plugin/trace_configuration.h>

#include <component/uvo/tracer/tracer.h>

#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using plugin::test::Hooks;
using plugin::test::ModuleGone;
using plugin::test::Wide;

// ------------------------------------------------------------------------------ plugin.so itself

// plugin.so from the plug-in folder, as the console loads it, with its exports.
class PluginLibrary {
 public:
  PluginLibrary() : module_(LoadLibraryW(Wide(std::string(PLUGIN_FOLDER) + "/plugin.so").c_str())) {}
  ~PluginLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  HMODULE Module() const noexcept { return module_; }
  template <class F>
  F* Export(const char* name) const {
    return reinterpret_cast<F*>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

TEST(PluginLibrary, ShowsOnlyItsExports) {
  plugin::test::Hooks();
  const PluginLibrary library;
  ASSERT_NE(library.Module(), nullptr);
  for (const char* name : {"InitPlugin", "DeinitPlugin", "GetAccessor", "QueryPluginInterface", "_Z9GetTracerv",
                           "DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}) {
    EXPECT_NE(library.Export<void()>(name), nullptr) << name;
  }
  for (const char* name : {"GetTracer", "PushSerDescriptor", "RootTrace", "g_QuindleRoot", "QNSTD_Initialize",
                           "_Z16TheQuindleLoaderv"}) {
    EXPECT_EQ(library.Export<void()>(name), nullptr) << name;
  }
}

using plugin::kGuiControllerClsid;

// The library entry hands the COM module its object map: the controller's class object comes out
// of the library, and the library may go only once the controller is gone.
TEST(PluginLibrary, ServesTheControllerClassOnceAttached) {
  const PluginLibrary library;
  ASSERT_NE(library.Module(), nullptr);
  const auto getClassObject = library.Export<HRESULT(REFCLSID, REFIID, LPVOID*)>("DllGetClassObject");
  const auto canUnloadNow = library.Export<HRESULT()>("DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(kGuiControllerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDispatch* controller = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&controller)), S_OK);
  factory->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  UINT count = 0;
  EXPECT_EQ(controller->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  controller->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
}

// Ten init/deinit cycles of the library: each unloads everything it loaded, leaks nothing on the
// root, and the library goes without a call into a module already freed. While loaded, the
// message loop serves the controller's class object.
TEST(PluginLibrary, InitDeinitCyclesLeaveNothingBehind) {
  const pal::test::ScopedRegistryStore store;
  plugin::test::Hooks().Reset();
  const std::string folder = PLUGIN_FOLDER;
  {
    const PluginLibrary library;
    ASSERT_NE(library.Module(), nullptr);
    const auto init = library.Export<std::int32_t()>("InitPlugin");
    const auto deinit = library.Export<void()>("DeinitPlugin");
    const auto tracer = library.Export<uvo::ITracer*()>("_Z9GetTracerv");
    for (int cycle = 0; cycle < 10; ++cycle) {
      SCOPED_TRACE(cycle);
      ASSERT_EQ(init(), 0);
      EXPECT_NE(tracer(), nullptr);
      EXPECT_FALSE(ModuleGone(folder + "/tovrin.so"));
      EXPECT_TRUE(plugin::test::ClassRegistered(kGuiControllerClsid));
      deinit();
      EXPECT_EQ(tracer(), nullptr);
      EXPECT_FALSE(plugin::test::ClassRegistered(kGuiControllerClsid));
      for (const char* name : {"tovrin.so", "marlet_legacy.so", "pallimor.so", "selvane.so"}) {
        EXPECT_TRUE(ModuleGone(folder + "/" + name)) << name;
      }
      EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
    }
    // Unloading the library while loaded takes everything down too.
    ASSERT_EQ(init(), 0);
  }
  EXPECT_TRUE(ModuleGone(folder + "/plugin.so"));
  EXPECT_TRUE(ModuleGone(folder + "/tovrin.so"));
  EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
  Hooks().Reset();
}

// ------------------------------------------------------------------------------- console_host

using plugin::test::ReadFile;
using plugin::test::RunConsoleHost;

using plugin::test::ExpectTranscriptHolds;

// The console host drives the plug-in folder: the load answers 0, the trace file shows the
// operating-system line, the trace level and the older framework's forwarded lines, and ten
// cycles end without a sanitizer report (the host runs under the same sanitizers).
TEST(ConsoleHost, LoadsThePluginFolderAndTraces) {
  const uvo::test::TempDirectory temp;
  const std::string traces = temp.File("traces");
  std::filesystem::create_directory(traces);
  // The trace file on at level 700, in the folder of the product's "TraceRoot".
  plugin::test::EnableTraceFile(temp.File("registry"), Wide(traces), 700);
  std::string script;
  for (int cycle = 0; cycle < 10; ++cycle) script += "init\ntracer\ndeinit\n";
  const std::string transcript = RunConsoleHost(temp, script);

  std::size_t answered = 0;
  for (std::size_t at = 0; (at = transcript.find("InitPlugin() = 0x00000000\n", at)) != std::string::npos; ++at) ++answered;
  EXPECT_EQ(answered, 10u) << transcript;
  EXPECT_EQ(transcript.find("ERROR: "), std::string::npos) << transcript;

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(traces)) files.push_back(entry.path().string());
  ASSERT_EQ(files.size(), 10u) << "one trace file per load";
  std::sort(files.begin(), files.end());
  const std::string first = ReadFile(files.front());
  EXPECT_NE(first.find("product::helpers::TraceOsProductName"), std::string::npos) << first;
  EXPECT_NE(first.find("Trace level: "), std::string::npos) << first;
  EXPECT_NE(first.find("ADM\tMetainfo was successfully registered"), std::string::npos) << first;
  EXPECT_NE(first.find("CQuindleLoader::LoadQuindle done"), std::string::npos) << first;
}

// A folder named relative to where the console starts is the same folder: modules know their
// full paths, so the plug-in finds its own folder.
TEST(ConsoleHost, LoadsAPluginFolderNamedRelatively) {
  const uvo::test::TempDirectory temp;
  const std::filesystem::path folder(PLUGIN_FOLDER);
  for (const std::string& name : {folder.filename().string(), "./" + folder.filename().string() + "/../" +
                                                                  folder.filename().string()}) {
    SCOPED_TRACE(name);
    const std::string transcript =
        RunConsoleHost(temp, "init\ndeinit\n", folder.parent_path().string(), name);
    ExpectTranscriptHolds(transcript, {"InitPlugin() = 0x00000000\n"});
  }
}

// The console's objects through the host: each name gives a new object with one reference, the
// accessor names the product, and a policy configurator lists its three pages.
TEST(ConsoleHost, HandsOutTheConsoleObjects) {
  const uvo::test::TempDirectory temp;
  std::string script = "init\n";
  for (const char* name : {"IPropGrouping", "INHTaskpadLinkGrouping", "ICompatibilityInfo", "IContextMenuExtender"}) {
    for (const char* copy : {"1", "2"}) script += std::string("query QNPlugin::") + name + " " + name + copy + "\n";
  }
  script +=
      "is_compatible ICompatibilityInfo1 0 DRUMO 5.1.0.0\n"
      "is_compatible ICompatibilityInfo2 0 DRUMO 5.2.0.0\n"
      "run_command IContextMenuExtender1 offline_data_access\n";
  for (const char* name : {"IPropGrouping", "INHTaskpadLinkGrouping", "ICompatibilityInfo", "IContextMenuExtender"}) {
    for (const char* copy : {"1", "2"}) script += std::string("release ") + name + copy + "\n";
  }
  script +=
      "accessor A\nproduct_name A\nproduct_version A\n"
      "create_configurator A 0 0 null C\nset_interfaces C\npage_count C\npage_name C 0\npage_name C 3\n"
      "release C\ndeinit\n";
  const std::string transcript = RunConsoleHost(temp, script);
  ExpectTranscriptHolds(transcript,
                        {
                            "InitPlugin() = 0x00000000\n",
                            "QueryPluginInterface(\"QNPlugin::IPropGrouping\") = 1, IPropGrouping2\n",
                            "QueryPluginInterface(\"QNPlugin::IContextMenuExtender\") = 1, IContextMenuExtender2\n",
                            "ICompatibilityInfo1.IsCompatible(0, \"DRUMO\", \"5.1.0.0\") = true\n",
                            "ICompatibilityInfo2.IsCompatible(0, \"DRUMO\", \"5.2.0.0\") = false\n",
                            "IPropGrouping1.Release() = 0\n",
                            "INHTaskpadLinkGrouping2.Release() = 0\n",
                            "ICompatibilityInfo1.Release() = 0\n",
                            "IContextMenuExtender2.Release() = 0\n",
                            "A.GetProductName() = \"DRUMO\"\n",
                            "A.GetProductVersion() = \"5.2.0.0\"\n",
                            "C.GetPageCount() = 3\n",
                            "C.GetPageName(0) = \"QwProtectionNode\"\n",
                            "C.GetPageName(3) = null\n",
                            "C.Release() = 0\n",
                        });
}

// The first-time setup through the host: the list names the scan task from the registry's key,
// another scope lists nothing, and refused objects reach the console as the library's error.
TEST(ConsoleHost, FirstTimeSetupListsTheScanTaskNamedInTheRegistry) {
  const uvo::test::TempDirectory temp;
  {
    const pal::test::ScopedRegistryStore store(temp.File("registry"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\Tasks\\ods", 0, nullptr,
                              0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string name(u"Full scan\0ignored", 17);
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.data()),
                             static_cast<DWORD>((name.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  const std::string transcript = RunConsoleHost(
      temp,
      "init\nquery QNPlugin::IFirstTimeProductSetup F\nget_objects_list F 0 L\nparams_print L\n"
      "get_objects_list F -1 M\ncreate_object F 3\ncreate_object F 2 null\ndone F\nrelease F\nrelease L\ndeinit\n");
  ExpectTranscriptHolds(
      transcript,
      {
          "QueryPluginInterface(\"QNPlugin::IFirstTimeProductSetup\") = 1, F\n",
          "F.GetObjectsList(0) = L\n",
          "L = {\"Full "
          "scan\":{\"type\":\"params\",\"value\":{\"TYPE\":1,\"ID\":2,\"TYPE_NAME\":\"ods\",\"RUN\":false}}}\n",
          "F.GetObjectsList(-1) = null\n",
          "F.CreateObject(3, set)\n  error QNSTD 1181 sub 1182: CheckResultFailedException - 0x8000004c (Not found).",
          "F.CreateObject(2, null)\n  error QNSTD 1181 sub 1182: CheckFailedException - .",
          "F.Done()\n",
          "F.Release() = 0\n",
      });
}

// The defaults provider through the host: the package gets the default record only once the
// console has a package; before that nothing is written.
TEST(ConsoleHost, DefaultsProviderWritesThePackageRecord) {
  const uvo::test::TempDirectory temp;
  const std::string transcript = RunConsoleHost(temp,
                                                "init\n"
                                                "query QNPlugin::IDefaultsProvider d\n"
                                                "set_interfaces d\n"
                                                "apply_package d\n"
                                                "package_calls\n"
                                                "package_use\n"
                                                "apply_package d\n"
                                                "package_calls\n"
                                                "package_file Installer.ini\n"
                                                "release d\n"
                                                "deinit\n");
  // Nothing between the first apply and the console's package, and the trace says why.
  EXPECT_NE(transcript.find("  set.GetInterface(\"PACKAGE_SETTINGS\") = 0\n"
                            "  trace: ADM\t[CInstallPackageHelper::SaveToPackag]. Install package interface isn't "
                            "available.\n> package_calls\n> package_use\n"),
            std::string::npos)
      << transcript;
  ExpectTranscriptHolds(transcript,
                        {
                            "  package.write Installer.ini 119\n",
                            "package file \"Installer.ini\" = \"[Settings]\\x0D\\nWorkstationComponentFlags=075ff7bf\\x0D\\n"
                            "ServerComponentFlags=075c8007\\x0D\\nLocation=\\x0D\\nCfgFile=\\x0D\\nRemoveIncompApp=1\\x0D\\n\"\n",
                            "d.Release() = 0\n",
                        });
}

// jq's exit status for a filter over a file (-e: false and null answers fail).
int JqStatus(const std::string& filter, const std::string& file) {
  const std::string command = "jq -e '" + filter + "' '" + file + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The default policy through the console host: the string is a JSON object with the notification
// section; the file export answers false and writes nothing. From a folder where the older
// framework cannot load, both answer false.
TEST(ConsoleHost, ExportsTheDefaultPolicy) {
  const uvo::test::TempDirectory temp;
  const std::string json = temp.File("policy.json");
  const std::string file = temp.File("file.json");
  const std::string transcript =
      RunConsoleHost(temp, "init\nexport_string \"" + json + "\"\nexport_file \"" + file + "\"\ndeinit\n");
  EXPECT_NE(transcript.find("ExportDefaultPolicyToJsonString() = true, "), std::string::npos) << transcript;
  EXPECT_NE(transcript.find(") = false\n"), std::string::npos) << transcript;
  EXPECT_EQ(JqStatus("type == \"object\"", json), 0) << ReadFile(json).substr(0, 400);
  EXPECT_EQ(JqStatus(".QNEVP_NF_SECTION.type == \"params\" and (.QNEVP_NF_SECTION.value.Events | length > 0)", json),
            0);
  EXPECT_FALSE(std::filesystem::exists(file));

  // plugin.so alone in a folder: the older framework's modules are missing.
  const std::string lonely = temp.File("lonely");
  std::filesystem::create_directory(lonely);
  std::filesystem::copy_file(std::string(PLUGIN_FOLDER) + "/plugin.so", lonely + "/plugin.so");
  const std::string script = temp.File("lonely.script");
  { std::ofstream(script) << "init\nexport_string\nexport_file null\ndeinit\n"; }
  const std::string command = "PAL_REGISTRY_DIR='" + temp.File("registry") + "' '" + CONSOLE_HOST + "' '" + lonely +
                              "' '" + script + "' > '" + temp.File("lonely.transcript") + "' 2>&1";
  // The run fails, naming the module the loader did not find.
  EXPECT_NE(std::system(command.c_str()), 0);
  const std::string unloadable = ReadFile(temp.File("lonely.transcript"));
  EXPECT_EQ(unloadable.find("InitPlugin() = 0x00000000\n"), std::string::npos) << unloadable;
  EXPECT_NE(unloadable.find("  cannot load: " + lonely + "/tovrin.so: cannot open shared object file"),
            std::string::npos)
      << unloadable;
  EXPECT_NE(unloadable.find("ExportDefaultPolicyToJsonString() = false\n"), std::string::npos) << unloadable;
  EXPECT_NE(unloadable.find("ExportDefaultPolicyToJsonFile(null) = false\n"), std::string::npos) << unloadable;
}

}  // namespace
