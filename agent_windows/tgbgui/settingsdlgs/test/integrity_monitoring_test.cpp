// The integrity-monitoring rule editors: the rules file the list writes and reads, the rule
// dialog's checks and normalizers, and the rule templates.
#include <settingsdlgs/integrity_monitoring.h>

#include <tgbgui/root_sink.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <pal/test_hooks.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_catalogue.h>

#include "gui_root_fixture.h"
#include "gui_stub_double.h"
#include "macro_table_sink.h"
#include "support/temp_directory.h"
#include "test_nodes.h"
#include "traced_lines.h"
#include "type_sizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;
using Rule = QuindleFileAndRegistryMonitorRule;
// Used both as the type given to the list's sink and as the type of the data references bound to
// it, which have to agree.
constexpr tDWORD kRuleId = Rule::kSerId;
// The code that export and import share for a file that can't be created, written or opened.
constexpr tERROR kErrFile = static_cast<tERROR>(0x80000040u);

// Binary mode keeps the "\r\n" line ends that the layout checks count on. A file that can't be
// opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is closed on return, so the import that follows can
// open the file.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Utf8(const cWString& text) {
  std::string out;
  text.ToUtf8String(out);
  return out;
}

// A rules file of the rule elements given (in UTF-8, no mark).
std::string RulesDocument(const std::string& rules) {
  // Callers that want the UTF-8 mark put it in front themselves, as WriteTemplates does.
  return "<?xml version=\"1.0\"?><Root><Rules>" + rules + "</Rules></Root>";
}

// A dialog "d" with a list "l" whose sink is made by the test, over the settings catalogue; the
// root sink expands %ProductRoot% to the test's folder.
class IntegrityEditorsTest : public tgbgui::test::GuiRootFixture {
 protected:
  using RootSink = tgbgui::test::MacroTableSink<CRootSink>;

  // Pointing %ProductRoot% at the temporary folder is what lets importTemplates find the file that
  // WriteTemplates puts there.
  CItemSink* MakeRootSink() override {
    auto* sink = new RootSink();
    sink->macros["%ProductRoot%"] = folder_.Path();
    return sink;
  }

  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    ASSERT_TRUE(product::test::UseRuntimeTypeSizes());
    // Taken after the catalogue is registered and before the nodes are installed, so blocks
    // already live by then belong to the baseline.
    blocksAtStart_ = LiveBlocks();
    InstallIntegrityMonitoringNodes();
    ornwick::test::ClearMessageBoxCalls();
    stub_.root = gui_;
    // The dialog has a single child, the list, which is why GetChild(0) below must cast to
    // CListItem.
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  list l\n"));
    dialog_ = ornwick::test::Build(gui_, "s");
    ASSERT_NE(dialog_, nullptr);
    list_ = dynamic_cast<CListItem*>(dialog_->GetChild(0));
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    // The sink goes first, because it is bound to the address of rules_ and must not see the
    // vector emptied under it. list_ is still null when SetUp stopped at an earlier assertion.
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    rules_.Clear();
    // The node creators are static, so one left installed would carry over into the next test.
    IntegrityMonitoringRulesView::SetFileNodeCreator(nullptr);
    IntegrityMonitoringRuleTemplatesManager::SetTemplateNodeCreator(nullptr);
    ornwick::test::ClearMessageBoxCalls();
    GuiRootFixture::TearDown();
    g_QlTypeSizeFunction = nullptr;
  }

  // The list's sink bound to the vector, as the dialog binds it.
  template <class View>
  View& Show(View* view, void* vector) {
    // The sink is attached and initialized before it is told the element type, and the type comes
    // before the vector. The value carries the same kRuleId and no flags; rows are loaded last,
    // once there is something bound to read.
    list_->SetSink(view, true);
    view->OnInit();
    EXPECT_TRUE(view->OnSetType(kRuleId));
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{vector, kRuleId, 0});
    EXPECT_TRUE(view->OnSetValue(value));
    list_->ReloadRows();
    return *view;
  }
  IntegrityMonitoringRulesView& ShowRules() {
    return Show(static_cast<IntegrityMonitoringRulesView*>(CreateIntegrityMonitoringRulesViewSink(list_, nullptr)),
                &rules_);
  }

  // Every rule added here has the same Id, "ID", which the export test uses to tell imported
  // copies from originals. Fields not set keep their defaults: the export test shows IsEnabled 1
  // and Severity 0.
  Rule& AddRule(const char16_t* name) {
    Rule* rule = rules_.Add();
    EXPECT_NE(rule, nullptr);
    rule->Id = u"ID";
    rule->Name = name;
    list_->ReloadRows();
    return *rule;
  }

  // The operator run once with these argument values; its value.
  cNodeValue Run(CItemSink& sink, const char* name, std::vector<cNodeValue> values) {
    // Room for four arguments, so values may hold no more than that. Slots past the last value
    // stay null, which is how an operator sees that an optional argument was left out.
    cNode* args[4] = {};
    for (std::size_t i = 0; i < values.size(); ++i) args[i] = new TestNode(values[i]);
    cNodeValue result;
    cNode* node = sink.CreateOperator(name, args, nullptr);
    EXPECT_NE(node, nullptr) << name;
    if (node != nullptr) {
      cNodeContext context;
      context.rootItem = gui_;
      context.item = list_;
      node->Exec(result, &context, true);
      node->Destroy();
    }
    // An argument the operator took over is destroyed with it and its slot is null by now. What
    // still stands in the array belongs to the test and is destroyed here.
    for (cNode* left : args) {
      if (left != nullptr) left->Destroy();
    }
    return result;
  }
  tERROR Export(const std::string& path, bool selected = false, const char* message = nullptr) {
    // The path goes in the second slot, the selection switch in the third and the message in the
    // fourth; the first is an empty value. Without a message the fourth slot stays null.
    std::vector<cNodeValue> values{cNodeValue(), cNodeValue(path.c_str()), cNodeValue(selected ? 1u : 0u)};
    if (message != nullptr) values.emplace_back(message);
    return static_cast<tERROR>(Run(*list_->m_pSink, "exportRules", values).ToInt64());
  }
  tERROR Import(const std::string& path, const char* message = nullptr) {
    // Import has no selection switch, so its message sits one slot earlier than in Export.
    std::vector<cNodeValue> values{cNodeValue(), cNodeValue(path.c_str())};
    if (message != nullptr) values.emplace_back(message);
    return static_cast<tERROR>(Run(*list_->m_pSink, "importRules", values).ToInt64());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Rule& rule : rules_) names.push_back(Utf8(rule.Name));
    return names;
  }

  // Declared before the other members and so destroyed after them: the folder outlasts everything
  // here that might use a file in it.
  uvo::test::TempDirectory folder_;
  tgbgui::test::GuiStubDouble stub_;
  // Refers to stub_, so it has to be declared after it.
  tgbgui::test::ScopedGuiStub installed_{stub_};
  CItemBase* dialog_ = nullptr;
  CListItem* list_ = nullptr;
  // ShowRules binds the list to this vector by address, so tests can change it directly and then
  // call ReloadRows to bring the list in step.
  cVector<Rule> rules_;
};

