/*
 * Turns configuration text into service records, all or nothing. The text is cut at newlines, each
 * line loses its comment, and the remaining blank-separated fields are checked one after the
 * other. Records gather in a local list and move to the caller's vector only once the last line
 * has passed, so a refusal leaves that vector as it was.
 */
#include "configuration.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>

#include <charconv>
#include <optional>
#include <utility>

namespace marlet {
namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

std::optional<std::uint32_t> Number(std::string_view field) noexcept {
  int base = 10;
  if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
    field.remove_prefix(2);
    base = 16;
  }
  if (field.empty() || field[0] == '+' || field[0] == '-') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  // from_chars stops at the first character it can't use: "0x3G" gives 3 with `end` short of the
  // field's end, and "0x" alone is read in base 10 as 0 with the "x" left over.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// One name inside the configuration's folder, never a path of its own.
bool IsModuleName(std::string_view name) noexcept {
  if (name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

std::optional<ConfigurationLine> ParseLine(std::string_view text) {
  const std::vector<std::string_view> fields = Fields(text);
  if (fields.size() < 4 || !IsModuleName(fields[0])) return std::nullopt;
  ConfigurationLine line;
  uvo::types::u16string_t module;
  if (UVO_FAILED(uvo::text::StrictUtf8ToUtf16(fields[0], module))) return std::nullopt;
  line.module = module.view();
  const std::optional<std::uint32_t> classId = Number(fields[1]);
  const std::optional<std::uint32_t> key = Number(fields[2]);
  if (!classId || !key) return std::nullopt;
  line.classId = *classId;
  line.key = *key;
  for (std::size_t i = 3; i < fields.size(); ++i) {
    const std::optional<std::uint32_t> iid = Number(fields[i]);
    if (!iid) return std::nullopt;
    line.interfaces.push_back(*iid);
  }
  return line;
}

}  // namespace

uvo::result_t ParseConfiguration(std::string_view text, std::vector<ConfigurationLine>& lines,
                                 std::size_t* failedLine) noexcept {
  // Stays 0 when the size or memory is the cause, so a nonzero value always names a malformed
  // line.
  if (failedLine != nullptr) *failedLine = 0;
  if (text.size() > kMaximumConfigurationSize) return uvo::eInvalidArgument;
  return uvo::Guarded([&] {
    std::vector<ConfigurationLine> parsed;
    std::size_t number = 0;
    while (!text.empty()) {
      ++number;
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // Cuts even where "#" touches a field: "3#x" leaves "3". Without a "#", npos keeps the whole
      // line.
      line = line.substr(0, line.find('#'));
      if (Fields(line).empty()) continue;
      std::optional<ConfigurationLine> service = ParseLine(line);
      if (!service) {
        if (failedLine != nullptr) *failedLine = number;
        return uvo::eInvalidArgument;
      }
      parsed.push_back(std::move(*service));
    }
    // The one allocation comes before the first move, so running out of memory here can't leave
    // `lines` half extended.
    lines.reserve(lines.size() + parsed.size());
    for (ConfigurationLine& line : parsed) lines.push_back(std::move(line));
    return uvo::sOk;
  });
}

}  // namespace marlet
