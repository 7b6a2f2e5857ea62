/*
 * Splits a script into commands, each a list of words with the number of its line. ParseScript
 * takes one line at a time off the front of the text and throws at the first malformed word, so a
 * caller gets the whole script or nothing. Blank and comment lines give no command but are still
 * counted.
 */
#include "script.h"

namespace console {

namespace {

bool IsBlank(char c) noexcept {
  // The carriage return is a blank, so a line ending in "\r\n" leaves no stray character in its
  // last word.
  return c == ' ' || c == '\t' || c == '\r';
}

[[noreturn]] void Fail(std::size_t line, const std::string& what) {
  throw ScriptError("line " + std::to_string(line) + ": " + what);
}

}  // namespace

std::vector<Command> ParseScript(std::string_view text) {
  // Editors on Windows start a UTF-8 file with a byte-order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  std::vector<Command> commands;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    Command command;
    command.line = number;
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    // A comment is skipped whole: its quotes are prose, not words.
    if (i < line.size() && line[i] == '#') continue;
    for (;;) {
      while (i < line.size() && IsBlank(line[i])) ++i;
      if (i == line.size()) break;
      Word word;
      // A quote opens a quoted word only at the word's start: a"b is one bare word that keeps its
      // quote.
      if (line[i] == '"') {
        word.quoted = true;
        for (++i;; ++i) {
          if (i == line.size()) Fail(number, "a quoted word is not closed");
          const char c = line[i];
          if (c == '"') break;
          if (c != '\\') {
            word.text.push_back(c);
            continue;
          }
          if (++i == line.size()) Fail(number, "a quoted word is not closed");
          switch (line[i]) {
            case '"':
            case '\\':
              word.text.push_back(line[i]);
              break;
            case 'n':
              word.text.push_back('\n');
              break;
            case 't':
              word.text.push_back('\t');
              break;
            default:
              Fail(number, std::string("unknown escape \\") + line[i]);
          }
        }
        ++i;
        // "a"b is refused here; otherwise it would pass as two words.
        if (i < line.size() && !IsBlank(line[i])) Fail(number, "a quoted word runs into the next");
      } else {
        while (i < line.size() && !IsBlank(line[i])) word.text.push_back(line[i++]);
      }
      command.words.push_back(std::move(word));
    }
    // A line holding just "" is kept: it has one word, whose text is empty.
    if (command.words.empty()) continue;
    commands.push_back(std::move(command));
  }
  return commands;
}

}  // namespace console
