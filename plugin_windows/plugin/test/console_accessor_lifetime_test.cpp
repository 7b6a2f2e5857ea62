// Automation accessors a console keeps past what they stand for, through the console host on the
// sample installation: an item, a list's rows, a row, a column and a cell of the firewall's
// networks, used after their page, their configurator or both are released (a new configurator
// and page then taking the heap), or after the plug-in is deinitialised. Each read and each change
// either still reaches what the page shows or fails the run with its reason, and no freed memory is
// read.
#include "console_host_run.h"
#include "console_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plugin::test {
namespace {

// The protection page, its automation root R, the file monitor's field F, and the firewall's
// networks list L with its rows ROWS, its first row R0, its "Id" column IDC and that row's cell C0.
std::string Opening() {
  return OpenPolicyPage() + Item("F", "QW_PolicyProtection.File_Monitoring.Field16") + ListRows(kNetworkList) +
         ListColumn("Id") + ListRow(0, true);
}

// One accessor kind: the object, a read and a change of it, and what it is called in the reason.
struct Use {
  const char* object;
  const char* read;
  const char* change;
  const char* changeName;  // how the reason names the change
  const char* subject;
  bool item;  // an item accessor: without its id it is "an item", its edit "an edit"
};

const std::vector<Use>& Uses() {
  static const std::vector<Use> uses = {
      {"F", "ValueInteger", "SetValueInteger 1000", "edit", "\"Field16\"", true},
      {"F", "Enable", "", "", "\"Field16\"", true},
      {"L", "GetCount", "Click 0", "Click", "\"NetworkList\"", true},
      {"ROWS", "GetCount", "", "", "a list row", false},
      {"R0", "Selected", "Select true", "Select", "a list row", false},
      {"IDC", "Text", "Expand true", "Expand", "a list column", false},
      {"C0", "Text", "SetValueInteger 3", "edit", "a list cell", false},
  };
  return uses;
}

// Every read and change once, in script lines.
std::string EveryUse() {
  std::string lines;
  for (const Use& use : Uses()) {
    lines += std::string("dispatch_call ") + use.object + " " + use.read + "\n";
    if (*use.change != '\0') lines += std::string("dispatch_call ") + use.object + " " + use.change + "\n";
  }
  return lines;
}

// The line after the first one that starts with `call`; empty when there is none.
std::string LineAfter(const std::string& transcript, const std::string& call) {
  std::size_t at = transcript.rfind("\n" + call);
  if (at == std::string::npos) return {};
  at = transcript.find('\n', at + 1);
  if (at == std::string::npos) return {};
  const std::size_t end = transcript.find('\n', at + 1);
  return transcript.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// What the console does to what the accessors stand for, and why each use then goes nowhere (null:
// the page still holds what they show, and every use reaches it).
struct Loss {
  const char* name;
  const char* steps;
  const char* why;
  const char* readAnswer;  // the HRESULT of a read that finds nothing
  bool idsGone;            // the unload took the accessors' id texts
};

void PrintTo(const Loss& loss, std::ostream* out) { *out << loss.name; }

class ConsoleAccessorLifetimeTest : public SampleConsoleTest, public ::testing::WithParamInterface<Loss> {};

TEST_P(ConsoleAccessorLifetimeTest, EveryUseReachesThePageOrFailsTheRunWithItsReason) {
  const Loss& loss = GetParam();
  int status = -1;
  // Each use answers once before, so that what fails after is the loss's doing.
  const std::string transcript = RunConsoleHostForStatus(
      temp_, Opening() + EveryUse() + "tracer\n" + loss.steps + "tracer\n" + EveryUse(), status, temp_.Path());

  EXPECT_EQ(transcript.find("ERROR: "), std::string::npos) << transcript;
  const std::size_t lost = transcript.rfind("> tracer");
  ASSERT_NE(lost, std::string::npos) << transcript;
  // Before the loss, nothing went nowhere.
  EXPECT_EQ(transcript.substr(0, lost).find("  automation: "), std::string::npos) << transcript;
  const std::string after = transcript.substr(lost);
  for (const Use& use : Uses()) {
    const std::string read = std::string(use.object) + "." + use.read + "() = ";
    SCOPED_TRACE(read);
    if (loss.why == nullptr) {
      EXPECT_NE(after.find(read + "0x00000000"), std::string::npos) << transcript;
      continue;
    }
    const std::string subject = loss.idsGone && use.item ? "an item" : use.subject;
    EXPECT_NE(after.find(read + loss.readAnswer), std::string::npos) << transcript;
    EXPECT_EQ(LineAfter(after, read),
              std::string("  automation: ") + use.read + " of " + subject + " found nothing: " + loss.why)
        << transcript;
    if (*use.change == '\0') continue;
    const std::string change = std::string(use.change);
    const std::string member = change.substr(0, change.find(' '));
    const std::string call = std::string(use.object) + "." + member + "(" + change.substr(change.find(' ') + 1) + ") = ";
    EXPECT_NE(after.find(call + "0x00000000"), std::string::npos) << transcript;
    const std::string what = loss.idsGone && use.item && std::string(use.changeName) == "edit"
                                 ? std::string("an edit")
                                 : use.changeName + std::string(" of ") + subject;
    EXPECT_EQ(LineAfter(after, call), "  automation: " + what + " went nowhere: " + loss.why) << transcript;
  }
  EXPECT_EQ(status, loss.why == nullptr ? 0 : 1) << transcript;
}

constexpr char kPageReleased[] = "its item is no longer shown: its page was released or its dialog closed";
constexpr char kUnloaded[] = "the accessor has no GUI any more: the plug-in was unloaded";

INSTANTIATE_TEST_SUITE_P(
    , ConsoleAccessorLifetimeTest,
    ::testing::Values(
        Loss{"Page", "release P\n", kPageReleased, "0x80004005", false},
        // The page holds its configurator, whose settings it shows.
        Loss{"Configurator", "release C\n", nullptr, nullptr, false},
        // A new configurator and page take the heap the first ones gave back.
        Loss{"PageAndConfigurator",
             "release P\nrelease C\ncreate_configurator A 0 0 null C2\nset_interfaces C2\ncreate_page C2 0 P2\n",
             kPageReleased, "0x80004005", false},
        Loss{"ConfiguratorAndPage",
             "release C\nrelease P\ncreate_configurator A 0 0 null C2\nset_interfaces C2\ncreate_page C2 0 P2\n",
             kPageReleased, "0x80004005", false},
        // The unload leaves the accessors without GUI; they answer as such, S_OK and empty.
        Loss{"Deinit", "deinit\n", kUnloaded, "0x00000000", true}),
    [](const ::testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plugin::test
