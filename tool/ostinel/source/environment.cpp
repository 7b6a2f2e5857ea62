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

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostinel {
namespace {

using manifest::Text;

// Replacements allowed in one expansion: cycles are refused before they are expanded, but values
// the process environment holds empty would let a text be replaced over and over without growing.
constexpr int kMaxReplacements = 1000;

std::logic_error EndlessExpansion(const Text& input) {
  return std::logic_error("Environment variables refer to each other without end in: " +
                          utils::ToNarrow(input.view()));
}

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

Environment::Environment(uvo::ITracer* tracer, const Config& config, std::size_t maxLength)
    : uvo::TracerProvider(tracer), maxLength_(maxLength) {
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
  // What is left to scan, last character first: the token at the front of the text is taken from
  // the end and the value replacing it put there, so that no replacement moves the rest. What
  // precedes the first "%" is final, as the search starts there again after each replacement.
  std::u16string pending(input.view().rbegin(), input.view().rend());
  std::u16string expanded;
  std::map<Text, bool> acyclic;
  // The tokens whose values the pending text still holds a character of, each with where in
  // `pending` what came of that value begins, and whether all of it came of that value alone (no
  // token reached past it into the text after it). A token made only of what a token's value alone
  // became, and naming that token, comes back after each expansion: a cycle that no single value
  // spells, as when a value's lone "%" pairs with the rest of the value it was named in.
  struct Expanding {
    Text token;
    std::size_t begin;
    bool alone;
  };
  std::vector<Expanding> expanding;
  int replacements = 0;
  for (auto open = pending.rfind(u'%'); open != std::u16string::npos; open = pending.rfind(u'%')) {
    expanded.append(pending.rbegin(), pending.rbegin() + static_cast<std::ptrdiff_t>(pending.size() - 1 - open));
    const auto close = open == 0 ? std::u16string::npos : pending.rfind(u'%', open - 1);
    if (close == std::u16string::npos)
      throw std::invalid_argument("Unterminated environment variable in: " + utils::ToNarrow(input.view()));
    const std::u16string_view reversedToken(pending.data() + close, open + 1 - close);
    const Text token(std::u16string_view(std::u16string(reversedToken.rbegin(), reversedToken.rend())));
    std::erase_if(expanding, [&](const Expanding& value) { return value.begin > open; });
    for (Expanding& value : expanding) {
      if (value.begin <= close) {
        if (value.alone && value.token == token) throw EndlessExpansion(input);
      } else {
        // The token takes text from after this value: its value belongs to both from here on.
        value.begin = close;
        value.alone = false;
      }
    }
    if (++replacements > kMaxReplacements)
      throw std::length_error("Environment variables need more than " + std::to_string(kMaxReplacements) +
                              " replacements in: " + utils::ToNarrow(input.view()));
    if (!acyclic.contains(token)) RefuseCycle(token, input, acyclic);
    const Text value = Lookup(token);
    pending.resize(close);
    if (const std::size_t length = expanded.size() + pending.size() + value.size(); length > maxLength_)
      throw std::length_error("Environment variables expand beyond " + std::to_string(maxLength_) + " characters (to " +
                              std::to_string(length) + " at least) in: " + utils::ToNarrow(input.view()));
    pending.append(value.view().rbegin(), value.view().rend());
    expanding.push_back({token, close, true});
  }
  expanded.append(pending.rbegin(), pending.rend());
  text.assign(std::u16string_view(expanded));
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Expanded string: " << input << " => " << text);
}

void Environment::RefuseCycle(const Text& token, const Text& input, std::map<Text, bool>& acyclic) const {
  // Depth first through the names each value holds, as that value alone pairs its "%" signs, up
  // to a name whose expansion may leave a "%" unpaired: past it the value pairs otherwise.
  struct Visit {
    Text token;
    Text value;
    Text::size_type next = 0;
    bool unpaired = false;
  };
  std::vector<Visit> path;
  std::set<Text> onPath;
  const auto leave = [&](bool unpaired) {
    Visit& visit = path.back();
    onPath.erase(visit.token);
    acyclic.insert_or_assign(std::move(visit.token), unpaired);
    path.pop_back();
    if (unpaired && !path.empty()) path.back().unpaired = true;
  };
  const auto enter = [&](Text name) {
    if (const auto known = acyclic.find(name); known != acyclic.end()) {
      if (known->second && !path.empty()) path.back().unpaired = true;
      return;
    }
    if (onPath.contains(name)) throw EndlessExpansion(input);
    std::optional<Text> value = Find(name);
    if (!value) {
      // Unknown: expanding it fails on its own.
      acyclic.emplace(std::move(name), false);
      return;
    }
    onPath.insert(name);
    path.push_back({std::move(name), std::move(*value), 0, false});
  };
  enter(token);
  while (!path.empty()) {
    Visit& visit = path.back();
    if (visit.unpaired) {
      leave(true);
      continue;
    }
    const auto open = visit.value.find(u'%', visit.next);
    const auto close = open == Text::npos ? Text::npos : visit.value.find(u'%', open + 1);
    if (close == Text::npos) {
      leave(open != Text::npos);
      continue;
    }
    visit.next = close + 1;
    enter(Text(visit.value.data() + open, close + 1 - open));
  }
}

Text Environment::Lookup(const Text& token) const {
  std::optional<Text> value = Find(token);
  if (!value) throw std::logic_error("Unexpanded environment variable " + utils::ToNarrow(token.view()));
  return std::move(*value);
}

std::optional<Text> Environment::Find(const Text& token) const {
  Text expanded;
  const uvo::result_t result = uvo::ExpandEnvironmentVariables(token, expanded);
  UVO_CHECK_RESULT(result);
  if (result == uvo::sOk) return expanded;
  if (const auto hit = manifestVariables_.find(token); hit != manifestVariables_.end()) return hit->second;
  if (const auto hit = builtInVariables_.find(token); hit != builtInVariables_.end()) return hit->second;
  return std::nullopt;
}

bool Environment::IsSameVariable(const Text& a, const Text& b) {
  return WrapName(a) == WrapName(b);
}

}  // namespace ostinel
