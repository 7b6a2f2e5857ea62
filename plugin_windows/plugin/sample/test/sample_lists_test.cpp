// Every list of the policy's pages, its grouping's pages, the wizards' steps and the sample's task
// pages, through the console host on the sample installation: it shows the rows the stored policy or
// task holds, takes a row added and then edited through the editor its buttons open (or its cell
// set, for a list without one) and a removed row through the automation server, and the page
// stores exactly that. The lists and their paths are those of the generated
// descriptions, so a list added to a class is tried at the next build.
#include "sample_test_support.h"

#include <ui_common/profile.h>

#include <plugin/console_structures.h>

#include <product/common/general_settings.h>

#include <quindle/type_ids.h>

#include "jq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace plugin::sample {
namespace {

using console::test::Jq;
using plugin::test::RunConsoleHost;
using plugin::test::RunConsoleHostForStatus;
using test::Bound;

// The values written into the added row: through the cell, or through the editor on Add and then
// on Edit; a text column takes the texts.
constexpr int kEdited = 7;
constexpr int kEditedAgain = 8;
constexpr char kAdded[] = "Added";
constexpr char kEditedText[] = "Edited";

// One list of a page: its automation path, where the stored policy or task keeps its field (from
// the profile's object), the editor its Add and Edit buttons open (none: its cells are edited) and
// the column the test edits (none: its rows have no integer field, nor a text field its editor sets).
struct PageList {
  std::string path;
  std::string profile;  // the profile the view shows; empty: the task the page opened
  std::string stored;   // jq path from the profile's object
  std::string column;
  std::string columnPath;  // jq path from a row
  std::string refused;     // the base GUI's refusal of its Add; empty: the list takes rows
  std::string editor;
  std::string editorItem;  // the column's field in the editor, by its automation path
  bool text = false;       // the column is a text
  tDWORD rowType = 0;      // the rows' class
};

// One field of a page: its item's automation path, the field's path from the view's object (which
// the base GUI's refusals name), its type, and whether the page refuses its edit.
struct PageField {
  std::string path;
  std::string bound;
  tDWORD type = 0;
  bool refused = false;
};

// A page the console opens: the configurator's arguments, the page's index and section, the lists
// found in its description.
struct Page {
  std::string name;
  std::string configurator;
  int index = 0;
  std::string section;
  std::string task;  // the task type of a task's page; empty: the policy's page
  std::vector<PageList> lists;
  bool grouping = false;  // a page of the policy's grouping
  int last = -1;          // a wizard's step: its last page, which alone stores
  const DescribedItem* dialog = nullptr;  // its description
  std::string profile;                    // the profile a view without its own shows
  bool local = false;                     // a page of the host's local settings
};

// Lists the test leaves out, by the end of their path, and why.
struct Excluded {
  std::string_view pathEnd;
  std::string_view why;
};
constexpr Excluded kExcluded[] = {
    {".Config.Unsupported.Fields",
     "a policy or a task keeps of the task configuration only its enabled, level, settings, smode and "
     "remote"},
};
// Why the base GUI refuses a click of a list's Add: a vector of plain values gives its rows no
// element to make, and a policy's page takes no row a policy does not store.
constexpr char kPlainValuesRefused[] = "the item is disabled";
constexpr char kOffPolicyRefused[] = "the item is disabled while \"IsPolicyPage\" is set";
constexpr char kOffPolicy[] = "disabled(IsPolicyPage)";

std::string JqPath(const std::string& dotted) {
  std::string path;
  std::istringstream parts(dotted);
  for (std::string part; std::getline(parts, part, '.');) path += (path.empty() ? "" : ",") + ("\"" + part + "\"");
  return "[" + path + "]";
}

class SampleListsTest : public test::SampleSectionsFixture {
 protected:
  // The column of a list of rows of class `rowType` that the test sets: the first integer one (not
  // `skip`), else, when `orText`, the first text one (`text` then set); null when none.
  const DescribedItem* ColumnToSet(const DescribedItem& list, tDWORD rowType, const std::string& skip, bool orText,
                                   bool& text) const {
    for (const bool texts : {false, true}) {
      if (texts && !orText) break;
      for (const DescribedItem& column : list.children) {
        if (column.type != "column" || column.id == skip) continue;
        const tDWORD type = FieldType(rowType, Bound(column));
        if (texts ? type == quindle::kTypeWString : type >= quindle::kTypeUInt8 && type <= quindle::kTypeUInt64) {
          text = texts;
          return &column;
        }
      }
    }
    return nullptr;
  }

  // Where an item of a settings view lies: the profile its view shows (`own`: the view names it),
  // whether it is in the task configuration, and whether a policy's page refuses it.
  struct ViewPlace {
    std::string profile;
    bool own = false;
    bool config = false;
    bool offPolicy = false;
  };

  // Each item below the settings views of a dialog but their groups, with its automation path;
  // `taskProfile` is the profile a view without its own shows, `policy` whether a policy's page
  // shows the dialog.
  template <class Visit>
  void EachViewItem(const DescribedItem& dialog, const std::string& taskProfile, bool policy, Visit&& visit) const {
    for (const DescribedItem& view : dialog.children) {
      if (view.alias != "settingsview") continue;
      const bool own = view.props.starts_with("ns(");
      const std::string profile = own ? view.props.substr(3, view.props.find(')') - 3) : taskProfile;
      const auto walk = [&](const auto& self, const DescribedItem& item, const std::string& path, bool config,
                            bool offPolicy) -> void {
        for (const DescribedItem& child : item.children) {
          const std::string at = path + "." + child.id;
          const bool off = offPolicy || (policy && child.props.find(kOffPolicy) != std::string::npos);
          if (child.type == "group") {
            self(self, child, at, config || (&item == &view && child.id == "Config"), off);
          } else {
            visit(child, at, ViewPlace{profile, own, config, off});
          }
        }
      };
      walk(walk, view, dialog.id + "." + view.id, false, policy && view.props.find(kOffPolicy) != std::string::npos);
    }
  }

