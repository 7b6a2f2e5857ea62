/*
 * Moves integrity monitoring rules between the dialogs' lists and an XML rules file, and supplies
 * the script operators that check and rewrite text in the rule and scope dialogs. Export gathers
 * rows from the list, formats them in memory and only then replaces the target file. Import parses
 * a file into plain rules_file::Rule values, turns each into a serializable rule and appends it to
 * the vector bound to the view. Templates share that reading path, but their names and objects are
 * also checked before a rule is inserted. InstallIntegrityMonitoringNodes registers the creators
 * of the file and template nodes, so it must run before those nodes are requested.
 */
#include <settingsdlgs/integrity_monitoring.h>

#include <tgbgui/error_message_box.h>
#include <tgbgui/root_sink.h>

#include <ui_common/list_csv.h>

#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/utf8.h>
#include <gui_runtime/root_trace.h>
#include <pal/com.h>
#include <ui_common/editor_helpers.h>
#include <ui_common/helpers.h>
#include <product/common/gui_records.h>
#include <product/common/settings_helpers.h>
#include <product/common/vector_data.h>

#include <cstring>
#include <string>
#include <vector>

namespace product::ui {
namespace {

constexpr tDWORD kTraceLevelError = 300;
// The leading backslash lets the name be appended directly to the expanded product folder.
constexpr char16_t kTemplatesFile[] = u"\\integrity_monitor_rule_templates.xml";

// Trace formats take narrow %s text, so paths and masks are converted to UTF-8 first. Callers use
// c_str() on the returned temporary, which lives until the trace call ends.
std::string Narrow(std::u16string_view text) {
  std::string out;
  uvo::text::Utf16ToUtf8(text, out);
  return out;
}

// ---- Writing ----

class RulesWriter {
 public:
  // The buffer starts with the UTF-8 byte order mark, which has to stay ahead of the XML
  // declaration.
  RulesWriter() { out_ = "\xEF\xBB\xBF"; }

  // The depth must not be negative: the cast to size_t would turn -1 into an enormous tab count.
  void Line(int tabs, std::u16string_view text) {
    out_.append(static_cast<std::size_t>(tabs), '\t');
    rules_file::AppendUnitsAsUtf8(text, out_);
    out_ += "\r\n";
  }
  // Only the value is escaped; name and close go out as given. The last attribute of an element
  // passes the closing characters in close, so Attribute(3, u"Severity", 2, u">") gives three tabs
  // and Severity="2">.
  void Attribute(int tabs, std::u16string_view name, const cWString& value, std::u16string_view close = u"") {
    std::u16string line(name);
    line += u"=\"";
    line += rules_file::EscapeAttribute(std::u16string_view(value.Text(), value.Length()));
    line += u"\"";
    line += close;
    Line(tabs, line);
  }
  // Decimal digits are ASCII, so widening them one char at a time is a correct conversion to
  // UTF-16.
  void Attribute(int tabs, std::u16string_view name, tDWORD value, std::u16string_view close = u"") {
    std::string digits = std::to_string(value);
    Attribute(tabs, name, cWString(std::u16string(digits.begin(), digits.end()).c_str()), close);
  }

  // Tag(u"</", u"Includes", u">") gives </Includes>.
  static std::u16string Tag(std::u16string_view open, std::u16string_view name, std::u16string_view close) {
    std::u16string tag(open);
    tag += name;
    tag += close;
    return tag;
  }

  // An empty list becomes one self-closed element. Otherwise each "<Item" line is left without its
  // bracket, and writeItem must finish it by ending its last attribute with "/>".
  template <class Object, class WriteItem>
  void List(std::u16string_view name, const cVector<Object>& objects, WriteItem writeItem) {
    if (objects.IsEmpty()) {
      Line(4, Tag(u"<", name, u"/>"));
      return;
    }
    Line(4, Tag(u"<", name, u">"));
    for (const Object& object : objects) {
      Line(5, u"<Item");
      writeItem(object);
    }
    Line(4, Tag(u"</", name, u">"));
  }

