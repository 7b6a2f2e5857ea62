// The managed agent's views on a policy page through the console host, read as a GUI test script
// reads them through the automation server: the threats list, the remote services' connection
// status and a process's parentage view, over the host's sample agent and without it.
#include <plugin/app_control_acl.h>

#include "console_host_run.h"
#include "console_scripts.h"
#include "profile_adm_fixture.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"
#include "trace_file_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

// The page's dialog with the three views. The alert dialog binds the process the sample agent
// raised its alert about (the first of its chain), as the dialog that opens the view binds it.
constexpr char kAgentSections[] =
    "[QW_PolicyProtection_QW_PolicyProtection]\n"
    "dialog QW_PolicyProtection\n"
    "  list threats taskunthreat\n"
    "  group status remoteServicesConnectionStatus\n"
    "    check connectionStatus - | var(connectionStatus)\n"
    "    check isQuorConnected - | var(isQuorConnected)\n"
    "  dialog alert - | record(0xF0800,ProcessId=4120,ProcessName=C:\\Users\\Public\\Downloads\\invoice.exe)\n"
    "    group parents sw_viewparents\n"
    "      edit CreatorName - | var(CreatorName)\n"
    "      edit CreatorPid - | var(CreatorPid)\n"
    "      edit ParentPid - | var(ParentPid)\n"
    "      edit tCreation - | var(tCreation)\n";

constexpr char kClosePage[] =
    "release R\n"
    "release G\n"
    "release P\n"
    "release C\n"
    "deinit\n";

class ConsoleAgentTest : public ProfileAdmTest {
 protected:
  void SetUp() override {
    ProfileAdmTest::SetUp();
    // The policy's default sections take application control's too.
    CProfileAdm* const product = NewPolicyTree();
    CProfileAdm* const control = AddStore(*product, u"EntAppControl", u"appctrl");
    ASSERT_EQ(control->Config.Settings.Create(cEntAppControlSettings::kSerId), quindle::kOk);
    MarkChildrenRun(*product);
    StoreTaskProfiles(*product, "Product", profiles_);
    Free(product);
  }

  // The host's transcript of the script after the product's profiles are named; with `sections`,
  // the base GUI's descriptions.
  std::string Run(const std::string& script, const std::string& sections) {
    { std::ofstream(temp_.File("sections")) << sections; }
    const uvo::test::ScopedEnvironmentVariable described("ORNWICK_SECTIONS", temp_.File("sections").c_str());
    return RunConsoleHost(temp_, "task_profiles " + profiles_ + "\n" + script);
  }

  // What the plug-in traced in its trace files.
  std::string Traces() const {
    std::string traced;
    for (const auto& entry : std::filesystem::directory_iterator(traces_)) traced += ReadFile(entry.path().string());
    return traced;
  }

  const uvo::test::TempDirectory temp_;
  const std::string profiles_ = temp_.File("profiles.xml");
  const std::string traces_ = temp_.File("traces");
};