  // The lists of a page's description bound to settings fields, each with its first integer column
  // (not `skip`); `taskProfile` is the profile a view without its own shows. A policy's page (by
  // default, one without a task's profile) refuses the lists a policy does not store.
  std::vector<PageList> Lists(const DescribedItem& dialog, const std::string& taskProfile, const std::string& skip,
                              std::vector<std::string>& excluded, std::optional<bool> policyPage = {}) const {
    std::vector<PageList> lists;
    const auto visit = [&](const DescribedItem& child, const std::string& at, const ViewPlace& place) {
      if (child.type != "list" || !child.props.starts_with("field(")) return;
      bool skipped = false;
      for (const Excluded& x : kExcluded) {
        if (at.ends_with(x.pathEnd)) {
          excluded.push_back(at + ": " + std::string(x.why));
          skipped = true;
        }
      }
      if (skipped) return;
      const std::string field = Bound(child);
      const tDWORD rowType = FieldType(place.config ? cCfg::kSerId : SettingsClass(place.profile), field);
      PageList list;
      list.path = at;
      list.profile = place.own ? place.profile : std::string();
      list.stored = JqPath((place.config ? "" : "settings.") + field);
      list.rowType = rowType;
      if (place.offPolicy || rowType < quindle::kFirstClassTypeId) {
        list.refused = std::string("  gui: click of \"Add\" refused: ") +
                       (place.offPolicy ? kOffPolicyRefused : kPlainValuesRefused);
        lists.push_back(std::move(list));
        return;
      }
      for (const DescribedItem& button : child.children) {
        if (button.type == "button" && button.id == "Add") list.editor = test::EditorNamed(button);
      }
      if (const DescribedItem* const column = ColumnToSet(child, rowType, skip, !list.editor.empty(), list.text)) {
        list.column = column->id;
        list.columnPath = JqPath(Bound(*column));
        list.editorItem = list.editor + "." + Bound(*column);
      }
      lists.push_back(std::move(list));
    };
    EachViewItem(dialog, taskProfile, policyPage.value_or(taskProfile.empty()), visit);
    return lists;
  }

  // The fields of a page's settings views: plain items bound to a field, each with the type of its
  // field and whether the page refuses its edit (a policy's page, a field a policy does not store).
  std::vector<PageField> FieldsOf(const Page& page) const {
    std::vector<PageField> fields;
    if (page.dialog == nullptr) return fields;
    const auto visit = [&](const DescribedItem& child, const std::string& at, const ViewPlace& place) {
      if ((child.type != "check" && child.type != "edit") || !child.props.starts_with("field(")) return;
      const std::string bound = Bound(child);
      const tDWORD type = FieldType(place.config ? cCfg::kSerId : SettingsClass(place.profile), bound);
      fields.push_back(PageField{at, bound, type, place.offPolicy});
    };
    EachViewItem(*page.dialog, page.profile, page.task.empty() && !page.local, visit);
    return fields;
  }

  // The local settings' page and their grouping's pages.
  std::vector<Page> LocalPages() const {
    std::vector<Page> pages;
    Page settings{"local.QW_ProductSettings",
                  "1 0 null",
                  0,
                  "QW_ProductSettings_QW_ProductSettings",
                  "",
                  {},
                  false,
                  -1,
                  nullptr,
                  {},
                  true};
    settings.dialog = Section(settings.section);
    pages.push_back(std::move(settings));
    if (const DescribedItem* grouping = Section("QW_LocalPolicyPageGrouping")) {
      int index = 0;
      for (const DescribedItem& group : grouping->children) {
        for (const DescribedItem& item : group.children) {
          Page page{"local." + item.id,
                    "1 0 null",
                    index++,
                    "QW_GroupSettingsItem_" + item.id,
                    "",
                    {},
                    true,
                    -1,
                    nullptr,
                    {},
                    true};
          page.dialog = Section(page.section);
          pages.push_back(std::move(page));
        }
      }
    }
    return pages;
  }