  // The "<Rule" tag stays open across the four attributes and is closed by the ">" passed with
  // Severity. An attribute added after Severity would land outside the tag, so new ones belong
  // before it.
  void Rule(const QuindleFileAndRegistryMonitorRule& rule) {
    Line(2, u"<Rule");
    Attribute(3, u"Id", rule.Id);
    Attribute(3, u"Name", rule.Name);
    Attribute(3, u"IsEnabled", rule.IsEnabled);
    Attribute(3, u"Severity", rule.Severity, u">");
    // FileName must stay last, because it carries the "/>" that ends the item List opened. The key
    // lambda below does the same with ValueName.
    const auto file = [this](const QuindleFileMonitoringObject& object) {
      Attribute(6, u"Path", object.Path);
      Attribute(6, u"IsRecursive", object.IsRecursive);
      Attribute(6, u"FileName", object.FileName, u"/>");
    };
    const auto key = [this](const QuindleRegistryMonitoringObject& object) {
      Attribute(6, u"Path", object.Path);
      Attribute(6, u"IsRecursive", object.IsRecursive);
      Attribute(6, u"ValueName", object.ValueName, u"/>");
    };
    Line(3, u"<FileScope>");
    List(u"Includes", rule.FileScope.Includes, file);
    List(u"Excludes", rule.FileScope.Excludes, file);
    Line(3, u"</FileScope>");
    Line(3, u"<RegistryScope>");
    List(u"Includes", rule.RegistryScope.Includes, key);
    List(u"Excludes", rule.RegistryScope.Excludes, key);
    Line(3, u"</RegistryScope>");
    Line(2, u"</Rule>");
  }

  // Gives out a mutable reference so that FormatRulesFile can move the finished text out instead
  // of copying it.
  std::string& Bytes() noexcept { return out_; }