// Each view read through the automation server with the sample agent and without it: with it the
// rows, the status and the process's creators are the agent's; without it each view shows nothing,
// and each says in the trace that the root access (0xEF9425BB) is missing.
TEST_F(ConsoleAgentTest, TheViewsShowTheAgentsDataAndNameWhatIsMissingWithoutIt) {
  std::filesystem::create_directory(traces_);
  EnableTraceFile(temp_.File("registry"), std::filesystem::path(traces_).u16string(), 700);

  struct Read {
    const char* item;     // null: the rows of the list read before
    const char* member;
    const char* with;     // the answer over the sample agent
    const char* without;  // and without it
  };
  const Read reads[] = {
      // The list's rows: the agent's three untreated threats, asked for as the page is shown.
      {nullptr, "GetCount", "3", "0"},
      // The connection to the protection server stands (it is not being restored); the
      // integration server is connected.
      {"QW_PolicyProtection.status.connectionStatus", "ValueInteger", "0", "0"},
      {"QW_PolicyProtection.status.isQuorConnected", "Check", "1", "0"},
      {"QW_PolicyProtection.status.isQuorConnected", "ValueInteger", "1", "0"},
      // The process's creator and parent, the next of the agent's chain, and its creation time.
      {"QW_PolicyProtection.alert.parents.CreatorName", "Text", "\"C:\\\\Windows\\\\explorer.exe\"", "\"\""},
      {"QW_PolicyProtection.alert.parents.CreatorPid", "ValueInteger", "3876", "0"},
      {"QW_PolicyProtection.alert.parents.ParentPid", "ValueInteger", "3876", "0"},
      {"QW_PolicyProtection.alert.parents.tCreation", "Text", "\"6390799554000000000\"", "\"0\""},
  };
  std::string script = OpenPolicyPage() +
                       "dispatch_get R GetItem L QW_PolicyProtection.threats\n"
                       "dispatch_get L Children I\n";
  std::vector<std::string> answers;
  for (const Read& read : reads) {
    std::string object = "I";
    if (read.item != nullptr) {
      object = "V" + std::to_string(answers.size());
      script += "dispatch_get R GetItem " + object + " " + read.item + "\n";
    }
    script += "dispatch_call " + object + " " + read.member + "\n";
    answers.push_back(object + "." + read.member + "() = 0x00000000, ");
  }
  script += kClosePage;

  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "agent on" : "agent off");
    for (const auto& entry : std::filesystem::directory_iterator(traces_)) std::filesystem::remove(entry.path());
    const std::string transcript = Run((offered ? "" : "agent off\n") + script, kAgentSections);
    for (std::size_t i = 0; i < std::size(reads); ++i) {
      const std::string line = answers[i] + (offered ? reads[i].with : reads[i].without) + "\n";
      EXPECT_NE(transcript.find(line), std::string::npos) << line << transcript;
    }

    const std::string traced = Traces();
    // The list's sink itself holds the rows the list shows.
    EXPECT_EQ(traced.find("product::ui::CThreatsList::GetInfo count = 3 ") != std::string::npos, offered) << traced;
    // The parentage view's line is also the one of its background task when that runs only once
    // the host has withdrawn the agent at the end: with the agent its answers above tell.
    struct Failure {
      const char* line;
      bool onlyWithout;
    };
    for (const Failure& view : {Failure{"ERR\tui\tGetInterfaceException", false},
                                Failure{"ERR\tgui\tCRemoteServicesConnectionStatus::OnInit", false},
                                Failure{"ERR\tgui\tGetInterfaceException", true}}) {
      const std::size_t failed = traced.find(view.line);
      if (offered) {
        if (!view.onlyWithout) {
          EXPECT_EQ(failed, std::string::npos) << view.line << traced;
        }
        continue;
      }
      ASSERT_NE(failed, std::string::npos) << view.line << traced;
      EXPECT_NE(traced.substr(failed, traced.find('\n', failed) - failed).find("iid:ef9425bb"), std::string::npos)
          << traced;
    }
    if (!offered) {
      EXPECT_NE(transcript.find("agent off: the views of a managed agent find no root access (0xEF9425BB)\n"),
                std::string::npos)
          << transcript;
    }
  }
}

// The managed agent behind a policy page's threats list and connection status: the host offers
// its sample agent, the views reach it through the root access and the task manager, and nothing
// of it is held once the page is gone; without it the host says what the views miss.
TEST_F(ConsoleAgentTest, TheAgentsViewsReachTheHostsManagedAgent) {
  const std::string sections =
      "[QW_PolicyProtection_QW_PolicyProtection]\n"
      "dialog QW_PolicyProtection\n"
      "  list taskunthreat\n"
      "  group remoteServicesConnectionStatus\n"
      "    edit connected - | field(connectionStatus)\n";
  const std::string made = Run(OpenPolicyPage() + kClosePage, sections);
  ASSERT_NE(made.find("  agent offered: root access 0xEF9425BB"), std::string::npos) << made;

  struct Case {
    const char* agent;
    const char* line;
    bool asked;
  };
  for (const Case& c :
       {Case{"on", "  agent offered: root access 0xEF9425BB, task manager \"TaskManager\"\n", true},
        Case{"off", "agent off: the views of a managed agent find no root access (0xEF9425BB)\n", false}}) {
    SCOPED_TRACE(c.agent);
    const std::string transcript =
        Run(std::string("agent ") + c.agent + "\n" + OpenPolicyPage() + kClosePage, sections);
    EXPECT_NE(transcript.find(c.line), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("C.CreatePage(host window, 0) = P\n"), std::string::npos) << transcript;
    const std::size_t withdrawn = transcript.find("  agent withdrawn after ");
    ASSERT_EQ(withdrawn != std::string::npos, c.asked) << transcript;
    if (!c.asked) continue;
    // The list asks for the facade and its events, the status view for the provider, the
    // discoverer and their events.
    const std::string rest = transcript.substr(withdrawn + std::strlen("  agent withdrawn after "));
    EXPECT_GE(std::stoi(rest), 5) << transcript;
    EXPECT_EQ(rest.find(" requests\n"), rest.find_first_not_of("0123456789")) << transcript;
  }
}

}  // namespace
}  // namespace plugin::test