  // The pages: the policy's three, its grouping's, its wizard's steps, then each task type's page.
  std::vector<Page> Pages(std::vector<std::string>& excluded) const {
    std::vector<Page> pages;
    int index = 0;
    for (const char* name : {"QW_PolicyProtection", "QW_PolicyControl", "QW_PolicySettings"}) {
      Page page{name, "0 0 null", index++, std::string(name) + "_" + name, "", {}, false, -1, nullptr, {}, false};
      page.dialog = Section(page.section);
      if (page.dialog != nullptr) page.lists = Lists(*page.dialog, "", "", excluded);
      pages.push_back(std::move(page));
    }
    // The policy's grouping: its pages in the order its groups list them.
    if (const DescribedItem* grouping = Section("QW_PolicyPageGrouping")) {
      index = 0;
      for (const DescribedItem& group : grouping->children) {
        for (const DescribedItem& item : group.children) {
          const std::string section = "QW_GroupSettingsItem_" + item.id;
          Page page{"grouping." + item.id,
                    "0 0 null",
                    index++,
                    Section(section + "_Policy") != nullptr ? section + "_Policy" : section,
                    "",
                    {},
                    true,
                    -1,
                    nullptr,
                    {},
                    false};
          page.dialog = Section(page.section);
          if (page.dialog != nullptr) page.lists = Lists(*page.dialog, "", "", excluded);
          pages.push_back(std::move(page));
        }
      }
    }
    // The wizards, their steps in the order of the wizards' sections: a policy's, then the tasks'
    // ("ods" and "updater", whose steps show the task the wizard makes).
    const auto steps = [&](const std::string& section, std::size_t first, int count, const std::string& task,
                           const std::string& profile) {
      const DescribedItem* const wizard = Section(section);
      if (wizard == nullptr || wizard->children.size() < first + static_cast<std::size_t>(count)) {
        ADD_FAILURE() << "no " << count << " steps in " << section;
        return;
      }
      for (int i = 0; i < count; ++i) {
        const DescribedItem& step = wizard->children[first + static_cast<std::size_t>(i)];
        pages.push_back(Page{"wizard." + step.id, (task.empty() ? "0 1 null" : "2 1 " + task), i, section, task,
                             Lists(step, profile, task == "ods" ? "Option5" : "", excluded), false, count - 1, &step,
                             profile, false});
      }
    };
    steps("WizardPagesQW", 0, 7, "", "");
    steps("WizardPagesQW", 7, 2, "ods", "Group_Scan");
    steps("QW_GroupSettingsItem", 0, 1, "updater", "Updater");
    std::vector<std::string> types;
    for (const auto& [name, type, serId] : settingsOf_) {
      if (std::find(types.begin(), types.end(), type) != types.end()) continue;
      types.push_back(type);
      // A rollback has no page.
      if (type == "rollback") continue;
      // Every "ods" task shares one page and every "inventory" task another; applying either clears
      // each scan row's fifth option.
      const bool scan = type == "ods" || type == "inventory";
      const std::string shown = type == "ods" ? "Group_Scan_Objects" : type == "inventory" ? "Inventory_Objects" : name;
      Page page{type, "2 0 " + type, 0, "QW_GroupSettingsItem_" + shown, type, {}, false, -1, nullptr, {}, false};
      page.dialog = Section(page.section);
      page.profile = name;
      if (page.dialog != nullptr) page.lists = Lists(*page.dialog, name, scan ? "Option5" : "", excluded);
      pages.push_back(std::move(page));
    }
    return pages;
  }
};

// The lines that open a page and hold the GUI root as R (the page as P, its configurator as C).
std::string PageOpening(const Page& page) {
  return "accessor A\ncreate_configurator A " + page.configurator + " C\nset_interfaces C\n" +
         (page.grouping
              ? std::string("query QNPlugin::IPropGrouping Q\ngrouping Q ") + (page.local ? "1" : "0") + " O\n"
              : std::string()) +
         // A wizard's first step loads the settings for all its steps.
         (page.last >= 0 && page.index > 0 ? "create_page C 0 FIRST\n" : "") + "create_page C " +
         std::to_string(page.index) +
         " P\ndispatch_create G ZORIZARERUV.Ndp10Controller\n"
         "dispatch_get G GetObject R \"\"\n";
}

// The lines that click a button with an editor queued for its modal run: the list's column set to
// `value` in the editor, then OK.
std::string EditorClick(const PageList& list, const std::string& button, const std::string& n,
                        const std::string& value) {
  return "modal_begin\ndispatch_get R GetItem V" + n + " " + list.editorItem + " 0 true\ndispatch_call V" + n +
         (list.text ? " SetValueString " : " SetValueInteger ") + value + "\nrelease V" + n +
         "\nmodal_end ok\ndispatch_call " + button + n + " Click 0\n";
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The script lines that read a list's rows, add one (two to an empty list, so that one can be
// removed), set the new row's column and remove the first row. Objects are named by `k`. A list
// with an editor sets the column in the editor that Add opens, reads it in the new row's cell,
// then selects the row and sets the column anew in the editor that Edit opens; a list without one
// sets the new row's cell.
std::string ListScript(const PageList& list, std::size_t k, int rows) {
  const std::string n = std::to_string(k);
  const auto get = [&](const char* object, const char* member, const std::string& out, const std::string& args) {
    return std::string("dispatch_get ") + object + n + " " + member + " " + out + n + (args.empty() ? "" : " " + args) +
           "\n";
  };
  const bool editor = !list.column.empty() && !list.editor.empty();
  std::string s = "dispatch_get R GetItem L" + n + " " + list.path + " 0 true\n";
  s += get("L", "Children", "I", "");
  s += "dispatch_call I" + n + " GetCount\n";
  s += "dispatch_get R GetItem B" + n + " " + list.path + ".Add 0 true\n";
  // Nothing queued: the editor, if any, closes with OK as the button's `accept` says.
  if (rows == 0) s += "dispatch_call B" + n + " Click 0\n";
  s += editor ? EditorClick(list, "B", n, list.text ? Quoted(kAdded) : std::to_string(kEdited))
              : "dispatch_call B" + n + " Click 0\n";
  const int added = rows == 0 ? 1 : rows;
  if (!list.column.empty()) {
    s += get("L", "GetItem", "H", "\"cols\"");
    s += get("H", "GetItem", "X", "\"" + list.column + "\"");
    s += get("I", "GetItemByIdx", "W", std::to_string(added));
    s += "dispatch_get W" + n + " Cell Y" + n + " X" + n + "\n";
    if (editor) {
      s += "dispatch_call Y" + n + (list.text ? " Text\n" : " ValueInteger\n");
      s += "dispatch_call W" + n + " Select true\n";
      s += "dispatch_get R GetItem E" + n + " " + list.path + ".Edit 0 true\n";
      s += EditorClick(list, "E", n, list.text ? Quoted(kEditedText) : std::to_string(kEditedAgain));
      s += "release E" + n + "\n";
    } else {
      s += "dispatch_call Y" + n + " SetValueInteger " + std::to_string(kEdited) + "\n";
    }
  }
  s += get("I", "GetItemByIdx", "F", "0");
  s += "dispatch_call F" + n + " Select true\n";
  s += "dispatch_get R GetItem D" + n + " " + list.path + ".Delete 0 true\n";
  s += "dispatch_call D" + n + " Click 0\n";
  s += "dispatch_call I" + n + " GetCount\n";
  for (const char* object : {"Y", "W", "X", "H", "F", "D", "B", "I", "L"}) {
    if (list.column.empty() && std::string_view("YWXH").find(object) != std::string_view::npos) continue;
    s += std::string("release ") + object + n + "\n";
  }
  return s;
}

// The script lines that read a list's rows and Add's state, click Add and read the rows again.
std::string RefusedListScript(const PageList& list, std::size_t k) {
  const std::string n = std::to_string(k);
  return "dispatch_get R GetItem L" + n + " " + list.path + " 0 true\ndispatch_get L" + n + " Children I" + n +
         "\ndispatch_call I" + n + " GetCount\ndispatch_get R GetItem B" + n + " " + list.path +
         ".Add 0 true\ndispatch_call B" + n + " Enable\ndispatch_call B" + n + " Click 0\ndispatch_call I" + n +
         " GetCount\nrelease B" + n + "\nrelease I" + n + "\nrelease L" + n + "\n";
}

// How many lines of the base GUI's refusals a transcript holds.
std::size_t GuiLines(const std::string& transcript) {
  std::size_t lines = 0;
  for (std::size_t at = transcript.find("\n  gui: "); at != std::string::npos;
       at = transcript.find("\n  gui: ", at + 1))
    ++lines;
  return lines;
}

// The counts a list's I<k>.GetCount() answered, in order.
std::vector<std::string> Counts(const std::string& transcript, std::size_t k) {
  std::vector<std::string> counts;
  const std::string call = "\nI" + std::to_string(k) + ".GetCount() = 0x00000000, ";
  for (std::size_t at = transcript.find(call); at != std::string::npos; at = transcript.find(call, at + 1)) {
    const std::size_t start = at + call.size();
    counts.push_back(transcript.substr(start, transcript.find('\n', start) - start));
  }
  return counts;
}

// A jq filter that finds the profile's object in a stored file, read plain.
std::string ProfileObject(const PageList& list) {
  const std::string plain = std::string(console::test::kPlain) +
                            R"(walk(if type == "object" and has("QNPRSS_Val") then .QNPRSS_Val else . end) | )";
  if (list.profile.empty()) return plain + ".";
  return plain + R"(first(.. | objects | select(.name? == ")" + list.profile + R"(" and has("type"))))";
}

TEST_F(SampleListsTest, EveryListShowsItsRowsAndTakesAnAddedAnEditedAndARemovedRow) {
  const uvo::test::TempDirectory temp;
  const std::string policy = temp.File("policy.json");
  test::MakeSamplePolicy(temp, policy);
  std::vector<std::string> excluded;
  std::vector<Page> pages = Pages(excluded);
  for (Page& page : LocalPages()) {
    if (page.dialog != nullptr) page.lists = Lists(*page.dialog, "", "", excluded, false);
    pages.push_back(std::move(page));
  }
  // The local settings as the installation holds them under the policy, before any page stored.
  const std::string localBefore = temp.File("local-before.json");
  RunConsoleHost(temp, "init\nstorage_load POLICY_SETTINGS " + policy + "\nstorage_save LOCAL_SETTINGS " + localBefore +
                           "\ndeinit\n");
  std::size_t covered = 0;
  std::size_t refused = 0;
  std::size_t withoutColumn = 0;
  std::size_t withRows = 0;
  std::size_t withEditor = 0;
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    EXPECT_FALSE(page.lists.empty() && page.task.empty() && !page.grouping && page.last < 0)
        << "no lists found in " << page.section;
    if (page.lists.empty()) continue;
    const std::string before = page.local           ? localBefore
                               : page.task.empty() ? policy
                                                   : temp.File(page.task + "-before.json");
    const std::string after = temp.File(page.name + "-after.json");
    // The rows each list's field holds before.
    std::string script = "init\nstorage_load POLICY_SETTINGS " + policy + "\n";
    if (!page.task.empty()) {
      script += "query QNPlugin::IDefaultsProvider D\nset_interfaces D\napply_task D 2 " + page.task +
                "\nparams_save TASK_PARAMS " + before + "\nrelease D\n";
      RunConsoleHost(temp, script + "deinit\n");
    }
    script += PageOpening(page);
    // The rows each list shows: those its field holds in the stored file (a refused list's are read
    // on the page).
    std::vector<int> rows;
    for (std::size_t k = 0; k < page.lists.size(); ++k) {
      const PageList& list = page.lists[k];
      if (!list.refused.empty()) {
        rows.push_back(-1);
        continue;
      }
      const std::string count = Jq(ProfileObject(list) + " | getpath(" + list.stored + ") | length", before);
      EXPECT_FALSE(count.empty()) << list.path << ": no " << list.stored << " in " << before;
      rows.push_back(count.empty() ? 0 : std::stoi(count));
    }

    for (std::size_t k = 0; k < page.lists.size(); ++k) {
      const PageList& list = page.lists[k];
      script += list.refused.empty() ? ListScript(list, k, rows[k]) : RefusedListScript(list, k);
    }
    script += "release R\nrelease G\n" +
              (page.last < 0 || page.last == page.index
                   ? std::string("apply P\n")
                   : "create_page C " + std::to_string(page.last) + " Z\napply Z\nrelease Z\n") +
              std::string(page.local          ? "storage_save LOCAL_SETTINGS "
                          : page.task.empty() ? "storage_save POLICY_SETTINGS "
                                              : "params_save TASK_PARAMS ") +
              after +
              "\nrelease P\nrelease C\ndeinit\n";
    int status = -1;
    const std::string transcript = RunConsoleHostForStatus(temp, script, status);
    // The base GUI refuses only the refused lists' clicks, each right below it, and the run fails.
    std::size_t refusals = 0;
    for (const PageList& list : page.lists) refusals += list.refused.empty() ? 0 : 1;
    EXPECT_EQ(GuiLines(transcript), refusals) << transcript;
    EXPECT_EQ(status, refusals == 0 ? 0 : 1) << transcript;

    for (std::size_t k = 0; k < page.lists.size(); ++k) {
      const PageList& list = page.lists[k];
      SCOPED_TRACE(list.path);
      if (!list.refused.empty()) {
        ++refused;
        const std::string n = std::to_string(k);
        EXPECT_NE(transcript.find("\nB" + n + ".Enable() = 0x00000000, false\n"), std::string::npos) << transcript;
        EXPECT_NE(transcript.find("\nB" + n + ".Click(0) = 0x00000000\n" + list.refused + "\n"), std::string::npos)
            << transcript;
        const std::vector<std::string> counts = Counts(transcript, k);
        ASSERT_EQ(counts.size(), 2u) << transcript;
        EXPECT_EQ(counts[0], counts[1]) << "a refused Add added a row";
        if (list.refused.ends_with(kOffPolicyRefused)) {
          std::cout << "[ refused  ] " << list.path << ": a policy does not store it\n";
        } else {
          EXPECT_EQ(Jq(ProfileObject(list) + " | getpath(" + list.stored + ")", after),
                    Jq(ProfileObject(list) + " | getpath(" + list.stored + ")", before));
        }
        continue;
      }
      ++covered;
      const bool editor = !list.editor.empty() && !list.column.empty();
      if (editor) ++withEditor;
      if (list.column.empty()) {
        ++withoutColumn;
        std::cout << "[ no cell  ] " << list.path << ": its rows have no integer field"
                  << (list.editor.empty() ? "" : " nor a text field") << "; rows added and removed only\n";
      }
      const int n = rows[k];
      if (n > 0) ++withRows;
      const int left = n == 0 ? 1 : n;
      EXPECT_EQ(Counts(transcript, k), (std::vector<std::string>{std::to_string(n), std::to_string(left)}));
      if (editor) {
        // What the editor of Add wrote, as the new row's cell showed it before the edit.
        const std::string shown = "\nY" + std::to_string(k) +
                                  (list.text ? ".Text() = 0x00000000, " + Quoted(kAdded)
                                             : ".ValueInteger() = 0x00000000, " + std::to_string(kEdited)) +
                                  "\n";
        EXPECT_NE(transcript.find(shown), std::string::npos) << list.editor << ": no" << shown;
      }
      // Scan rows lose their fifth option when the task is applied.
      const std::string rowsOf =
          " | getpath(" + list.stored + ")" +
          (page.task == "ods" || page.task == "inventory" ? " | map(del(.Option5))" : std::string());
      EXPECT_EQ(Jq(ProfileObject(list) + rowsOf + " | length", after), std::to_string(left));
      if (n > 0) {
        EXPECT_EQ(Jq(ProfileObject(list) + rowsOf + " | .[0:-1]", after),
                  Jq(ProfileObject(list) + rowsOf + " | .[1:]", before))
            << "the first row removed, the others kept";
      }
      if (list.column.empty()) continue;
      // The cell's value, or what the editor of Edit wrote over the editor of Add's.
      EXPECT_EQ(Jq(ProfileObject(list) + rowsOf + " | last | getpath(" + list.columnPath + ")", after),
                !editor     ? std::to_string(kEdited)
                : list.text ? Quoted(kEditedText)
                            : std::to_string(kEditedAgain))
          << (editor ? list.editorItem : list.column);
    }
  }
  for (const Page& page : pages) std::cout << "[ lists    ] " << page.name << ": " << page.lists.size() << "\n";
  for (const std::string& line : excluded) std::cout << "[ excluded ] " << line << "\n";
  std::cout << "[ lists    ] " << covered << " lists, " << withRows << " with sample rows, " << withEditor
            << " edited through their editors, " << withoutColumn
            << " without a column to edit (rows only added and removed), " << refused << " whose Add is refused\n";
  EXPECT_GT(covered, 100u);
  EXPECT_GT(withEditor, 100u);
  // The sample's rows: exclusions, mail masks, HIPS rules, networks, application, device and web
  // rules on the policy's pages and on their tasks' pages, and the scan task's scope.
  EXPECT_GE(withRows, 15u);
}

// A list of rows inside an editor: the editor, the list's path below the editor's dialog, its field
// from the editor's element and the editor its Add opens.
struct ListInEditor {
  std::string editor;
  std::string path;
  std::string field;
  std::string opens;
  const DescribedItem* list;
};

// How a page opens an editor: the page's list whose Add opens the first editor, then the lists
// inside the editors between, each opening the next; and the class of the rows the last one edits.
struct EditorRoute {
  const Page* page;
  const PageList* list;
  std::vector<const ListInEditor*> through;
  tDWORD rowType;
};

// Every list of rows inside an editor, reached from a list of a policy's or a task's page through
// the editors between as a user reaches it (Add in each editor, nested modal runs), takes a row
// through its own editor with a field set there (its first integer field); after OK in each editor
// and the page applied, the stored policy or task holds the new row in the new element of each list
// on the way. A list whose editor is open already (rows holding rows of their own class) takes
// none: that editor is not opened a second time, and the add is refused saying so.
TEST_F(SampleListsTest, EveryListInAnEditorTakesARowThroughItsOwnEditor) {
  std::map<std::string, std::vector<ListInEditor>> inside;
  for (const DescribedSection& section : sections_) {
    const std::string& name = section.first;
    const DescribedItem& top = section.second;
    if (!name.starts_with("Editor.")) continue;
    const auto walk = [&](const auto& self, const DescribedItem& item, const std::string& path) -> void {
      for (const DescribedItem& child : item.children) {
        const std::string at = path + "." + child.id;
        if (child.type == "group") self(self, child, at);
        if (child.type != "list" || !child.props.starts_with("field(")) continue;
        for (const DescribedItem& button : child.children) {
          if (button.type == "button" && button.id == "Add" && !test::EditorNamed(button).empty())
            inside[name].push_back(ListInEditor{name, at, Bound(child), test::EditorNamed(button), &child});
        }
      }
    };
    walk(walk, top, name);
  }

  // The shortest route to each editor, from the first list (of a stored field) that opens one on a
  // policy's page, else on a task's page.
  std::vector<std::string> excluded;
  const std::vector<Page> pages = Pages(excluded);
  std::map<std::string, EditorRoute> routes;
  std::deque<std::string> next;
  for (const Page& page : pages) {
    if (page.last >= 0) continue;
    for (const PageList& list : page.lists) {
      if (list.editor.empty() || !list.refused.empty() || routes.count(list.editor) != 0) continue;
      routes.emplace(list.editor, EditorRoute{&page, &list, {}, list.rowType});
      next.push_back(list.editor);
    }
  }
  for (; !next.empty(); next.pop_front()) {
    const EditorRoute route = routes.at(next.front());
    for (const ListInEditor& list : inside[next.front()]) {
      if (routes.count(list.opens) != 0) continue;
      EditorRoute further = route;
      further.through.push_back(&list);
      further.rowType = FieldType(route.rowType, list.field);
      routes.emplace(list.opens, further);
      next.push_back(list.opens);
    }
  }

  const uvo::test::TempDirectory temp;
  const std::string policy = temp.File("policy.json");
  test::MakeSamplePolicy(temp, policy);
  std::size_t tried = 0;
  std::size_t refused = 0;
  std::vector<std::string> left;
  for (const auto& [editor, lists] : inside) {
    for (const ListInEditor& list : lists) {
      SCOPED_TRACE(list.path);
      const auto route = routes.find(editor);
      if (route == routes.end()) {
        left.push_back(list.path + ": no page opens " + editor);
        continue;
      }
      const Page& page = *route->second.page;
      std::vector<const ListInEditor*> through = route->second.through;
      // The editors open when the list's Add is clicked. One of them again is not opened a second
      // time: the add is refused.
      std::vector<std::string> open{route->second.list->editor};
      for (const ListInEditor* on : through) open.push_back(on->opens);
      const bool again = std::find(open.begin(), open.end(), list.opens) != open.end();
      ++(again ? refused : tried);
      through.push_back(&list);
      const tDWORD rowType = FieldType(route->second.rowType, list.field);
      bool text = false;
      const DescribedItem* const column = again ? nullptr : ColumnToSet(*list.list, rowType, "", false, text);

      // Innermost first: the field set in the last editor, then each Add that opens an editor
      // with the lines queued for its run (none for the one that opens none).
      std::string lines = column == nullptr ? std::string()
                                            : "dispatch_get R GetItem V " + list.opens + "." + Bound(*column) +
                                                  " 0 true\ndispatch_call V SetValueInteger " +
                                                  std::to_string(kEdited) + "\nrelease V\n";
      std::vector<std::string> adds{route->second.list->path + ".Add"};
      for (const ListInEditor* on : through) adds.push_back(on->path + ".Add");
      for (std::size_t i = adds.size(); i-- > 0;) {
        const std::string b = "B" + std::to_string(i);
        const bool queued = !again || i + 1 < adds.size();
        lines = "dispatch_get R GetItem " + b + " " + adds[i] + " 0 true\n" +
                (queued ? "modal_begin\n" + lines + "modal_end ok\n" : lines) + "dispatch_call " + b +
                " Click 0\nrelease " + b + "\n";
      }
      const std::string after = temp.File("after.json");
      const std::string task =
          page.task.empty()
              ? std::string()
              : "query QNPlugin::IDefaultsProvider D\nset_interfaces D\napply_task D 2 " + page.task + "\nrelease D\n";
      int status = -1;
      const std::string transcript = RunConsoleHostForStatus(
          temp,
          "init\nstorage_load POLICY_SETTINGS " + policy + "\n" + task + PageOpening(page) + lines +
              "release R\nrelease G\napply P\n" +
              (page.task.empty() ? "storage_save POLICY_SETTINGS " : "params_save TASK_PARAMS ") + after +
              "\nrelease P\nrelease C\ndeinit\n",
          status);
      EXPECT_EQ(status, again ? 1 : 0) << transcript;
      // The one line a run may show is the refusal of an editor that is open already.
      const std::size_t refusal = transcript.find("  gui: ");
      EXPECT_EQ(refusal != std::string::npos, again) << transcript;
      if (again && refusal != std::string::npos) {
        const std::string line = transcript.substr(refusal, transcript.find('\n', refusal) - refusal);
        EXPECT_NE(line.find("refused: it is open already"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("  gui: ", refusal + 1), std::string::npos) << transcript;
      }

      // The new element of each list on the way, the last list's new row in the innermost.
      std::string added = ProfileObject(*route->second.list) + " | getpath(" + route->second.list->stored + ") | last";
      for (const ListInEditor* on : through) {
        added += " | getpath(" + JqPath(on->field) + ")" + (on == through.back() ? "" : " | last");
      }
      EXPECT_EQ(Jq(added + " | length", after), again ? "0" : "1");
      if (column != nullptr) {
        EXPECT_EQ(Jq(added + " | last | getpath(" + JqPath(Bound(*column)) + ")", after), std::to_string(kEdited))
            << list.opens << "." << Bound(*column);
      }
    }
  }
  for (const std::string& line : left) std::cout << "[ left     ] " << line << "\n";
  std::cout << "[ lists    ] " << tried << " lists inside editors, each through its own editor; " << refused
            << " whose editor is open already, the add refused\n";
  EXPECT_GE(tried, 14u);
  EXPECT_GE(refused, 5u);
}

// How the test edits a field of the type: a number, a text, bytes as hexadecimal text; kNone: not
// at all.
enum class FieldEdit { kNumber, kText, kHex, kNone };

FieldEdit EditOf(tDWORD type) {
  switch (type) {
    case quindle::kTypeWString:
    case quindle::kTypeWideString:
    case quindle::kTypeNarrowString:
    case quindle::kTypeNarrowText:
    case quindle::kTypeWideText:
      return FieldEdit::kText;
    case quindle::kTypeBinary:
    case quindle::kTypeByteVector:
      return FieldEdit::kHex;
    case quindle::kTypeObjectHolder:
      return FieldEdit::kNone;
    default:
      return type != 0 && type < quindle::kFirstClassTypeId ? FieldEdit::kNumber : FieldEdit::kNone;
  }
}

// What the host wrote as the answer of `call` (after "= 0x00000000, "), up to the line's end.
std::optional<std::string> AnswerOf(const std::string& transcript, const std::string& call) {
  const std::string head = "\n" + call + " = 0x00000000, ";
  const std::size_t at = transcript.find(head);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + head.size();
  return transcript.substr(start, transcript.find('\n', start) - start);
}

// The value a field shows, read through its item: a number, or a text as the host quotes it.
std::optional<std::string> ShownValue(const std::string& transcript, std::size_t k, FieldEdit edit) {
  return AnswerOf(transcript, "F" + std::to_string(k) + (edit == FieldEdit::kNumber ? ".ValueInteger()" : ".Text()"));
}

// A value other than `shown` that a field of the kind takes: 0 or 1, a word, the last hexadecimal
// digit changed (a byte more when there is none).
std::string OtherValue(const std::string& shown, FieldEdit edit) {
  if (edit == FieldEdit::kNumber) return shown == "0" ? "1" : "0";
  if (edit == FieldEdit::kText) return shown == Quoted(kEditedText) ? Quoted(kAdded) : Quoted(kEditedText);
  std::string hex = shown.size() >= 2 ? shown.substr(1, shown.size() - 2) : std::string();
  if (hex.empty()) return Quoted("01");
  hex.back() = hex.back() == '0' ? '1' : '0';
  return Quoted(hex);
}

// Fields of the policy's group profiles that the policy marks mandatory: a page over a task or the
// local settings loads the policy's value over their own, so it refuses their edit.
constexpr std::string_view kEnforcedByPolicy[] = {
    "Protection.Config.enabled",
    "Controls.Config.enabled",
    "Product.crlSingleCheckTimeout",
    "Product.crlCheckAfterFailureSkipPeriod",
};
constexpr char kEnforcedByPolicyWhy[] = "the policy enforces the field";

bool IsEnforcedByPolicy(const std::string& path) {
  return std::any_of(std::begin(kEnforcedByPolicy), std::end(kEnforcedByPolicy),
                     [&](std::string_view end) { return path.ends_with(end); });
}

// Every field of every page (the policy's pages, its grouping's, the wizards' steps, each task
// type's page, the local settings' page and their grouping's), through the console host on the sample installation:
// edited to another value and applied; a fresh run over the stored policy or task parameters then shows the new value,
// or the page refused the edit, saying why, and the field still shows the old one.
TEST_F(SampleListsTest, EveryFieldIsStoredAndReadBackOrItsEditRefused) {
  const uvo::test::TempDirectory temp;
  const std::string policy = temp.File("policy.json");
  test::MakeSamplePolicy(temp, policy);
  std::vector<std::string> excluded;
  std::vector<Page> pages = Pages(excluded);
  for (Page& page : LocalPages()) pages.push_back(std::move(page));
  std::size_t stored = 0;
  std::size_t refused = 0;
  std::size_t enforced = 0;
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    std::vector<PageField> fields;
    for (PageField& field : FieldsOf(page)) {
      if (EditOf(field.type) == FieldEdit::kNone) {
        std::cout << "[ no edit  ] " << field.path << ": its field (type " << field.type
                  << ") has no value an item edits\n";
        continue;
      }
      // With protection on, the page's apply asks for the password that the set-password step
      // makes (no field shows it), and would refuse every other edit of the batch with it.
      if (field.path.ends_with("PasswordProtection.Enabled")) {
        std::cout << "[ no edit  ] " << field.path << ": protection on needs a password first\n";
        continue;
      }
      fields.push_back(std::move(field));
    }
    if (fields.empty()) continue;
    const std::string after = temp.File(page.name + "-fields.json");
    const std::string closing = "release R\nrelease G\nrelease P\nrelease C\ndeinit\n";
    std::string reads;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::string n = "F" + std::to_string(k);
      reads += "dispatch_get R GetItem " + n + " " + fields[k].path + " 0 true\ndispatch_call " + n +
               (EditOf(fields[k].type) == FieldEdit::kNumber ? " ValueInteger\n" : " Text\n") + "release " + n + "\n";
    }
    const std::string loaded = "init\nstorage_load POLICY_SETTINGS " + policy + "\n";
    const std::string fresh = page.task.empty()
                                  ? loaded
                                  : loaded + "query QNPlugin::IDefaultsProvider D\nset_interfaces D\napply_task D 2 " +
                                        page.task + "\nrelease D\n";
    const std::string shown = RunConsoleHost(temp, fresh + PageOpening(page) + reads + closing);

    std::string edits;
    std::vector<std::string> wanted;
    std::vector<std::string> old;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const FieldEdit edit = EditOf(fields[k].type);
      const std::optional<std::string> value = ShownValue(shown, k, edit);
      ASSERT_TRUE(value.has_value()) << fields[k].path << shown;
      old.push_back(*value);
      wanted.push_back(OtherValue(*value, edit));
      const std::string n = "E" + std::to_string(k);
      edits += "dispatch_get R GetItem " + n + " " + fields[k].path + " 0 true\ndispatch_call " + n +
               (edit == FieldEdit::kNumber ? " SetValueInteger " : " SetValueString ") + wanted.back() + "\nrelease " +
               n + "\n";
    }
    const std::string store = (page.last < 0 || page.last == page.index
                                   ? std::string("apply P\n")
                                   : "create_page C " + std::to_string(page.last) + " Z\napply Z\nrelease Z\n") +
                              (page.local          ? "storage_save LOCAL_SETTINGS "
                               : page.task.empty() ? "storage_save POLICY_SETTINGS "
                                                   : "params_save TASK_PARAMS ") +
                              after + "\n";
    int status = -1;
    const std::string edited =
        RunConsoleHostForStatus(temp, fresh + PageOpening(page) + edits + store + closing, status);