 private:
  std::string out_;
};

// Written beside the target and renamed over it once every byte is out: a failed write leaves
// the old file whole.
tERROR WriteReplacing(const std::u16string& path, const std::string& bytes, bool& created) {
  created = false;
  try {
    uvo::file::ReplacementFile file(uvo::types::u16string_t(path.data(), path.size()));
    // Reached only if the constructor did not throw. Export reads a false value as "the file could
    // not be created" and traces it; a later write or commit failure leaves this true.
    created = true;
    std::uint32_t written = 0;
    // The count is narrowed to 32 bits, but written is compared with the full size, so output of 4
    // GB or more ends as an error instead of a cut file. Commit comes last, after the short-write
    // test has passed.
    if (file.File().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written) < 0 ||
        written != bytes.size() || file.Commit() < 0) {
      return quindle::kErrNotAvailable;
    }
    return quindle::kOk;
  } catch (...) {
    return quindle::kErrNotAvailable;
  }
}

// ---- Reading ----

tERROR ReadRulesFile(const std::u16string& path, std::vector<rules_file::Rule>& rules) {
  std::string bytes;
  // Only a failed read is traced and mapped to kErrNotAvailable here; whatever code ReadRules
  // returns goes back to the caller unchanged.
  if (ReadFileBytes(cWString(path.c_str()), bytes) < 0) {
    RootTrace(nullptr, kTraceLevelError, "gui\tGUI::Can't open file to import.%s", Narrow(path).c_str());
    return quindle::kErrNotAvailable;
  }
  return rules_file::ReadRules(bytes, rules);
}

// The element is appended first and filled in place afterwards, so a later failure leaves a partly
// filled element behind. The import loops cope by building into a local rule and dropping it on
// error.
template <class Object>
tERROR AddObject(cVector<Object>& objects, Object*& added) {
  added = objects.Add();
  return added != nullptr ? quindle::kOk : quindle::kErrNotAvailable;
}

// The length is passed in bytes, not in UTF-16 units: a three-unit text gives 6.
tERROR Assign(cWString& target, const std::u16string& text) {
  return target.Assign(text.c_str(), quindle::kCodePageUtf16, static_cast<tDWORD>(text.size() * sizeof(char16_t)));
}

// The list's vector, when it holds rules.
bool RulesVector(const cVectorData& binding, cVectorData& rows) {
  rows = binding;
  return rows.vector != nullptr && rows.typeId == QuindleFileAndRegistryMonitorRule::kSerId;
}

// Yields null both for a null item and for an item that is not a list, so callers need just one
// test.
CListItem* AsList(CItemBase* item) { return dynamic_cast<CListItem*>(item); }

void Reload(CItemBase* item) {
  if (CListItem* const list = AsList(item)) list->ReloadRows();
}

// ---- Template checks ----

tERROR LowerCase(cWString& text) {
  // Any non-negative result is folded into kOk, so callers see either a failure or plain success.
  const tERROR result = text.TransformCase();
  return result < 0 ? result : quindle::kOk;
}

// Changes the object as well as checking it. Case and folder form are settled before the path is
// validated, so the text that passes the test is exactly the text that is kept.
tERROR CheckFileObject(QuindleFileMonitoringObject& object) {
  if (const tERROR result = LowerCase(object.Path); result < 0) return result;
  if (const tERROR result = LowerCase(object.FileName); result < 0) return result;
  if (Assign(object.Path, NormalizeFolderPath(object.Path.ToStdString())) < 0) return quindle::kErrNotAvailable;
  if (!IsValidPathWithEnvironmentVariables(object.Path.ToStdString())) {
    RootTrace(nullptr, kTraceLevelError, "gui\tGUI::The folder mask '%s' is not valid",
              Narrow(object.Path.ToStdString()).c_str());
    return kErrInvalidRule;
  }
  if (!IsValidFileName(object.FileName.ToStdString())) {
    RootTrace(nullptr, kTraceLevelError, "gui\tGUI::The file mask '%s' is not valid",
              Narrow(object.FileName.ToStdString()).c_str());
    return kErrInvalidRule;
  }
  return quindle::kOk;
}

// Follows the order of CheckFileObject: transform case, normalize the key path, then validate the
// result. The value name is only case-transformed; the validity test covers the key path.
tERROR CheckRegistryObject(QuindleRegistryMonitoringObject& object) {
  if (const tERROR result = LowerCase(object.Path); result < 0) return result;
  if (const tERROR result = LowerCase(object.ValueName); result < 0) return result;
  if (Assign(object.Path, NormalizeRegistryKeyPath(object.Path.ToStdString())) < 0) return quindle::kErrNotAvailable;
  if (!IsValidRegistryKeyPath(object.Path.ToStdString())) {
    RootTrace(nullptr, kTraceLevelError, "gui\tGUI::The registry key mask '%s' is not valid",
              Narrow(object.Path.ToStdString()).c_str());
    return kErrInvalidRule;
  }
  return quindle::kOk;
}

// The objects of one list, each checked before it is kept.
template <class Source, class Object, class Fill, class Check>
tERROR AddObjects(const std::vector<Source>& sources, cVector<Object>& objects, Fill fill, Check check) {
  // Stops at the first failure and returns its code, leaving the earlier objects in the list.
  for (const Source& source : sources) {
    Object* object = nullptr;
    if (const tERROR result = AddObject(objects, object); result < 0) return result;
    if (const tERROR result = fill(source, *object); result < 0) return result;
    // BuildRule passes null checks, which makes this a plain copy of the source objects.
    if (check != nullptr) {
      if (const tERROR result = check(*object); result < 0) return result;
    }
  }
  return quindle::kOk;
}

tERROR FillFileObject(const rules_file::FileObject& source, QuindleFileMonitoringObject& object) {
  object.IsRecursive = source.isRecursive;
  if (Assign(object.Path, source.path) < 0 || Assign(object.FileName, source.fileName) < 0)
    return quindle::kErrNotAvailable;
  return quindle::kOk;
}

tERROR FillRegistryObject(const rules_file::RegistryObject& source, QuindleRegistryMonitoringObject& object) {
  object.IsRecursive = source.isRecursive;
  if (Assign(object.Path, source.path) < 0 || Assign(object.ValueName, source.valueName) < 0)
    return quindle::kErrNotAvailable;
  return quindle::kOk;
}

using FileCheck = tERROR (*)(QuindleFileMonitoringObject&);
using RegistryCheck = tERROR (*)(QuindleRegistryMonitoringObject&);

// The rule's fields and objects; with checks, each object checked as it comes.
tERROR FillRule(const rules_file::Rule& source, QuindleFileAndRegistryMonitorRule& rule, FileCheck fileCheck,
                RegistryCheck registryCheck) {
  // The id is generated here and not taken from the source, so importing one file twice gives
  // rules with different ids.
  if (Assign(rule.Id, MakeRuleGuidText()) < 0 || Assign(rule.Name, source.name) < 0) return quindle::kErrNotAvailable;
  rule.IsEnabled = source.isEnabled;
  rule.Severity = source.severity;
  // A non-null fileCheck also serves as the sign that the rule is to be checked at all, so the
  // name limit applies to templates but not to BuildRule. A name of exactly kMaxRuleNameLength
  // units passes.
  if (fileCheck != nullptr && source.name.size() > kMaxRuleNameLength) {
    RootTrace(nullptr, kTraceLevelError, "gui\tGUI::The rule name '%s' is not valid", Narrow(source.name).c_str());
    return kErrInvalidRule;
  }
  const rules_file::Scope<rules_file::FileObject>& files = source.fileScope;
  const rules_file::Scope<rules_file::RegistryObject>& keys = source.registryScope;
  // Result is carried through the four lists: once one fails, the rest are skipped and the first
  // error is returned.
  tERROR result = AddObjects(files.includes, rule.FileScope.Includes, &FillFileObject, fileCheck);
  if (result >= 0) result = AddObjects(files.excludes, rule.FileScope.Excludes, &FillFileObject, fileCheck);
  if (result >= 0) result = AddObjects(keys.includes, rule.RegistryScope.Includes, &FillRegistryObject, registryCheck);
  if (result >= 0) result = AddObjects(keys.excludes, rule.RegistryScope.Excludes, &FillRegistryObject, registryCheck);
  return result;
}

// ---- Node creators ----

cNode* MakeFileNode(cNode** args, tDWORD exporting, CItemBase* item, IntegrityMonitoringRulesView& view) {
  return new IntegrityMonitoringRulesView::cNodeImportExport(args, exporting != 0, item, view);
}

cNode* MakeTemplateNode(cNode** args, tDWORD mode, CItemBase* item, IntegrityMonitoringRuleTemplatesManager& manager) {
  return new IntegrityMonitoringRuleTemplatesManager::cNodeTemplateImport(args, mode != 0, item, manager);
}

}  // namespace