// ---- The rules file ----

TEST_F(IntegrityEditorsTest, ExportWritesTheFileLayoutAndReimportAppendsCopiesWithNewIds) {
  ShowRules();
  AddRule(u"first");
  AddRule(u"second");
  const std::string path = folder_.File("rules.xml");
  ASSERT_EQ(Export(path), quindle::kOk);

  const std::string bytes = FileBytes(path);
  ASSERT_EQ(bytes.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  std::vector<std::string> lines;
  // Starts at 3 to skip the three bytes of the mark. Since the text ends in "\r\n", the last line
  // is collected too and no unfinished rest is dropped.
  for (std::size_t start = 3, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(lines.size(), 33u);
  const std::vector<std::string> firstRule(lines.begin() + 3, lines.begin() + 17);
  const std::vector<std::string> expected = {
      "\t\t<Rule", "\t\t\tId=\"ID\"", "\t\t\tName=\"first\"", "\t\t\tIsEnabled=\"1\"", "\t\t\tSeverity=\"0\">",
      "\t\t\t<FileScope>", "\t\t\t\t<Includes/>", "\t\t\t\t<Excludes/>", "\t\t\t</FileScope>",
      "\t\t\t<RegistryScope>", "\t\t\t\t<Includes/>", "\t\t\t\t<Excludes/>", "\t\t\t</RegistryScope>",
      "\t\t</Rule>"};
  EXPECT_EQ(firstRule, expected);

  ASSERT_EQ(Import(path), quindle::kOk);
  EXPECT_EQ(Names(), (std::vector<std::string>{"first", "second", "first", "second"}));
  // The file's Id has no effect: every copy gets one of its own.
  const std::set<std::string> ids = {"ID", Utf8(rules_[2].Id), Utf8(rules_[3].Id)};
  // The set drops duplicates, so three entries mean that both new ids differ from "ID" and from
  // each other.
  EXPECT_EQ(ids.size(), 3u);
  // The length of a GUID text without braces: 32 hex digits and four hyphens.
  EXPECT_EQ(rules_[2].Id.Length(), 36u);
  // The list shows the rows read.
  EXPECT_EQ(ornwick::test::ListRowData(list_).size(), rules_.Count());
}

TEST_F(IntegrityEditorsTest, ItemsAreWrittenInsideTheirListsAndReadBackInOrder) {
  ShowRules();
  Rule& rule = AddRule(u"items");
  rule.Severity = 3;
  // Two entries, so that a reader or writer that turned the order round would be noticed:
  // "%windir%\\" has to come back at index 1.
  for (const char16_t* path : {u"c:\\a\\", u"%windir%\\"}) {
    QuindleFileMonitoringObject* object = rule.FileScope.Includes.Add();
    object->Path = path;
    object->IsRecursive = 1;
    object->FileName = u"*.exe";
  }
  QuindleRegistryMonitoringObject* key = rule.RegistryScope.Excludes.Add();
  key->Path = u"hklm\\x\\";
  key->ValueName = u"v";
  const std::string path = folder_.File("items.xml");
  ASSERT_EQ(Export(path), quindle::kOk);
  const std::string bytes = FileBytes(path);
  // Checks that the first item closes itself and that the second follows inside the same Includes
  // element, rather than in a list of its own.
  EXPECT_NE(bytes.find("\t\t\t\t<Includes>\r\n\t\t\t\t\t<Item\r\n\t\t\t\t\t\tPath=\"c:\\a\\\"\r\n\t\t\t\t\t\t"
                       "IsRecursive=\"1\"\r\n\t\t\t\t\t\tFileName=\"*.exe\"/>\r\n\t\t\t\t\t<Item\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("ValueName=\"v\"/>\r\n\t\t\t\t</Excludes>\r\n\t\t\t</RegistryScope>"), std::string::npos);

  ASSERT_EQ(Import(path), quindle::kOk);
  ASSERT_EQ(rules_.Count(), 2u);
  // Import appends, so index 0 is still the rule built above and index 1 is the one read from the
  // file.
  const Rule& copy = rules_[1];
  EXPECT_EQ(copy.Severity, 3u);
  ASSERT_EQ(copy.FileScope.Includes.Count(), 2u);
  EXPECT_EQ(Utf8(copy.FileScope.Includes[1].Path), "%windir%\\");
  EXPECT_EQ(copy.FileScope.Includes[1].IsRecursive, 1u);
  ASSERT_EQ(copy.RegistryScope.Excludes.Count(), 1u);
  EXPECT_EQ(Utf8(copy.RegistryScope.Excludes[0].ValueName), "v");
  // The empty list was written as a bare element and must read back as empty, not as a list with
  // one blank entry.
  EXPECT_TRUE(copy.RegistryScope.Includes.IsEmpty());
}

TEST_F(IntegrityEditorsTest, ImportReadsAttributesAsTheFormatSays) {
  ShowRules();
  struct Case {
    const char* document;
    std::vector<std::string> names;
    tDWORD isEnabled;  // of the last rule read
    tDWORD files;      // file includes of the last rule
  };
  // A missing, empty, non-numeric or negative IsEnabled reads as 0, although a rule made in memory
  // starts at 1; blanks around a number are ignored. Element names are case-sensitive: in the last
  // case the lower-case rule and item are passed over, which leaves one rule with one file.
  const Case cases[] = {
      {"<Rule Name=\"none\"/>", {"none"}, 0, 0},
      {"<Rule Name=\"yes\" IsEnabled=\"yes\"/>", {"yes"}, 0, 0},
      {"<Rule Name=\"empty\" IsEnabled=\"\"/>", {"empty"}, 0, 0},
      {"<Rule Name=\"spaced\" IsEnabled=\" 1 \"/>", {"spaced"}, 1, 0},
      {"<Rule Name=\"negative\" IsEnabled=\"-1\"/>", {"negative"}, 0, 0},
      {"<rule Name=\"lower\"/><Rule Name=\"kept\" IsEnabled=\"1\"><FileScope><Includes><item Path=\"x\"/>"
       "<Item Path=\"y\"/></Includes></FileScope></Rule>",
       {"kept"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // Imports append, so without this the names of earlier cases would still be in the list.
    rules_.Clear();
    list_->ReloadRows();
    const std::string path = folder_.File("case.xml");
    WriteBytes(path, RulesDocument(c.document));
    ASSERT_EQ(Import(path), quindle::kOk);
    // Must stop the test on a mismatch: with no rule read, Count() - 1 below would index outside
    // the vector.
    ASSERT_EQ(Names(), c.names);
    EXPECT_EQ(rules_[rules_.Count() - 1].IsEnabled, c.isEnabled);
    EXPECT_EQ(rules_[rules_.Count() - 1].FileScope.Includes.Count(), c.files);
  }

  rules_.Clear();
  const std::string other = folder_.File("other.xml");
  // Well-formed XML under another root element is no error. The import succeeds and finds no
  // rules.
  WriteBytes(other, "<Other><Rules><Rule Name=\"a\"/></Rules></Other>");
  EXPECT_EQ(Import(other), quindle::kOk);
  EXPECT_TRUE(rules_.IsEmpty());
}

TEST_F(IntegrityEditorsTest, SelectedOnlyExportsTheSelectionWhenThereIsOne) {
  ShowRules();
  AddRule(u"a");
  AddRule(u"b");
  AddRule(u"c");
  const std::string path = folder_.File("selected.xml");
  // Takes the names from the raw text, so the check does not depend on the importer. The search
  // text is six characters long, hence the steps of 6. It would also match inside FileName and
  // ValueName, so the rules used here must have no items.
  const auto exportedNames = [&](bool selected) {
    EXPECT_EQ(Export(path, selected), quindle::kOk);
    std::vector<std::string> names;
    const std::string bytes = FileBytes(path);
    for (std::size_t at = 0; (at = bytes.find("Name=\"", at)) != std::string::npos; at += 6) {
      names.push_back(bytes.substr(at + 6, bytes.find('"', at + 6) - at - 6));
    }
    return names;
  };
  // With nothing selected, the switch has no effect and the whole list is written.
  EXPECT_EQ(exportedNames(true), (std::vector<std::string>{"a", "b", "c"}));
  // Row numbers count from one: 1 and 3 are "a" and "c".
  ornwick::test::SelectListRows(list_, {1, 3});
  EXPECT_EQ(exportedNames(true), (std::vector<std::string>{"a", "c"}));
  // The selection is still there, but with the switch off it is ignored.
  EXPECT_EQ(exportedNames(false), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(IntegrityEditorsTest, FailuresGiveTheirCodesTracesAndTheBoxOnlyWithTheMessageArgument) {
  ShowRules();
  const std::string path = folder_.File("out.xml");
  // An empty list: no file.
  EXPECT_EQ(Export(path), static_cast<tERROR>(0x80000046u));
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
  EXPECT_EQ(Export(path, false, "ExportFailed"), static_cast<tERROR>(0x80000046u));
  // Neither of the two exports may leave even an empty file behind.
  EXPECT_FALSE(std::ifstream(path).good());
  auto calls = ornwick::test::MessageBoxCalls();
  // Two exports failed but one box was shown, the one for the call that named a message.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].textId, "ExportFailed");
  EXPECT_EQ(calls[0].parent, list_);
  EXPECT_EQ(calls[0].iconFlags, 0x10u);

  // A folder that does not exist.
  AddRule(u"r");
  // Export does not create missing folders, so the file can't be made.
  const std::string uncreatable = folder_.File("missing/out.xml");
  // The count before the call marks where its own traces begin; GuiTracesSince then returns those
  // and no earlier ones.
  std::size_t traces = QuindleTestHooks()->TraceCount();
  EXPECT_EQ(Export(uncreatable), kErrFile);
  EXPECT_EQ(tgbgui::test::GuiTracesSince(traces),
            std::vector<std::string>{"300 gui\tGUI::Can't create file to export." + uncreatable});

  // A file that is no XML document, or none at all: the list stays as it was.
  const std::string broken = folder_.File("broken.xml");
  // The quote that opens the Name value is never closed, so the parser fails inside the rule.
  WriteBytes(broken, "<Root><Rules><Rule Name=\"a></Rules></Root>");
  ornwick::test::ClearMessageBoxCalls();
  EXPECT_EQ(Import(broken), static_cast<tERROR>(0x800000D0u));
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
  EXPECT_EQ(Import(broken, "ImportFailed"), static_cast<tERROR>(0x800000D0u));
  EXPECT_EQ(ornwick::test::MessageBoxCalls().size(), 1u);
  traces = QuindleTestHooks()->TraceCount();
  EXPECT_EQ(Import(folder_.File("absent.xml")), kErrFile);
  EXPECT_EQ(tgbgui::test::GuiTracesSince(traces),
            std::vector<std::string>{"300 gui\tGUI::Can't open file to import." + folder_.File("absent.xml")});
  EXPECT_EQ(Names(), std::vector<std::string>{"r"});

  // An empty path does nothing and succeeds.
  EXPECT_EQ(Export(""), quindle::kOk);
  EXPECT_EQ(Import(""), quindle::kOk);
}

TEST_F(IntegrityEditorsTest, AFailingWriteKeepsTheOldFileWhole) {
  ShowRules();
  AddRule(u"new");
  const std::string path = folder_.File("kept.xml");
  WriteBytes(path, "old contents");
  {
    // Makes WriteFile fail for this one export. The failure ends with the block, before the checks
    // below look at the folder.
    pal::test::ScopedFailure failure("WriteFile", 112);  // the disk is full
    EXPECT_EQ(Export(path), kErrFile);
  }
  EXPECT_EQ(FileBytes(path), "old contents");
  // The original must be the sole entry: a temporary file left by the broken-off export would show
  // up here.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{path});
}

TEST_F(IntegrityEditorsTest, MarkupCharactersAndCharactersAboveTheBasicPlaneRoundTrip) {
  ShowRules();
  // The last character lies above U+FFFF and takes two UTF-16 units, D83D and DE00. Export writes
  // them as ED A0 BD and ED B8 80.
  const char16_t name[] = u"a\"<&>\U0001F600";
  AddRule(name);
  const std::string path = folder_.File("chars.xml");
  ASSERT_EQ(Export(path), quindle::kOk);
  // Each UTF-16 unit converted on its own: the surrogates as two three-byte sequences.
  EXPECT_NE(FileBytes(path).find("Name=\"a&quot;&lt;&amp;&gt;\xED\xA0\xBD\xED\xB8\x80\""), std::string::npos);
  ASSERT_EQ(Import(path), quindle::kOk);
  ASSERT_EQ(rules_.Count(), 2u);
  // The reader joins the two three-byte sequences into one surrogate pair again, so the name comes
  // back unit for unit.
  EXPECT_EQ(rules_[1].Name.ToStdString(), name);

  // The standard four-byte form reads the same.
  const std::string standard = folder_.File("standard.xml");
  // The ">" is left bare on purpose: XML allows that in an attribute value, while the export
  // writes it as an entity.
  WriteBytes(standard, "\xEF\xBB\xBF" + RulesDocument("<Rule Name=\"a&quot;&lt;&amp;>\xF0\x9F\x98\x80\"/>"));
  ASSERT_EQ(Import(standard), quindle::kOk);
  ASSERT_EQ(rules_.Count(), 3u);
  EXPECT_EQ(rules_[2].Name.ToStdString(), name);

  // A lone encoded surrogate is no character: it reads as U+FFFD.
  const std::string lone = folder_.File("lone.xml");
  // ED A0 80 would be the unit D800 with no second half after it. The three bytes together give
  // one U+FFFD, not one for each byte.
  WriteBytes(lone, "\xEF\xBB\xBF" + RulesDocument("<Rule Name=\"x\xED\xA0\x80y\"/>"));
  ASSERT_EQ(Import(lone), quindle::kOk);
  ASSERT_EQ(rules_.Count(), 4u);
  EXPECT_EQ(rules_[3].Name.ToStdString(), u"x\uFFFDy");

  // An overlong form spells no character; read as one, the "<" hidden here would open an element.
  const std::string overlong = folder_.File("overlong.xml");
  // C0 BC carries the bits of 3C, the "<", in two bytes instead of one. The whole document is
  // refused.
  WriteBytes(overlong, "\xEF\xBB\xBF" + RulesDocument("<Rule Name=\"a\"/>\xC0\xBCRule Name=\"b\"/>"));
  EXPECT_EQ(Import(overlong), static_cast<tERROR>(0x800000D0u));
  // The first rule of that file was complete, yet it was not added: a document that fails to parse
  // leaves the list untouched.
  EXPECT_EQ(rules_.Count(), 4u);
}

// ---- The rule dialog ----

class RuleDialogTest : public IntegrityEditorsTest {
 protected:
  // The operator over one argument answering the text: its value, and what it stored.
  std::pair<cNodeValue, std::vector<cNodeValue>> RunOn(const char* name, const std::u16string& text) {
    // The node answers the text when the operator reads it and records what the operator stores
    // into it. Once CreateOperator succeeds the node belongs to the operator, so it is destroyed
    // by hand on the failure path alone.
    auto* argument = new TestNode(cNodeValue(text.c_str()));
    cNode* args[1] = {argument};
    cNode* node = manager_.CreateOperator(name, args, nullptr);
    EXPECT_NE(node, nullptr) << name;
    if (node == nullptr) {
      argument->Destroy();
      return {};
    }
    cNodeValue result;
    node->Exec(result, nullptr, true);
    // Copied before node->Destroy(), which takes the argument and its record with it.
    std::vector<cNodeValue> stored = argument->Stored();
    node->Destroy();
    return {result, stored};
  }
  std::string Rewritten(const char* name, const std::u16string& text) {
    const auto stored = RunOn(name, text).second;
    // A rewriting operator stores exactly once. Any other number comes back as a text such as "<0
    // stores>", which matches no normal result and shows the count when a comparison fails.
    if (stored.size() != 1) return "<" + std::to_string(stored.size()) + " stores>";
    std::string out;
    return stored[0].ToString(out);
  }

  IntegrityMonitoringRulesManager manager_;
};

TEST_F(RuleDialogTest, ChecksAnswerOneOrZero) {
  struct Case {
    const char* name;
    std::u16string text;
    std::int64_t answer;
  };
  // Names may be empty and up to 255 characters long. A registry object needs a known root
  // followed by a backslash, in either case, so "HKEY_USERS\\" passes and "HKLM" does not; a tab
  // is refused. A file object can't be a relative path, but may start with a variable. A file mask
  // may have wildcards but no backslash.
  const Case cases[] = {
      {"isValidName", u"", 1},
      {"isValidName", std::u16string(255, u'n'), 1},
      {"isValidName", std::u16string(256, u'n'), 0},
      {"isValidRegistryObject", u"hklm\\x", 1},
      {"isValidRegistryObject", u"HKEY_USERS\\", 1},
      {"isValidRegistryObject", u"HKLM", 0},
      {"isValidRegistryObject", u"HKCU\\x", 0},
      {"isValidRegistryObject", u"HKLM\\a\tb", 0},
      {"isValidFileObject", u"%SystemRoot%\\x", 1},
      {"isValidFileObject", u"x\\y", 0},
      {"isValidFile", u"*.dll", 1},
      {"isValidFile", u"a\\b", 0},
  };
  for (const Case& c : cases) {
    // The length is in the trace because it is what tells the 255 and 256 character names apart.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.text.size()));
    const auto [value, stored] = RunOn(c.name, c.text);
    EXPECT_EQ(value.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(value.ToInt64(), c.answer);
    // A check only answers. It must not write back to the variable it looks at.
    EXPECT_TRUE(stored.empty());
  }
}

TEST_F(RuleDialogTest, NormalizersRewriteTheirVariable) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string result;
  };
  // Doubled backslashes become one, ".." removes the part before it and a closing backslash is
  // added. The short root is spelled out for "hklm", "hku" and "hkcc" in lower case; upper-case
  // "HKLM" and the unknown "hkusers" stay as they are. So "hkcc\\a\\..\\b" gets its long root,
  // loses "a\\.." and ends as "hkey_current_config\\b\\".
  const Case cases[] = {
      {"normalizeKey", u"hklm\\a\\\\b", "hkey_local_machine\\a\\b\\"},
      {"normalizeKey", u"HKLM\\x", "HKLM\\x\\"},
      {"normalizeKey", u"hkusers\\x", "hkusers\\x\\"},
      {"normalizeKey", u"hku", "hkey_users\\"},
      {"normalizeKey", u"hkcc\\a\\..\\b", "hkey_current_config\\b\\"},
      {"normalizePath", u"c:\\a\\..\\b", "c:\\b\\"},
      {"normalizePath", u"%SystemRoot%", "%SystemRoot%\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(Rewritten(c.name, c.text), c.result);
  }
  // An empty text is not turned into a lone backslash; the variable is not stored to at all.
  for (const char* name : {"normalizeKey", "normalizePath"}) EXPECT_EQ(Rewritten(name, u""), "<0 stores>") << name;
}

TEST_F(RuleDialogTest, MakeGuidWritesAFreshGuidTextAndOtherNamesMakeNothing) {
  const std::string first = Rewritten("makeGuid", u"old");
  const std::string second = Rewritten("makeGuid", u"old");
  ASSERT_EQ(first.size(), 36u);
  EXPECT_NE(first, second);
  // The groups are 8, 4, 4, 4 and 12 digits long, which puts the hyphens at 8, 13, 18 and 23. All
  // other places must be digits or upper-case letters A to F.
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(first[i], '-') << i;
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(first[i])) || (first[i] >= 'A' && first[i] <= 'F')) << i;
    }
  }
  cNode* args[1] = {};
  // Names are matched with their case, so "isvalidname" is unknown here, and so is
  // "synchronizeScope", which belongs to the scopes manager. An unknown name gives null, which
  // leaves nothing to destroy.
  for (const char* other : {"isvalidname", "create", "export", "synchronizeScope", ""}) {
    EXPECT_EQ(manager_.CreateOperator(other, args, nullptr), nullptr) << other;
  }
}

// ---- The templates ----

class TemplatesTest : public IntegrityEditorsTest {
 protected:
  void SetUp() override {
    IntegrityEditorsTest::SetUp();
    manager_ = static_cast<IntegrityMonitoringRuleTemplatesManager*>(
        CreateIntegrityMonitoringRuleTemplatesManagerSink(list_, nullptr));
    // Here the list shows the manager's own vector instead of rules_, so tests mark and clear
    // templates through Templates().
    Show(manager_, &manager_->Templates());
  }
  void WriteTemplates(const std::string& rules) {
    WriteBytes(folder_.File("integrity_monitor_rule_templates.xml"), "\xEF\xBB\xBF" + RulesDocument(rules));
  }
  // Answers 1 for success and 0 for failure, unlike Import, whose result is an error code.
  std::int64_t ImportTemplates() { return Run(*manager_, "importTemplates", {}).ToInt64(); }
  // The defaults describe a valid rules vector, so a test can spoil one part of the reference at a
  // time.
  std::int64_t ExportTo(void* vector, tDWORD typeId = kRuleId, tDWORD flags = 0) {
    cNodeValue target;
    target.SetDataRef(cNodeDataRef{vector, typeId, flags});
    return Run(*manager_, "exportSelectedTemplates", {cNodeValue(), target}).ToInt64();
  }
  std::vector<std::string> TemplateNames() const {
    std::vector<std::string> names;
    for (const Rule& rule : manager_->Templates()) names.push_back(Utf8(rule.Name));
    return names;
  }

  IntegrityMonitoringRuleTemplatesManager* manager_ = nullptr;
};

TEST_F(TemplatesTest, TemplatesAreListedUnmarkedInLowerCaseAndAgainOnASecondImport) {
  WriteTemplates(
      "<Rule Name=\"t\" IsEnabled=\"1\" Severity=\"2\"><FileScope><Includes><Item Path=\"C:\\Windows\\..\\Temp\" "
      "FileName=\"*.DLL\"/></Includes></FileScope><RegistryScope><Includes><Item Path=\"HKLM\\Software\\\\Run\" "
      "ValueName=\"Shell\"/></Includes></RegistryScope></Rule>");
  ASSERT_EQ(ImportTemplates(), 1);
  // A second import adds the templates again instead of replacing those already listed.
  ASSERT_EQ(ImportTemplates(), 1);
  EXPECT_EQ(TemplateNames(), (std::vector<std::string>{"t", "t"}));
  const Rule& listed = manager_->Templates()[0];
  // The file says 1, but in this list IsEnabled is the mark that picks a template for export, so
  // everything starts unmarked.
  EXPECT_EQ(listed.IsEnabled, 0u);
  EXPECT_EQ(listed.Severity, 2u);
  // "C:\\Windows\\..\\Temp" loses "Windows\\..", goes to lower case and gets its closing
  // backslash.
  EXPECT_EQ(Utf8(listed.FileScope.Includes[0].Path), "c:\\temp\\");
  EXPECT_EQ(Utf8(listed.FileScope.Includes[0].FileName), "*.dll");
  // The short root is kept as "hklm" here and not spelled out as "hkey_local_machine".
  EXPECT_EQ(Utf8(listed.RegistryScope.Includes[0].Path), "hklm\\software\\run\\");
  EXPECT_EQ(Utf8(listed.RegistryScope.Includes[0].ValueName), "shell");
  EXPECT_NE(Utf8(listed.Id), Utf8(manager_->Templates()[1].Id));
}

TEST_F(TemplatesTest, AnInvalidTemplateStopsTheImportWithItsTraceAndEarlierOnesStay) {
  struct Case {
    std::string bad;
    std::string trace;
  };
  const std::string name256(256, 'n');
  // The traces quote the value after normalizing, not as the file has it: "temp\\x" is reported as
  // "temp\\x\\" and "HKCU\\x" as "hkcu\\x\\".
  const Case cases[] = {
      {"<Rule Name=\"bad\"><FileScope><Excludes><Item Path=\"temp\\x\"/></Excludes></FileScope></Rule>",
       "The folder mask 'temp\\x\\' is not valid"},
      {"<Rule Name=\"bad\"><FileScope><Includes><Item Path=\"c:\\\" FileName=\"a\\b\"/></Includes></FileScope></Rule>",
       "The file mask 'a\\b' is not valid"},
      {"<Rule Name=\"bad\"><FileScope><Includes><Item Path=\"c:\\\" FileName=\"a:b\"/></Includes></FileScope></Rule>",
       "The file mask 'a:b' is not valid"},
      {"<Rule Name=\"bad\"><FileScope><Includes><Item Path=\"c:\\\" FileName=\"**\"/></Includes></FileScope></Rule>",
       "The file mask '**' is not valid"},
      {"<Rule Name=\"bad\"><RegistryScope><Includes><Item Path=\"HKCU\\x\"/></Includes></RegistryScope></Rule>",
       "The registry key mask 'hkcu\\x\\' is not valid"},
      {"<Rule Name=\"" + name256 + "\"/>", "The rule name '" + name256 + "' is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    manager_->Templates().Clear();
    list_->ReloadRows();
    // The bad template stands between two valid ones: "good" must stay listed, and "after" must
    // not be reached.
    WriteTemplates("<Rule Name=\"good\"/>" + c.bad + "<Rule Name=\"after\"/>");
    const std::size_t traces = QuindleTestHooks()->TraceCount();
    EXPECT_EQ(ImportTemplates(), 0);
    EXPECT_EQ(tgbgui::test::GuiTracesSince(traces), std::vector<std::string>{"300 gui\tGUI::" + c.trace});
    EXPECT_EQ(TemplateNames(), std::vector<std::string>{"good"});
  }
}

TEST_F(TemplatesTest, MarkedTemplatesAreCopiedIntoARulesVector) {
  WriteTemplates(
      "<Rule Name=\"a\"/><Rule Name=\"b\" Severity=\"3\"><FileScope><Includes><Item Path=\"C:\\Data\" "
      "FileName=\"*.db\"/></Includes><Excludes><Item Path=\"%Temp%\"/></Excludes></FileScope><RegistryScope>"
      "<Excludes><Item Path=\"HKLM\\Software\\X\" ValueName=\"V\"/></Excludes></RegistryScope></Rule>");
  ASSERT_EQ(ImportTemplates(), 1);
  cVector<Rule> target;
  // A rule already in the target shows that export appends and leaves index 0 alone.
  ASSERT_NE(target.Add(), nullptr);
  target[0].Name = u"existing";

  // No marks: nothing copied, still a success.
  EXPECT_EQ(ExportTo(&target), 1);
  EXPECT_EQ(target.Count(), 1u);

  manager_->Templates()[1].IsEnabled = 1;
  EXPECT_EQ(ExportTo(&target), 1);
  // A repeated export is not merged with the first: one existing rule and two copies of "b" make
  // three.
  EXPECT_EQ(ExportTo(&target), 1);
  ASSERT_EQ(target.Count(), 3u);
  for (tDWORD i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Rule& copy = target[i];
    EXPECT_EQ(Utf8(copy.Name), "b");
    EXPECT_EQ(copy.IsEnabled, 1u);
    EXPECT_EQ(copy.Severity, 3u);
    // Unlike rules imported from a file, copies keep the template's Id, so both copies here share
    // it.
    EXPECT_EQ(Utf8(copy.Id), Utf8(manager_->Templates()[1].Id));
    // Both scopes come along, each list element by element.
    ASSERT_EQ(copy.FileScope.Includes.Count(), 1u);
    EXPECT_EQ(Utf8(copy.FileScope.Includes[0].Path), "c:\\data\\");
    EXPECT_EQ(Utf8(copy.FileScope.Includes[0].FileName), "*.db");
    ASSERT_EQ(copy.FileScope.Excludes.Count(), 1u);
    EXPECT_EQ(Utf8(copy.FileScope.Excludes[0].Path), "%temp%\\");
    EXPECT_EQ(copy.RegistryScope.Includes.Count(), 0u);
    ASSERT_EQ(copy.RegistryScope.Excludes.Count(), 1u);
    EXPECT_EQ(Utf8(copy.RegistryScope.Excludes[0].Path), "hklm\\software\\x\\");
    EXPECT_EQ(Utf8(copy.RegistryScope.Excludes[0].ValueName), "v");
    // The text is a copy with its own buffer, so a later change or release of the template can't
    // reach the rule.
    EXPECT_NE(copy.FileScope.Includes[0].Path.buffer, manager_->Templates()[1].FileScope.Includes[0].Path.buffer);
  }
  // Export leaves the mark set, which is why the second call above copied the template again.
  EXPECT_EQ(manager_->Templates()[1].IsEnabled, 1u);

  // A target that is no rules vector.
  EXPECT_EQ(ExportTo(&target, QuindleFileMonitoringObject::kSerId), 0);
  // The type is right, but the flag says the reference is to a pointer field, so it is refused
  // too.
  EXPECT_EQ(ExportTo(&target, kRuleId, quindle::kFieldPointer), 0);
  EXPECT_EQ(ExportTo(nullptr), 0);
  EXPECT_EQ(Run(*manager_, "exportSelectedTemplates", {cNodeValue(), cNodeValue("text")}).ToInt64(), 0);
  EXPECT_EQ(target.Count(), 3u);
}

TEST_F(TemplatesTest, AMissingOrBrokenFileListsNothing) {
  // The temporary folder has no templates file yet, so this is the missing-file case.
  EXPECT_EQ(ImportTemplates(), 0);
  // Both elements are left open, so the document breaks off before it is complete.
  WriteBytes(folder_.File("integrity_monitor_rule_templates.xml"), "<Root><Rules>");
  EXPECT_EQ(ImportTemplates(), 0);
  EXPECT_TRUE(manager_->Templates().IsEmpty());
}

// ---- The scope dialog ----

class ScopesTest : public IntegrityEditorsTest {
 protected:
  void SetUp() override {
    IntegrityEditorsTest::SetUp();
    ASSERT_EQ(pair_.Create(), quindle::kOk);
    // Drops the calls made while the dialog was set up, so DialogCalls shows what the
    // synchronizing itself did.
    ornwick::test::ClearItemCalls();
  }
  void TearDown() override {
    // Emptied before the base TearDown, which ends by resetting g_QlTypeSizeFunction.
    pair_.Clear();
    IntegrityEditorsTest::TearDown();
  }
  std::int64_t Synchronize(const cNodeValue& argument) {
    auto* node = new TestNode(argument);
    cNode* args[2] = {node};
    // The manager is given the dialog here because the operator below runs without a context: this
    // is the item it marks as changed and updates.
    IntegrityMonitoringScopesManager manager(dialog_);
    cNode* sync = manager.CreateOperator("synchronizeScope", args, nullptr);
    EXPECT_NE(sync, nullptr);
    // No valid answer is -1, so a caller's comparison with 0 or 1 fails as well.
    if (sync == nullptr) return -1;
    cNodeValue result;
    sync->Exec(result, nullptr, true);
    sync->Destroy();
    return result.ToInt64();
  }
  std::int64_t Synchronize() {
    cNodeValue value;
    value.SetObject(pair_.Get());
    return Synchronize(value);
  }
  // Returns nothing because ASSERT_NE leaves the function with a plain return. Being static, it
  // can be called from lambdas that capture nothing.
  static void AddRuleTo(QuindleIntegrityMonitorScope& scope, const char16_t* name) {
    Rule* rule = scope.FileAndRegistryMonitoring.Rules.Add();
    ASSERT_NE(rule, nullptr);
    rule->Name = name;
  }
  // The dialog's calls in order; for each, whether its redrawing was suspended at the time.
  std::vector<std::string> DialogCalls() const {
    std::vector<std::string> calls;
    for (const auto& call : ornwick::test::ItemCalls()) {
      // The log covers all items, so calls on others, such as the list, are left out.
      if (call.item != dialog_) continue;
      calls.push_back(call.op + " " + std::to_string(call.first) + " " + std::to_string(call.second));
    }
    return calls;
  }

  cSerObj<IntegrityMonitorScopePair> pair_;
};

TEST_F(ScopesTest, TheSecondScopeFollowsTheFirstOnlyWhileItHoldsDefaultsAndTheSwitchIsOn) {
  AddRuleTo(pair_->FirstScope, u"first");
  pair_->FirstScope.DeviceMonitoring.Value1 = 3;
  EXPECT_EQ(Synchronize(), 0);  // switched off
  EXPECT_TRUE(pair_->SecondScope.FileAndRegistryMonitoring.Rules.IsEmpty());
  EXPECT_TRUE(DialogCalls().empty());

  pair_->SynchronizeSecond = 1;
  std::vector<tDWORD> suspendedAt;
  // Reads the dialog's redraw state at the moment of each call, which can't be told from the log
  // afterwards. The callback holds a reference to a local vector and is therefore removed right
  // after the run.
  ornwick::test::OnItemCall([&](const ornwick::test::ItemCall& call) {
    if (call.item == dialog_) suspendedAt.push_back(static_cast<tDWORD>(ornwick::test::ShownBy(dialog_).redrawOff));
  });
  EXPECT_EQ(Synchronize(), 1);
  ornwick::test::OnItemCall(nullptr);
  EXPECT_TRUE(IsSerializableEqual(&pair_->FirstScope, &pair_->SecondScope));
  EXPECT_EQ(DialogCalls(), (std::vector<std::string>{"SetDataChanged 1 0", "UpdateView 0 0"}));
  // Marked while the updates were held, reloaded once they went on again.
  EXPECT_EQ(suspendedAt, (std::vector<tDWORD>{1, 0}));

  // Now equal to the first, no longer default: nothing more.
  ornwick::test::ClearItemCalls();
  // The second scope now holds a rule and so is off its defaults, which stops the copy although
  // the switch is still on.
  EXPECT_EQ(Synchronize(), 0);
  EXPECT_TRUE(DialogCalls().empty());
}

TEST_F(ScopesTest, AnyFieldOffItsDefaultKeepsTheSecondScope) {
  pair_->SynchronizeSecond = 1;
  // Gives the first scope a rule, so a copy made by mistake would change the second scope in every
  // case below.
  AddRuleTo(pair_->FirstScope, u"first");
  const std::vector<std::function<void(QuindleIntegrityMonitorScope&)>> changes = {
      [](QuindleIntegrityMonitorScope& scope) { AddRuleTo(scope, u"own"); },
      [](QuindleIntegrityMonitorScope& scope) { scope.DeviceMonitoring.Value2 = 1; },
      [](QuindleIntegrityMonitorScope& scope) { scope.FileAndRegistryMonitoring.Flags = 1; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // Back to the defaults, so that each case tests its one change alone.
    pair_->SecondScope = QuindleIntegrityMonitorScope();
    changes[i](pair_->SecondScope);
    const QuindleIntegrityMonitorScope before = pair_->SecondScope;
    EXPECT_EQ(Synchronize(), 0);
    EXPECT_TRUE(IsSerializableEqual(&before, &pair_->SecondScope));
  }
}

TEST_F(ScopesTest, ADefaultFirstScopeIsCopiedAgainAndOtherArgumentsDoNothing) {
  pair_->SynchronizeSecond = 1;
  // Copying a default scope leaves the second one at its defaults, so the condition holds again
  // and the next call also answers 1.
  EXPECT_EQ(Synchronize(), 1);
  EXPECT_EQ(Synchronize(), 1);

  // A single scope is an object too, but not the pair the operator works on, so it answers 0 just
  // as it does for an empty value or a text.
  cSerObj<QuindleIntegrityMonitorScope> scope;
  ASSERT_EQ(scope.Create(), quindle::kOk);
  cNodeValue other;
  other.SetObject(scope.Get());
  EXPECT_EQ(Synchronize(other), 0);
  EXPECT_EQ(Synchronize(cNodeValue()), 0);
  EXPECT_EQ(Synchronize(cNodeValue("text")), 0);

  IntegrityMonitoringScopesManager manager(dialog_);
  cNode* args[2] = {};
  for (const char* name : {"synchronizescope", "isValidName", "export", ""}) {
    EXPECT_EQ(manager.CreateOperator(name, args, nullptr), nullptr) << name;
  }
}

}  // namespace
}  // namespace product::ui
