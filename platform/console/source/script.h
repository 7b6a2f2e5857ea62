#pragma once
// The console host's scripts: one command a line, words separated by blanks. A word in double
// quotes may hold blanks and the escapes \" \\ \n \t; the bare word null stands for no text. A
// line whose first word begins with # is a comment. A UTF-8 byte-order mark at the start is skipped.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace console {

struct Word {
  std::string text;
  bool quoted = false;

  // The bare word null.
  bool IsNull() const noexcept { return !quoted && text == "null"; }
};

struct Command {
  std::size_t line = 0;  // from 1
  std::vector<Word> words;
};

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ScriptError naming the line of a malformed word, std::bad_alloc.
std::vector<Command> ParseScript(std::string_view text);

}  // namespace console