// Each of the count pointers is dereferenced without a test, so the caller must filter out nulls,
// as Export does. A count of zero still gives a complete document with an empty Rules element.
std::string FormatRulesFile(const QuindleFileAndRegistryMonitorRule* const* rules, std::size_t count) {
  RulesWriter writer;
  writer.Line(0, u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  writer.Line(0, u"<Root>");
  writer.Line(1, u"<Rules>");
  for (std::size_t i = 0; i < count; ++i) writer.Rule(*rules[i]);
  writer.Line(1, u"</Rules>");
  writer.Line(0, u"</Root>");
  // Bytes returns an lvalue reference, so without std::move the whole text would be copied on
  // return.
  return std::move(writer.Bytes());
}

// Takes the source as it is: with both checks null, no case change, path normalization, mask
// validation or name limit is applied.
tERROR BuildRule(const rules_file::Rule& source, QuindleFileAndRegistryMonitorRule& rule) {
  return FillRule(source, rule, nullptr, nullptr);
}

// Expands a hive abbreviation at the start and then normalizes the path, so "hklm\software"
// becomes "hkey_local_machine\software" before normalization. The match is case-sensitive, which
// means "HKLM\software" is not expanded by this table.
std::u16string NormalizeRuleKey(std::u16string_view key) {
  static constexpr std::u16string_view kHives[][2] = {
      {u"hkcc", u"hkey_current_config"},
      {u"hkcr", u"hkey_classes_root"},
      {u"hklm", u"hkey_local_machine"},
      {u"hku", u"hkey_users"},
  };
  std::u16string text(key);
  for (const auto& [abbreviation, name] : kHives) {
    // Only a whole first part: "hkusers" is no abbreviation.
    if (text.starts_with(abbreviation) && (text.size() == abbreviation.size() || text[abbreviation.size()] == u'\\')) {
      // The loop must end after a replacement, because text no longer starts with what the user
      // typed.
      text.replace(0, abbreviation.size(), name);
      break;
    }
  }
  return NormalizeRegistryKeyPath(text);
}

std::u16string MakeRuleGuidText() {
  GUID guid{};
  CoCreateGuid(&guid);
  std::uint8_t bytes[16];
  static_assert(sizeof(guid) == sizeof(bytes));
  // Copies the GUID in its memory layout, where the first three fields are in machine byte order;
  // FormatGuidText receives the bytes in that order.
  std::memcpy(bytes, &guid, sizeof(bytes));
  return FormatGuidText(bytes);
}

void InstallIntegrityMonitoringNodes() noexcept {
  IntegrityMonitoringRulesView::SetFileNodeCreator(&MakeFileNode);
  IntegrityMonitoringRuleTemplatesManager::SetTemplateNodeCreator(&MakeTemplateNode);
}

// ---- The rule dialog ----

namespace {

// A check of the argument's text.
template <bool (*Check)(std::u16string_view)>
class TextCheckNode : public cNodeArgs<1> {
 public:
  using cNodeArgs<1>::cNodeArgs;
  // With no argument the result is left untouched. The execute flag is ignored because a check has
  // no side effects and can run in any evaluation.
  bool Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) override {
    if (Argument(0) == nullptr) return true;
    result.SetUInt32(Check(EvalArgWideText(Argument(0), context)) ? 1 : 0);
    return true;
  }
};

// Only the length is limited, so an empty name passes.
bool IsValidRuleName(std::u16string_view text) noexcept { return text.size() <= kMaxRuleNameLength; }
// These wrappers give the checks the exact signature that the TextCheckNode template parameter
// needs.
bool IsValidFolderMask(std::u16string_view text) noexcept { return IsValidPathWithEnvironmentVariables(text); }
bool IsValidFileMask(std::u16string_view text) noexcept { return IsValidFileName(text); }
bool IsValidKeyMask(std::u16string_view text) noexcept { return IsValidRegistryKeyPath(text); }

// The argument variable given a new text: from its own (skipped when empty), or a fresh one.
template <std::u16string (*Make)(std::u16string_view), bool kReadsArgument>
class RewriteNode : public cNodeArgs<1> {
 public:
  using cNodeArgs<1>::cNodeArgs;
  bool Exec(cNodeValue& /*result*/, cNodeContext* context, bool /*execute*/) override {
    cNode* const argument = Argument(0);
    if (argument == nullptr) return true;
    std::u16string text;
    // When kReadsArgument is false the current text is neither read nor tested for emptiness, so
    // makeGuid replaces whatever the variable holds.
    if (kReadsArgument) {
      text = EvalArgWideText(argument, context);
      if (text.empty()) return true;
    }
    const std::u16string rewritten = Make(text);
    cNodeValue value;
    value.SetWString(rewritten.c_str(), static_cast<std::int32_t>(rewritten.size()));
    // The rewritten text is handed back through the argument node's own Exec with the execute flag
    // off, so the argument must be a node that accepts a value this way, such as a variable.
    argument->Exec(value, context, false);
    return true;
  }
};

std::u16string NormalizedFolder(std::u16string_view text) { return NormalizeFolderPath(text); }
// The parameter is unused and exists only to match the signature RewriteNode expects of Make.
std::u16string NewGuidText(std::u16string_view) { return MakeRuleGuidText(); }

}  // namespace