    const std::string again = page.local          ? loaded + "storage_load LOCAL_SETTINGS " + after + "\n"
                              : page.task.empty() ? "init\nstorage_load POLICY_SETTINGS " + after + "\n"
                                                  : loaded + "params_load TASK_PARAMS " + after + "\n";
    const std::string read = RunConsoleHost(temp, again + PageOpening(page) + reads + closing);

    std::size_t refusals = 0;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const PageField& field = fields[k];
      SCOPED_TRACE(field.path);
      const FieldEdit edit = EditOf(field.type);
      const std::string call = "\nE" + std::to_string(k) +
                               (edit == FieldEdit::kNumber ? ".SetValueInteger(" : ".SetValueString(") + wanted[k] +
                               ") = 0x00000000\n";
      const std::size_t at = edited.find(call);
      ASSERT_NE(at, std::string::npos) << edited;
      const std::string next = edited.substr(at + call.size(), edited.find('\n', at + call.size()) - at - call.size());
      const std::string refusal = "  gui: edit of \"" + field.bound + "\" refused: ";
      if (field.refused) {
        ++refused;
        ++refusals;
        EXPECT_EQ(next, refusal + kOffPolicyRefused);
        EXPECT_EQ(ShownValue(read, k, edit), old[k]) << read;
        std::cout << "[ refused  ] " << field.path << ": a policy does not store it\n";
        continue;
      }
      if ((!page.task.empty() || page.local) && IsEnforcedByPolicy(field.path)) {
        ++enforced;
        ++refusals;
        EXPECT_EQ(next, refusal + kEnforcedByPolicyWhy);
        EXPECT_EQ(ShownValue(read, k, edit), old[k]) << read;
        std::cout << "[ enforced ] " << page.name << ": " << field.path << "\n";
        continue;
      }
      if (next.starts_with(refusal)) {
        // The base GUI refused the value itself (bytes it cannot take from a text), saying why.
        ++refused;
        ++refusals;
        EXPECT_EQ(ShownValue(read, k, edit), old[k]) << read;
        std::cout << "[ refused  ] " << field.path << ":" << next.substr(refusal.size() - 1) << "\n";
        continue;
      }
      EXPECT_TRUE(next.starts_with("> ")) << next;
      ++stored;
      EXPECT_EQ(ShownValue(read, k, edit), wanted[k]) << "was " << old[k];
    }
    EXPECT_EQ(GuiLines(edited), refusals) << edited;
    EXPECT_EQ(status, refusals == 0 ? 0 : 1) << edited;
    EXPECT_EQ(read.find("  gui: "), std::string::npos) << read;
  }
  std::cout << "[ fields   ] " << stored << " stored and read back, " << refused << " refused, " << enforced
            << " refused as the policy enforces them over a task or the local settings\n";
}

