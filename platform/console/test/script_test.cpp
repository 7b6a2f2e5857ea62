/*
 * Runs ParseScript over short in-memory scripts and checks the commands, their words and the line
 * numbers it reports. Words flattens the parsed commands into nested string lists, so one
 * comparison covers a whole script. Malformed input is checked through the text of the ScriptError
 * it throws.
 */
#include "script.h"

#include <gtest/gtest.h>

namespace console {
namespace {

std::vector<std::vector<std::string>> Words(const std::vector<Command>& commands) {
  std::vector<std::vector<std::string>> words;
  for (const Command& command : commands) {
    words.emplace_back();
    // The prefix keeps quoting visible in the comparison: bare null gives "null", quoted gives
    // "q:null", and an empty quoted word gives "q:".
    for (const Word& word : command.words) words.back().push_back((word.quoted ? "q:" : "") + word.text);
  }
  return words;
}

TEST(Script, WordsQuotesCommentsAndLines) {
  const auto commands = ParseScript(
      "# a comment\n"
      "\n"
      "  # keeps the \"before\".\n"
      "# \"unclosed\n"
      "  init  \r\n"
      "create_configurator a 0 1 \"o d\\\"s\\\\\" c\t# not a comment\n"
      "export_file null \"null\" \"\"\n"
      "last");
  ASSERT_EQ(4u, commands.size());
  EXPECT_EQ(5u, commands[0].line);
  EXPECT_EQ(6u, commands[1].line);
  EXPECT_EQ(8u, commands[3].line);
  EXPECT_EQ((std::vector<std::vector<std::string>>{
                {"init"},
                {"create_configurator", "a", "0", "1", "q:o d\"s\\", "c", "#", "not", "a", "comment"},
                {"export_file", "null", "q:null", "q:"},
                {"last"}}),
            Words(commands));
  EXPECT_TRUE(commands[2].words[1].IsNull());
  EXPECT_FALSE(commands[2].words[2].IsNull());
}

// A file saved with a UTF-8 byte-order mark: the mark is no part of the first word, and only a mark
// at the very start is one.
TEST(Script, AByteOrderMarkAtTheStartIsSkipped) {
  const auto commands = ParseScript("\xEF\xBB\xBFinit\n\xEF\xBB\xBFinit\n");
  ASSERT_EQ(2u, commands.size());
  EXPECT_EQ(1u, commands[0].line);
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"init"}, {"\xEF\xBB\xBFinit"}}), Words(commands));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"q:x"}}), Words(ParseScript("\xEF\xBB\xBF\"x\"")));
}

TEST(Script, MalformedWordsNameTheirLine) {
  // In order: an unclosed quote, text right after a closing quote, an unknown escape, and input
  // ending in a backslash.
  for (const char* script : {"ok\nbad \"open", "ok\nbad \"x\"y", "ok\nbad \"\\q\"", "ok\nbad \"ends\\"}) {
    try {
      ParseScript(script);
      ADD_FAILURE() << script;
    } catch (const ScriptError& error) {
      EXPECT_EQ(0, std::string(error.what()).rfind("line 2: ", 0)) << error.what();
    }
  }
}

}  // namespace
}  // namespace console