class IntegrityMonitoringRulesManager::NodeIsValidName : public TextCheckNode<&IsValidRuleName> {
  using TextCheckNode::TextCheckNode;
};
// Despite its name this tests the folder part of a file object; NodeIsValidFile tests the file
// name part.
class IntegrityMonitoringRulesManager::NodeIsValidFileObject : public TextCheckNode<&IsValidFolderMask> {
  using TextCheckNode::TextCheckNode;
};
class IntegrityMonitoringRulesManager::NodeIsValidFile : public TextCheckNode<&IsValidFileMask> {
  using TextCheckNode::TextCheckNode;
};
class IntegrityMonitoringRulesManager::NodeIsValidRegistryObject : public TextCheckNode<&IsValidKeyMask> {
  using TextCheckNode::TextCheckNode;
};
class IntegrityMonitoringRulesManager::NormalizePath : public RewriteNode<&NormalizedFolder, true> {
  using RewriteNode::RewriteNode;
};
// Uses NormalizeRuleKey, so a typed hive abbreviation is expanded as well as the path being
// normalized.
class IntegrityMonitoringRulesManager::NormalizeKey : public RewriteNode<&NormalizeRuleKey, true> {
  using RewriteNode::RewriteNode;
};
class IntegrityMonitoringRulesManager::MakeGuid : public RewriteNode<&NewGuidText, false> {
  using RewriteNode::RewriteNode;
};

