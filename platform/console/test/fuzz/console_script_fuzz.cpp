// Bytes as a console host script: a clean refusal naming a line, or commands with words, in line
// order, that written back one command a line (quoted words quoted again with their escapes) read
// back the same, also behind a byte-order mark.
#include "script.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + '"';
}

// After a blank line: a first word that starts with the byte-order mark's bytes keeps them.
std::string Written(const std::vector<console::Command>& commands) {
  std::string text = "\n";
  for (const console::Command& command : commands) {
    for (std::size_t i = 0; i < command.words.size(); ++i) {
      const console::Word& word = command.words[i];
      if (i != 0) text += ' ';
      text += word.quoted ? Quoted(word.text) : word.text;
    }
    text += '\n';
  }
  return text;
}

bool SameWords(const console::Command& a, const console::Command& b) {
  return std::equal(a.words.begin(), a.words.end(), b.words.begin(), b.words.end(),
                    [](const console::Word& x, const console::Word& y) {
                      return x.text == y.text && x.quoted == y.quoted;
                    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<console::Command> commands;
  try {
    commands = console::ParseScript(text);
  } catch (const console::ScriptError& error) {
    Require(std::string_view(error.what()).starts_with("line "));
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::size_t previous = 0;
  for (const console::Command& command : commands) {
    Require(command.line > previous && command.line <= lines);
    previous = command.line;
    Require(!command.words.empty());
    for (const console::Word& word : command.words) Require(word.quoted || !word.text.empty());
  }
  const std::vector<console::Command> again = console::ParseScript(Written(commands));
  Require(again.size() == commands.size());
  for (std::size_t i = 0; i < again.size(); ++i) Require(SameWords(again[i], commands[i]));
  // A byte-order mark in front changes nothing.
  const std::vector<console::Command> marked = console::ParseScript("\xEF\xBB\xBF" + Written(commands));
  Require(marked.size() == commands.size());
  for (std::size_t i = 0; i < marked.size(); ++i) Require(SameWords(marked[i], commands[i]));
  return 0;
}
