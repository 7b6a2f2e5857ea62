#include "environment.h"

#include "config.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/system/base/environment.h>
#include <component/uvo/system/base/file_name.h>
#include <component/uvo/system/base/windows_string.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/trace/trace_stream.h>

#include <pal/windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace ostinel {
namespace {

using manifest::Text;

// Replacements allowed in one expansion: a variable that refers to itself, directly or through
// others, would otherwise be expanded without end.
constexpr int kMaxReplacements = 1000;

Text WrapName(const Text& name) {
  Text wrapped(name);
  if (wrapped.empty() || wrapped[0] != u'%') wrapped.insert(0, u"%");
  // "%" alone begins and ends with one.
  if (wrapped[wrapped.size() - 1] != u'%') wrapped += u'%';
  return wrapped;
}

// "%", one or more characters other than "%", "%".
bool IsKeyForm(std::string_view name) noexcept {
  return name.size() >= 3 && name.front() == '%' && name.back() == '%' &&
         name.find('%', 1) == name.size() - 1;
}

}  // namespace

Environment::Environment(uvo::ITracer* tracer, const Config& config) : uvo::TracerProvider(tracer) {
  const Text manifestPath = uvo::text::MultiByteToWide(config.manifest);
  Add(builtInVariables_, u"%ManifestPath%", manifestPath);
  Text root = ProductRootOf(manifestPath);
  if (root.empty()) {
    // A failure leaves the root empty, which the next step refuses.
    (void)uvo::QueryWindowsString(root,
                                  [](DWORD size, char16_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
  }
  Add(builtInVariables_, u"%ProductRoot%", root);
}

Text Environment::ProductRootOf(const Text& manifestPath) {
  const char16_t* first = manifestPath.data();
  const char16_t* nameStart = uvo::filesystem::FindFileNameStart(first, first + manifestPath.size());
  Text root(first, static_cast<Text::size_type>(nameStart - first));
  const auto size = root.size();
  if (size >= 2 && (root[size - 1] == u'\\' || root[size - 1] == u'/') && root[size - 2] != u':') root.resize(size - 1);
  return root;
}

void Environment::AddVariable(const Text& name, const Text& value) {
  Add(manifestVariables_, name, value);
}

void Environment::Add(Variables& variables, const Text& name, const Text& value) {
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Setting environment variable " << name << " => " << value);
  const Text wrapped = WrapName(name);
  const std::string narrowName = utils::ToNarrow(wrapped.view());
  if (!IsKeyForm(narrowName))
    throw std::invalid_argument("Wrong environment key format " + narrowName);
  if (value.empty()) throw std::invalid_argument("Empty environment value for key " + narrowName);
  if (!variables.emplace(wrapped, value).second) throw std::logic_error("Duplicate environment");
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Environment variable is set: " << wrapped << " => " << value);
}

void Environment::Expand(Text& text) {
  const Text input(text);
  int replacements = 0;
  for (auto open = text.find(u'%'); open != Text::npos; open = text.find(u'%')) {
    const auto close = text.find(u'%', open + 1);
    if (close == Text::npos)
      throw std::invalid_argument("Unterminated environment variable in: " + utils::ToNarrow(input.view()));
    if (++replacements > kMaxReplacements)
      throw std::logic_error("Environment variables refer to each other without end in: " +
                             utils::ToNarrow(input.view()));
    const Text token(text.data() + open, close + 1 - open);
    const Text value = Lookup(token);
    text.replace(open, close + 1 - open, value.view());
  }
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Expanded string: " << input << " => " << text);
}

Text Environment::Lookup(const Text& token) const {
  Text expanded;
  const uvo::result_t result = uvo::ExpandEnvironmentVariables(token, expanded);
  UVO_CHECK_RESULT(result);
  if (result == uvo::sOk) return expanded;
  if (const auto hit = manifestVariables_.find(token); hit != manifestVariables_.end()) return hit->second;
  if (const auto hit = builtInVariables_.find(token); hit != builtInVariables_.end()) return hit->second;
  throw std::logic_error("Unexpanded environment variable " + utils::ToNarrow(token.view()));
}

bool Environment::IsSameVariable(const Text& a, const Text& b) {
  return WrapName(a) == WrapName(b);
}

}  // namespace ostinel