// Names are matched exactly, including case, and an unknown or null name gives null. A new
// operator needs both a node class above and a line here.
cNode* IntegrityMonitoringRulesManager::CreateOperator(const char* name, cNode** args, void* /*allocator*/) {
  if (name == nullptr) return nullptr;
  const std::string_view wanted(name);
  if (wanted == "isValidName") return new NodeIsValidName(args);
  if (wanted == "isValidFileObject") return new NodeIsValidFileObject(args);
  if (wanted == "isValidFile") return new NodeIsValidFile(args);
  if (wanted == "isValidRegistryObject") return new NodeIsValidRegistryObject(args);
  if (wanted == "normalizePath") return new NormalizePath(args);
  if (wanted == "normalizeKey") return new NormalizeKey(args);
  if (wanted == "makeGuid") return new MakeGuid(args);
  return nullptr;
}

CItemSink* CreateIntegrityMonitoringRulesManagerSink(CItemBase* /*item*/, void* /*context*/) {
  return new IntegrityMonitoringRulesManager();
}

// ---- The scope dialog ----

cNode* IntegrityMonitoringScopesManager::CreateOperator(const char* name, cNode** args, void* /*allocator*/) {
  if (name == nullptr || std::strcmp(name, "synchronizeScope") != 0) return nullptr;
  // The dialog may be null; the node tests it before refreshing the view.
  return new NodeSynchronizeScope(args, m_pDialog);
}

// Copies the first scope into the second when the pair asks for it and the second is still
// untouched. The result is set to 0 up front, so every early return reports that nothing was
// copied; 1 is set only after a copy.
bool IntegrityMonitoringScopesManager::NodeSynchronizeScope::Exec(cNodeValue& result, cNodeContext* context,
                                                                  bool /*execute*/) {
  result.SetUInt32(0);
  if (Argument(0) == nullptr) return true;
  cNodeValue value;
  cSerializable* const object = EvalArg(Argument(0), context, value).GetObject(IntegrityMonitorScopePair::kSerId);
  // The type id is compared before the static_cast below, which does no checking of its own.
  if (object == nullptr || object->GetSerId() != IntegrityMonitorScopePair::kSerId) return true;
  auto& pair = *static_cast<IntegrityMonitorScopePair*>(object);
  if (pair.SynchronizeSecond == 0) return true;
  {
    // A second scope that differs in any way from a default-constructed one counts as edited and
    // is never overwritten.
    const QuindleIntegrityMonitorScope defaults;
    if (!IsSerializableEqual(&defaults, &pair.SecondScope)) return true;
  }
  try {
    pair.SecondScope = pair.FirstScope;
  } catch (...) {
    // A copy the heap refused leaves the second scope as it was.
    return true;
  }
  if (m_pDialog != nullptr) {
    // Redraw is switched off while the change is announced and back on before UpdateView, so the
    // dialog repaints with the new data in place.
    m_pDialog->SetRedraw(false);
    m_pDialog->SetDataChanged(1, 0);
    m_pDialog->SetRedraw(true);
    m_pDialog->UpdateView(0);
  }
  result.SetUInt32(1);
  return true;
}

CItemSink* CreateIntegrityMonitoringScopesManagerSink(CItemBase* item, void* /*context*/) {
  return new IntegrityMonitoringScopesManager(item);
}

}  // namespace product::ui

using namespace product::ui;

// ---- The rules file operators ----

bool IntegrityMonitoringRulesView::cNodeImportExport::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  // Without the execute flag the node only clears its result; no file is read or written.
  if (!execute) {
    result.Clear();
    return true;
  }
  const tERROR code = m_bExport ? Export(context) : Import(context);
  // The cast through tDWORD prevents sign extension: an error code of -1 reaches the script as
  // 4294967295, not as -1.
  result.SetInt64(static_cast<std::int64_t>(static_cast<tDWORD>(code)));
  return true;
}

