// Rules files from anywhere: the reader answers every input without a fault, and the rules it
// finds, written back as the export writes them, read back the same.
#include <settingsdlgs/rules_file.h>

#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace product::ui::rules_file;
using uvo::test::Require;

// The export stores texts up to their first zero.
std::u16string Stored(const std::u16string& text) { return text.substr(0, text.find(u'\0')); }

// The value is cut at its first zero before it is escaped, so what gets written is exactly what
// SameObjects and the name check later expect. The trailing space keeps this attribute apart from
// the next one.
void Attribute(std::string& out, const char* name, const std::u16string& value) {
  out += name;
  out += "=\"";
  AppendUnitsAsUtf8(EscapeAttribute(Stored(value)), out);
  out += "\" ";
}

// Decimal digits hold no markup, so nothing here needs escaping.
void Number(std::string& out, const char* name, std::uint32_t value) {
  out += std::string(name) + "=\"" + std::to_string(value) + "\" ";
}

// Writes file and registry objects with one body. They differ in a single member, so lastName has
// to match Object: "FileName" where there is a fileName, "ValueName" otherwise.
template <class Object>
void Items(std::string& out, const char* list, const std::vector<Object>& objects, const char* lastName) {
  out += std::string("<") + list + ">";
  for (const Object& object : objects) {
    out += "<Item ";
    Attribute(out, "Path", object.path);
    Number(out, "IsRecursive", object.isRecursive);
    if constexpr (requires { object.fileName; }) {
      Attribute(out, lastName, object.fileName);
    } else {
      Attribute(out, lastName, object.valueName);
    }
    out += "/>";
  }
  out += std::string("</") + list + ">";
}

std::string Write(const std::vector<Rule>& rules) {
  std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><Rules>";
  for (const Rule& rule : rules) {
    out += "<Rule ";
    Attribute(out, "Name", rule.name);
    Number(out, "IsEnabled", rule.isEnabled);
    Number(out, "Severity", rule.severity);
    out += "><FileScope>";
    Items(out, "Includes", rule.fileScope.includes, "FileName");
    Items(out, "Excludes", rule.fileScope.excludes, "FileName");
    out += "</FileScope><RegistryScope>";
    Items(out, "Includes", rule.registryScope.includes, "ValueName");
    Items(out, "Excludes", rule.registryScope.excludes, "ValueName");
    out += "</RegistryScope></Rule>";
  }
  return out + "</Rules></Root>";
}

// The order of the arguments matters: a is the first reading and may hold zeros inside its texts,
// b is the reading of what Write made of it. Hence Stored is applied to a alone.
template <class Object>
bool SameObjects(const std::vector<Object>& a, const std::vector<Object>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Stored(a[i].path) != b[i].path || a[i].isRecursive != b[i].isRecursive) return false;
    if constexpr (requires { a[i].fileName; }) {
      if (Stored(a[i].fileName) != b[i].fileName) return false;
    } else {
      if (Stored(a[i].valueName) != b[i].valueName) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<Rule> rules;
  const std::int32_t result = ReadRules(bytes, rules);
  // Arbitrary bytes may give one of two results: success or the invalid-rule error.
  Require(result == kOk || result == quindle::kErrInvalidRule);
  if (result != kOk) {
    // A failed read must not hand out the rules it had found before the error.
    Require(rules.empty());
    return 0;
  }
  std::vector<Rule> again;
  // Accepted input must stay accepted once rewritten, even with no rules, when Write gives an
  // empty Rules element.
  Require(ReadRules(Write(rules), again) == kOk);
  // The counts are compared first because the loop indexes again by positions in rules.
  Require(again.size() == rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    Require(Stored(rules[i].name) == again[i].name);
    Require(rules[i].isEnabled == again[i].isEnabled && rules[i].severity == again[i].severity);
    Require(SameObjects(rules[i].fileScope.includes, again[i].fileScope.includes));
    Require(SameObjects(rules[i].fileScope.excludes, again[i].fileScope.excludes));
    Require(SameObjects(rules[i].registryScope.includes, again[i].registryScope.includes));
    Require(SameObjects(rules[i].registryScope.excludes, again[i].registryScope.excludes));
  }
  return 0;
}