// The installation package's pages (its properties and the wizard's step): every field of the
// package record, edited and applied, is in the package's "Installer.ini" and shows on a fresh
// properties page over the package; a configuration file the page names is taken into it.
TEST_F(SampleListsTest, EveryInstallationPackageFieldIsStoredInThePackageAndReadBack) {
  const uvo::test::TempDirectory temp;
  const std::string cfg = temp.File("chosen.cfg");
  { std::ofstream(cfg) << "chosen configuration\n"; }
  const struct {
    const char* name;
    const char* configurator;
    const DescribedItem* dialog;
  } kPages[] = {
      {"properties", "3 0 null", Section("QW_GroupSettingsItem_InstallPrepare")},
      {"wizard", "3 1 null", [&]() -> const DescribedItem* {
         const DescribedItem* const wizard = Section("WizardPagesQW");
         if (wizard == nullptr) return nullptr;
         for (const DescribedItem& step : wizard->children) {
           if (step.id == "WizardPagesQW_InstallPackage_WZ") return &step;
         }
         return nullptr;
       }()},
  };
  const auto opening = [](const std::string& configurator) {
    return "create_configurator A " + configurator +
           " C\nset_interfaces C\ncreate_page C 0 P\nset_active P\n"
           "dispatch_create G ZORIZARERUV.Ndp10Controller\ndispatch_get G GetObject R \"\"\n";
  };
  const std::string closing = "release R\nrelease G\nrelease P\nrelease C\n";
  for (const auto& page : kPages) {
    SCOPED_TRACE(page.name);
    ASSERT_NE(page.dialog, nullptr);
    // The record's fields, by their items' paths below the page.
    std::vector<std::pair<std::string, FieldEdit>> fields;
    for (const DescribedItem& record : page.dialog->children) {
      for (const DescribedItem& item : record.children) {
        if ((item.type != "edit" && item.type != "check") || !item.props.starts_with("field(")) continue;
        const FieldEdit edit = EditOf(FieldType(cGuiInstallPackage::kSerId, Bound(item)));
        ASSERT_NE(edit, FieldEdit::kNone) << item.id;
        fields.emplace_back(record.id + "." + item.id, edit);
      }
    }
    ASSERT_EQ(fields.size(), 5u) << "the record's five fields";
    const auto reads = [&](const char* prefix) {
      std::string lines;
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string n = std::string(prefix) + std::to_string(k);
        lines += "dispatch_get R GetItem " + n + " " + fields[k].first + " 0 true\ndispatch_call " + n +
                 (fields[k].second == FieldEdit::kNumber ? " ValueInteger\n" : " Text\n") + "release " + n + "\n";
      }
      return lines;
    };
    const std::string shown = RunConsoleHost(temp, "init\npackage_use\naccessor A\n" + opening(page.configurator) + reads("F") +
                                                       closing + "deinit\n");
    std::string edits;
    std::vector<std::string> wanted;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const auto& [path, edit] = fields[k];
      const std::optional<std::string> old = ShownValue(shown, k, edit);
      ASSERT_TRUE(old.has_value()) << path << shown;
      // The product's location is a Windows folder; the configuration file one this host reads.
      wanted.push_back(path.ends_with(".Location")  ? Quoted(*old == "\"C:\\\\Edited\"" ? "C:\\\\Other" : "C:\\\\Edited")
                       : path.ends_with(".CfgFile") ? Quoted(cfg)
                                                    : OtherValue(*old, edit));
      const std::string n = "E" + std::to_string(k);
      edits += "dispatch_get R GetItem " + n + " " + path + " 0 true\ndispatch_call " + n +
               (edit == FieldEdit::kNumber ? " SetValueInteger " : " SetValueString ") + wanted.back() + "\nrelease " +
               n + "\n";
    }
    // Stored, then read on the package's properties page of another configurator.
    const std::string transcript =
        RunConsoleHost(temp, "init\npackage_use\naccessor A\n" + opening(page.configurator) + edits + "apply P\n" + closing +
                                 "package_file Install.cfg\n" + opening("3 0 null") + reads("F") + closing + "deinit\n");
    EXPECT_EQ(transcript.find("  gui: "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\nP.Apply()\n> "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("package file \"Install.cfg\" = \"chosen configuration\\n\""), std::string::npos)
        << transcript;
    // The reads after the store, on the fresh page.
    const std::size_t fresh = transcript.find("> package_file");
    ASSERT_NE(fresh, std::string::npos) << transcript;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      EXPECT_EQ(ShownValue(transcript.substr(fresh), k, fields[k].second), wanted[k]) << fields[k].first;
    }
  }
}

}  // namespace
}  // namespace plugin::sample