// Does nothing for a success code, so callers may pass any result. The message text is evaluated
// only when a box will be shown; it is argument 3 for export and argument 2 for import.
void IntegrityMonitoringRulesView::cNodeImportExport::ShowError(cNodeContext* context, std::size_t textArgument,
                                                                tERROR code) {
  if (code >= 0 || Argument(textArgument) == nullptr) return;
  const std::string text = EvalArgText(Argument(textArgument), context);
  cGuiErrorInfo info(code);
  ShowErrorMessageBox(m_pItem, info, text.c_str(), 0);
}

tERROR IntegrityMonitoringRulesView::cNodeImportExport::Export(cNodeContext* context) {
  CListItem* const list = AsList(m_pItem);
  CListSelection* const selection = list != nullptr ? list->GetSelection() : nullptr;
  bool selectedOnly = false;
  // The "selected only" flag in argument 2 is evaluated only when something is selected. With an
  // empty selection the whole list is exported, whatever the flag says.
  if (selection != nullptr && selection->GetCount() != 0) {
    cNodeValue flag;
    selectedOnly = IsFlagValue(EvalArg(Argument(2), context, flag));
  }
  const std::u16string path = EvalArgWideText(Argument(1), context);
  // An empty path ends quietly with success: no file is written and no error box appears.
  if (path.empty()) return quindle::kOk;

  CRowNode* const node = list != nullptr ? list->GetRootRowNode() : nullptr;
  const auto fetch = [list](const CListRow& row) -> const QuindleFileAndRegistryMonitorRule* {
    // Row data is untyped, so the serialization id is compared before the cast; a row of another
    // type gives null.
    auto* const element = static_cast<cSerializable*>(list->GetRowData(&row));
    if (element == nullptr || element->GetSerId() != QuindleFileAndRegistryMonitorRule::kSerId) return nullptr;
    return static_cast<const QuindleFileAndRegistryMonitorRule*>(element);
  };
  // Row numbers start at 1, so this probes the first row. The test order matters: node is null
  // when there is no list, which keeps fetch from being called with a null list.
  if (node == nullptr || node->GetVirtualRowCount() == 0 || fetch(CListRow{node, 1}) == nullptr) {
    ShowError(context, 3, quindle::kErrInvalidArgument);
    return quindle::kErrInvalidArgument;
  }

  std::vector<CListRow> rows;
  // selectedOnly can be true only if selection was found non-null above, so it needs no second
  // test here.
  if (selectedOnly) {
    CListRow row;
    while (selection->GetNext(&row) != 0xFFFFFFFFu) rows.push_back(row);
  } else {
    for (tDWORD n = 1; n <= node->GetVirtualRowCount(); ++n) rows.push_back(CListRow{node, n});
  }
  // Holds pointers to the list's own rows, so the list must not change until the text is
  // formatted.
  std::vector<const QuindleFileAndRegistryMonitorRule*> rules;
  tERROR result = quindle::kOk;
  // One row that is not a rule cancels the whole export, and it does so before the target file is
  // touched.
  for (const CListRow& row : rows) {
    const QuindleFileAndRegistryMonitorRule* const rule = fetch(row);
    if (rule == nullptr) {
      result = quindle::kErrInvalidArgument;
      break;
    }
    rules.push_back(rule);
  }
  if (result >= 0) {
    bool created = false;
    result = WriteReplacing(path, FormatRulesFile(rules.data(), rules.size()), created);
    if (!created) RootTrace(nullptr, kTraceLevelError, "gui\tGUI::Can't create file to export.%s", Narrow(path).c_str());
  }
  ShowError(context, 3, result);
  return result;
}

tERROR IntegrityMonitoringRulesView::cNodeImportExport::Import(cNodeContext* context) {
  const std::u16string path = EvalArgWideText(Argument(1), context);
  tERROR result = quindle::kOk;
  // An empty path skips the reading but still counts as success, so the list is reloaded.
  if (!path.empty()) {
    std::vector<rules_file::Rule> rules;
    result = ReadRulesFile(path, rules);
    cVectorData rows;
    if (result >= 0 && !RulesVector(m_view.Binding(), rows)) result = quindle::kErrNotAvailable;
    // Each rule is added at the current end, so existing rows stay first and the file's order is
    // kept. The result test in the loop condition stops at the first failure.
    for (std::size_t i = 0; result >= 0 && i < rules.size(); ++i) {
      QuindleFileAndRegistryMonitorRule rule;
      result = BuildRule(rules[i], rule);
      if (result >= 0 && rows.Insert(rows.Count(), &rule) < 0) result = quindle::kErrNotAvailable;
      // Failures while building or inserting are reduced to a single code, whereas an error from
      // reading the file keeps its own.
      if (result < 0) result = quindle::kErrNotAvailable;
    }
  }
  if (result >= 0) {
    Reload(m_pItem);
  } else {
    ShowError(context, 2, result);
  }
  return result;
}

