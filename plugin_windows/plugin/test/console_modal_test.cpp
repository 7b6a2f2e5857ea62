// What a console does inside a list editor's modal run, through the console host on the sample
// installation: the editor of the firewall's networks runs while the click on Add is being
// handled, and the console releases the page or what it was reached through, or deinitialises the
// plug-in, before the run returns. The host ends normally, the stored policy holds the row only
// where the page that shows it is still there and the editor closed with OK, and a deinitialisation
// unloads the plug-in's older framework once the run is over.
#include "console_host_run.h"
#include "console_scripts.h"
#include "jq.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace plugin::test {
namespace {

using console::test::Jq;
using console::test::kPlain;

// A new policy stored as before.json, the page that shows the firewall's networks active (the
// policy's protection page, or the grouping's "Firewall" page), and its list's Add button at hand.
std::string OpenPage(bool grouping) {
  PolicyPage opening{.saved = "before.json"};
  if (grouping) opening.page = "query QNPlugin::IPropGrouping Q\ngrouping Q 0 O\n" + ActivePage(3);
  return OpenPolicyPage(opening) + ListButtons(grouping ? "Firewall.Firewall.NetworkList" : kNetworkList, {"ADD"});
}

// The run of the editor that the click on Add opens, with `inside` as what the console does in it.
std::string ClickAdd(const std::string& inside, bool ok) {
  return "modal_begin\n" + inside + (ok ? "modal_end ok\n" : "modal_end cancel\n") + "dispatch_call ADD Click 0\n";
}

class ConsoleModalTest : public SampleConsoleTest {
 protected:
  // The host's transcript and exit status of the script, in the test's folder.
  std::string Run(const std::string& script, int& status) const {
    return RunConsoleHostForStatus(temp_, script, status, temp_.Path());
  }

  std::string Networks(const std::string& file) const {
    return Jq(std::string(kPlain) + kNetworks + " | length", temp_.File(file));
  }
  // The stored policy but its networks.
  std::string AllButNetworks(const std::string& file) const {
    return Jq(std::string(kPlain) + "del(" + kNetworks + ")", temp_.File(file));
  }
};

// What the console releases inside the editor's run, how the editor closes, and whether the page
// is still there to apply afterwards.
struct Release {
  const char* name;
  const char* inside;
  bool ok;
  bool grouping;   // the page is the grouping's
  bool pageStays;  // the page is applied after the run
};

void PrintTo(const Release& release, std::ostream* out) { *out << release.name; }

class ConsoleModalReleaseTest : public ConsoleModalTest, public ::testing::WithParamInterface<Release> {};

TEST_P(ConsoleModalReleaseTest, HostEndsNormallyAndThePolicyHoldsTheRowOnlyWhereThePageTookIt) {
  const Release& release = GetParam();
  const std::string after = release.pageStays ? "apply P\nstorage_save POLICY_SETTINGS after.json\n"
                                              : "storage_save POLICY_SETTINGS after.json\n";
  int status = -1;
  const std::string transcript =
      Run(OpenPage(release.grouping) + ClickAdd(release.inside, release.ok) + after + "deinit\n", status);

  EXPECT_EQ(status, 0) << transcript;
  ExpectTranscriptHolds(transcript, {"ADD.Click(0) = 0x00000000\n"});
  const std::string before = Networks("before.json");
  ASSERT_FALSE(before.empty()) << transcript;
  const bool added = release.ok && release.pageStays;
  EXPECT_EQ(Networks("after.json"), std::to_string(std::stoi(before) + (added ? 1 : 0))) << transcript;
  const std::string rest = AllButNetworks("before.json");
  EXPECT_FALSE(rest.empty());
  EXPECT_EQ(AllButNetworks("after.json"), rest);
}

INSTANTIATE_TEST_SUITE_P(
    , ConsoleModalReleaseTest,
    ::testing::Values(Release{"Page", "release P\n", true, false, false},
                      Release{"PageCancelled", "release P\n", false, false, false},
                      Release{"PageAndConfigurator", "release P\nrelease C\n", true, false, false},
                      Release{"Configurator", "release C\n", true, false, true},
                      Release{"RootItem", "release R\n", true, false, true},
                      Release{"Button", "release ADD\n", true, false, true},
                      Release{"Grouping", "release O\nrelease Q\n", true, true, true},
                      Release{"GroupingsPage", "release O\nrelease Q\nrelease P\n", true, true, false},
                      Release{"NothingCancelled", "", false, false, true}),
    [](const ::testing::TestParamInfo<Release>& info) { return std::string(info.param.name); });

// A deinitialisation inside a run, opened through each of the console's calls that can reach one:
// the older framework stays until the console's call that opened the run has returned (the tracer
// is still there in the run), whoever in the GUI's code holds the outermost guard, is unloaded
// then, loads again at the next InitPlugin, and a deinit more is harmless. No page's apply of the
// sample installation opens a run: the checks that do (the connection check of the integration
// server's pages, the task view's question why a task stops) need profiles and items it lacks.
struct Deinit {
  const char* name;
  const char* inside;
  bool contextMenu;  // the run is the context menu's dialog, else the networks' editor under Add
};

void PrintTo(const Deinit& deinit, std::ostream* out) { *out << deinit.name; }

class ConsoleModalDeinitTest : public ConsoleModalTest, public ::testing::WithParamInterface<Deinit> {};

TEST_P(ConsoleModalDeinitTest, UnloadsOnceTheConsolesCallIsOver) {
  const Deinit& deinit = GetParam();
  const std::string inside = std::string(deinit.inside) + "tracer\n";
  const std::string run = deinit.contextMenu ? "query QNPlugin::IContextMenuExtender X\nset_context X\nmodal_begin\n" +
                                                   inside + "modal_end ok\nrun_command X Offline_Data_Access\n"
                                             : ClickAdd(inside, true);
  int status = -1;
  const std::string transcript = Run(OpenPage(false) + run +
                                         "tracer\n"
                                         "release ADD\nrelease R\nrelease G\nrelease P\nrelease C\n"
                                         "init\ntracer\n" +
                                         NewPolicy() + "deinit\ntracer\ndeinit\n",
                                     status);

  EXPECT_EQ(status, 0) << transcript;
  const char* const returned = deinit.contextMenu ? "  modal run of \"QW.AccessRightsManager\" closes with OK\n"
                                                    "> tracer\nGetTracer() = null\n"
                                                  : "ADD.Click(0) = 0x00000000\n> tracer\nGetTracer() = null\n";
  ExpectTranscriptHolds(transcript, {"DeinitPlugin()\n> tracer\nGetTracer() = tracer\n", returned,
                                     "InitPlugin() = 0x00000000\n", "> tracer\nGetTracer() = tracer\n> query",
                                     "DeinitPlugin()\n> tracer\nGetTracer() = null\n> deinit\nDeinitPlugin()\n"});
}

INSTANTIATE_TEST_SUITE_P(
    , ConsoleModalDeinitTest,
    ::testing::Values(Deinit{"TheOnlyInit", "deinit\n", false}, Deinit{"BothOfTwoInits", "init\ndeinit\ndeinit\n", false},
                      Deinit{"AfterAnApplyInTheRun", "apply P\ndeinit\n", false},
                      Deinit{"ContextMenu", "deinit\n", true},
                      Deinit{"ContextMenuBothOfTwoInits", "init\ndeinit\ndeinit\n", true}),
    [](const ::testing::TestParamInfo<Deinit>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plugin::test