// ---- The templates ----

bool IntegrityMonitoringRuleTemplatesManager::cNodeTemplateImport::Exec(cNodeValue& result, cNodeContext* context,
                                                                        bool execute) {
  if (!execute) {
    result.Clear();
    return true;
  }
  const tERROR code = m_bExport ? ExportSelected(context) : ImportTemplates();
  // The script gets a flag here, 1 for success and 0 for failure, unlike the rules file operator,
  // which returns the code itself.
  result.SetUInt32(code == 0 ? 1 : 0);
  return true;
}

tERROR IntegrityMonitoringRuleTemplatesManager::cNodeTemplateImport::ImportTemplates() {
  cWString folder;
  CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
  // The product folder macro is expanded through the sink of the root item, so the node has to
  // belong to an item that leads to that root.
  if (auto* const sink = root != nullptr ? dynamic_cast<CRootSink*>(root->m_pSink) : nullptr) {
    tgbgui::ExpandRootMacro(*sink, folder, "%ProductRoot%");
  }
  const std::u16string path = folder.ToStdString() + kTemplatesFile;
  std::vector<rules_file::Rule> templates;
  tERROR result = ReadRulesFile(path, templates);
  cVectorData rows;
  if (result >= 0 && !RulesVector(m_manager.Binding(), rows)) result = quindle::kErrNotAvailable;
  for (std::size_t i = 0; result >= 0 && i < templates.size(); ++i) {
    QuindleFileAndRegistryMonitorRule rule;
    // With both checks passed, one invalid name or mask ends the import, and that template is not
    // inserted.
    result = FillRule(templates[i], rule, &CheckFileObject, &CheckRegistryObject);
    // Listed unmarked: the mark is the user's choice.
    rule.IsEnabled = 0;
    if (result >= 0 && rows.Insert(rows.Count(), &rule) < 0) result = quindle::kErrNotAvailable;
  }
  if (result >= 0) Reload(m_pItem);
  return result;
}

tERROR IntegrityMonitoringRuleTemplatesManager::cNodeTemplateImport::ExportSelected(cNodeContext* context) {
  // Must outlive reference, since the data reference may point into this value.
  cNodeValue target;
  const cNodeDataRef* const reference = EvalArg(Argument(1), context, target).GetDataRef();
  // A vector of pointers holds no rules to copy into.
  if (reference == nullptr || reference->data == nullptr ||
      reference->typeId != QuindleFileAndRegistryMonitorRule::kSerId ||
      (reference->flags & quindle::kFieldPointer) != 0) {
    return quindle::kErrNotAvailable;
  }
  cVectorData rules;
  // Wraps the caller's raw vector with its element type and flags, so that Insert below can create
  // rule elements in it.
  InitTypedDataRef(rules, reference->data, reference->typeId, reference->flags);
  for (const QuindleFileAndRegistryMonitorRule& rule : m_manager.Templates()) {
    // IsEnabled serves as the tick mark of the template list here: ImportTemplates clears it, so a
    // nonzero value was set after loading.
    if (rule.IsEnabled == 0) continue;
    // A template the vector cannot take is skipped, and so is a copy the heap cut short.
    auto* const copy = static_cast<QuindleFileAndRegistryMonitorRule*>(rules.Insert(rules.Count()));
    if (copy == nullptr) continue;
    // The copy was inserted at the end, so removing the last element drops exactly that one. With
    // three rules already present, the failed copy is at index 3 and Count() - 1 is 3.
    if (QuindleFileAndRegistryMonitorRule::CopyScopes(*copy, rule) < 0) rules.RemoveRange(rules.Count() - 1, 1);
  }
  // Reached even when templates were skipped or none was marked, so the script then still sees
  // success.
  return quindle::kOk;
}
