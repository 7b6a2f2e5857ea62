/*
 * Checks how %name% references are expanded from the process environment, from added variables and
 * from two built-in ones, and how an expander applies that to manifest records. Most tests share a
 * fixture whose manifest is C:\p\velmoss.xml, so %ProductRoot% there is C:\p. Small helpers turn
 * an expansion into a returned text and an exception into a string, so that expected results can
 * be listed in tables. Expansions that could run away go through a forked child, and only its exit
 * code comes back to the test.
 */
#include "environment.h"
#include "config.h"
#include "expander.h"
#include "utils/utils.h"

#include "support/scoped_environment.h"
#include "support/test_services.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/system/base/windows_string.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace ostinel {
namespace {

using manifest::Text;

Config ConfigFor(const std::string& manifestPath) {
  Config config;
  config.manifest = manifestPath;
  return config;
}

// The exception's type name and text, or "none".
template <class Body>
std::string Failure(Body&& body) {
  // invalid_argument derives from logic_error, so its handler has to come first, or both kinds
  // would be reported as logic_error. An exception outside that family is not caught here and
  // leaves the helper.
  try {
    body();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const std::logic_error& e) {
    return std::string("logic_error: ") + e.what();
  }
  return "none";
}

// Expand rewrites its argument in place; working on a copy lets callers pass literals and compare
// the returned text.
Text Expanded(IEnvironment& environment, const Text& text) {
  Text result(text);
  environment.Expand(result);
  return result;
}

class EnvironmentTest : public ::testing::Test {
 protected:
  // Declared before the environment, which is given its address: the tracer is built first and
  // destroyed last.
  uvo::test::CapturingTracer tracer_;
  Environment environment_{&tracer_, ConfigFor("C:\\p\\velmoss.xml")};
};

TEST_F(EnvironmentTest, BuiltInVariablesComeFromTheManifestPath) {
  EXPECT_EQ(Expanded(environment_, u"%ProductRoot%\\bin"), Text(u"C:\\p\\bin"));
  EXPECT_EQ(Expanded(environment_, u"%ManifestPath%"), Text(u"C:\\p\\velmoss.xml"));
  // Names are exact.
  EXPECT_EQ(Failure([&] { Expanded(environment_, u"%productroot%"); }),
            "logic_error: Unexpanded environment variable %productroot%");
}

TEST(EnvironmentProductRoot, IsTheFolderOfThePath) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"C:\\dir\\sub\\m.xml", u"C:\\dir\\sub"},
      {u"C:\\m.xml", u"C:\\"},
      {u"C:m.xml", u"C:"},
      {u"/srv/p/m.xml", u"/srv/p"},
      {u"/m.xml", u"/"},
      {u"rel/m.xml", u"rel"},
      {u"C:\\dir\\", u"C:\\dir"},
      {u"m.xml", u""},
  };
  // The length printed on failure hints at the case: 16 is the first path and 5 the last, while
  // two paths share 7.
  for (const auto& [path, root] : cases)
    EXPECT_EQ(Environment::ProductRootOf(path), Text(root)) << std::u16string(path).size();
}

TEST(EnvironmentConstruction, PathWithoutFolderTakesTheCurrentOne) {
  uvo::test::CapturingTracer tracer;
  Text current;
  ASSERT_EQ(
      uvo::QueryWindowsString(current, [](DWORD size, char16_t* buffer) { return GetCurrentDirectoryW(size, buffer); }),
      uvo::sOk);
  // Without this, two empty texts could compare equal below and prove nothing.
  ASSERT_FALSE(current.empty());
  Environment environment(&tracer, ConfigFor("velmoss.xml"));
  EXPECT_EQ(Expanded(environment, u"%ProductRoot%"), current);
}

TEST(EnvironmentConstruction, EmptyBuiltInValuesFail) {
  uvo::test::CapturingTracer tracer;
  // An empty manifest path leaves both built-ins without a value of their own; the error names
  // %ManifestPath%.
  EXPECT_EQ(Failure([&] { Environment(&tracer, ConfigFor("")); }),
            "invalid_argument: Empty environment value for key %ManifestPath%");
  // A bare file name makes the constructor ask for the current folder. With that call failing
  // there is no folder to use, so %ProductRoot% is the empty one.
  pal::test::ScopedFailure failure("GetCurrentDirectoryW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(Failure([&] { Environment(&tracer, ConfigFor("velmoss.xml")); }),
            "invalid_argument: Empty environment value for key %ProductRoot%");
}

TEST_F(EnvironmentTest, AddVariableRefusesBadNamesEmptyValuesAndDuplicates) {
  environment_.AddVariable(u"Foo", u"first");
  // Names are compared and reported in wrapped form, with a percent sign added at either end where
  // it is lacking. So %Foo% collides with the Foo added above, and an empty name is reported as a
  // single "%", just like "%" itself. A name needs something between its outer signs and no
  // percent sign inside.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { environment_.AddVariable(u"%Foo%", u"second"); }, "logic_error: Duplicate environment"},
      {[&] { environment_.AddVariable(u"%A%B%", u"v"); }, "invalid_argument: Wrong environment key format %A%B%"},
      {[&] { environment_.AddVariable(u"%", u"v"); }, "invalid_argument: Wrong environment key format %"},
      {[&] { environment_.AddVariable(u"", u"v"); }, "invalid_argument: Wrong environment key format %"},
      {[&] { environment_.AddVariable(u"%%", u"v"); }, "invalid_argument: Wrong environment key format %%"},
      {[&] { environment_.AddVariable(u"Bar", u""); }, "invalid_argument: Empty environment value for key %Bar%"},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(Failure(call), expected);
  // Nothing of the failed calls stayed.
  EXPECT_EQ(Expanded(environment_, u"%Foo%"), Text(u"first"));
  EXPECT_EQ(Failure([&] { Expanded(environment_, u"%Bar%"); }), "logic_error: Unexpanded environment variable %Bar%");
}

TEST_F(EnvironmentTest, LongNamesAreCheckedWithoutExhaustingTheStack) {
  const Text name(100000, u'x');
  environment_.AddVariable(name, u"long");
  Text token(name);
  token.insert(0, u"%");
  token += u'%';
  EXPECT_EQ(Expanded(environment_, token), Text(u"long"));
  Text withPercent = name;
  // A percent sign in the middle makes the name malformed. The message repeats the whole name, so
  // only its first 50 characters are compared: 47 of fixed text, then "%xx".
  withPercent[50000] = u'%';
  EXPECT_EQ(Failure([&] { environment_.AddVariable(withPercent, u"v"); }).substr(0, 50),
            "invalid_argument: Wrong environment key format %xx");
}

TEST_F(EnvironmentTest, AddingTracesTheNameAsGivenAndAsStored) {
  // Drops whatever was traced while the fixture was built, so that exactly the two lines of this
  // call are counted.
  tracer_.Clear();
  environment_.AddVariable(u"Foo", u"C:\\x");
  const auto lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Setting environment variable Foo => C:\\x");
  EXPECT_EQ(lines[1].text, "Environment variable is set: %Foo% => C:\\x");
  EXPECT_EQ(lines[0].level, 800u);
  EXPECT_EQ(lines[1].level, 800u);
}

TEST_F(EnvironmentTest, ProcessEnvironmentWinsAndManifestVariablesHideBuiltIns) {
  // The process variable is set in capitals but referenced in mixed case: the process lookup
  // ignores case, whereas names held by the environment must match exactly.
  uvo::test::ScopedEnvironmentVariable process("OSTINEL_TEST_PRODUCT", "from-process");
  environment_.AddVariable(u"%Ostinel_Test_Product%", u"from-manifest");
  EXPECT_EQ(Expanded(environment_, u"%Ostinel_Test_Product%"), Text(u"from-process"));
  // Reusing a built-in name is no duplicate; the added value takes its place.
  environment_.AddVariable(u"ProductRoot", u"D:\\other");
  EXPECT_EQ(Expanded(environment_, u"%ProductRoot%\\bin"), Text(u"D:\\other\\bin"));
}

TEST_F(EnvironmentTest, ValuesAreExpandedWhenUsedAndCyclesStop) {
  // Inner does not exist yet, which is fine because values are stored unexpanded. On use the text
  // goes from [%Outer%] to [%Inner%\x], then [%ProductRoot%\x], then [C:\p\x].
  environment_.AddVariable(u"Outer", u"%Inner%\\x");
  environment_.AddVariable(u"Inner", u"%ProductRoot%");
  EXPECT_EQ(Expanded(environment_, u"[%Outer%]"), Text(u"[C:\\p\\x]"));

  environment_.AddVariable(u"Loop", u"a%Loop%");
  const std::string failure = Failure([&] { Expanded(environment_, u"%Loop%"); });
  EXPECT_EQ(failure.rfind("logic_error: ", 0), 0u) << failure;
}

TEST_F(EnvironmentTest, VariablesReachingThemselvesAreRefused) {
  uvo::test::ScopedEnvironmentVariable process("OSTINEL_TEST_SELF", "x%OSTINEL_TEST_SELF%");
  environment_.AddVariable(u"Loop", u"a%Loop%");
  environment_.AddVariable(u"Ping", u"%Pong%");
  environment_.AddVariable(u"Pong", u"b%Ping%");
  // This value ends in an unpaired percent sign. %Across% becomes %Half%Across%, then 50%Across%,
  // where the leftover sign pairs with the one after Across and names it again.
  environment_.AddVariable(u"Half", u"50%");
  // Its own name is only spelt once the value meets the text after it.
  environment_.AddVariable(u"Across", u"%Half%Across%");
  // Only once it meets the rest of another value that names it.
  environment_.AddVariable(u"Middle", u"%Half%Spelt%");
  // Closes the loop: %Middle% becomes %Half%Spelt%, then 50%Spelt%, then 50%Middle%.
  environment_.AddVariable(u"Spelt", u"%Middle%");
  for (const char16_t* text : {u"%Loop%", u"x%Ping%", u"%Pong%", u"%OSTINEL_TEST_SELF%", u"%Across%", u"%Middle%"}) {
    EXPECT_EQ(Failure([&] { Expanded(environment_, text); }),
              "logic_error: Environment variables refer to each other without end in: " +
                  utils::ToNarrow(std::u16string_view(text)));
  }
}

TEST_F(EnvironmentTest, SharedAndSplitReferencesAreNoCycle) {
  environment_.AddVariable(u"Leaf", u"x");
  // Using one name twice side by side is no cycle; a cycle needs a variable that is reached from
  // its own value.
  environment_.AddVariable(u"Twice", u"%Leaf%%Leaf%");
  environment_.AddVariable(u"Half", u"50%");
  environment_.AddVariable(u"Percent", u"%");
  // A "%" its value leaves unpaired, directly or through another, pairs with the rest of the
  // value that names it: the name that value alone seems to spell never forms.
  environment_.AddVariable(u"Opens", u"%Leaf");
  environment_.AddVariable(u"OpensToo", u"%Opens%");
  // %Shifted% becomes %Opens%%Shifted%Leaf%, then %Leaf%Shifted%Leaf%. The signs now pair around
  // Leaf, giving xShifted%Leaf% and at last xShiftedx. A check that looked at the stored value
  // alone would wrongly see a self-reference.
  environment_.AddVariable(u"Shifted", u"%Opens%%Shifted%Leaf%");
  environment_.AddVariable(u"Deeper", u"%OpensToo%%Deeper%Leaf%");
  // In the fourth case %Percent%Percent%Leaf% becomes %Percent%Leaf%, then %Leaf%, then x. Percent
  // is replaced twice, but each time there is less text left, so it ends.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"%Shifted%", u"xShiftedx"},
      {u"%Deeper%", u"xDeeperx"},
      {u"%Twice%-%Twice%", u"xx-xx"},
      // A value's lone "%" names the same variable again with the text after it, which runs out.
      {u"%Percent%Percent%Leaf%", u"x"},
      // A value's lone "%" pairs with the text after it.
      {u"%Half%ProductRoot%\\a", u"50C:\\p\\a"},
      {u"%Half%Leaf%%Leaf%", u"50xx"},
  };
  for (const auto& [text, expanded] : cases) EXPECT_EQ(Expanded(environment_, text), Text(expanded));
}

TEST(EnvironmentLength, ExpansionStopsAtTheLimit) {
  uvo::test::CapturingTracer tracer;
  // The last argument caps the expanded length. The cap is inclusive: 10 digits and 6 letters make
  // exactly 16 and pass, while two times ten is refused.
  Environment environment(&tracer, ConfigFor("C:\\p\\velmoss.xml"), 16);
  environment.AddVariable(u"Ten", u"0123456789");
  EXPECT_EQ(Expanded(environment, u"%Ten%abcdef"), Text(u"0123456789abcdef"));
  EXPECT_EQ(Failure([&] { Expanded(environment, u"%Ten%%Ten%"); }),
            "logic_error: Environment variables expand beyond 16 characters (to 20 at least) in: %Ten%%Ten%");
}

// Runs `body` in a child, so that an expansion that grows or runs on costs the child, not the test
// program: the child's exit code is `body`'s result, or 4 when its memory grew by 32 MiB or more.
// Fails the test and answers -1 when the child is still running after 10 s.
int ExitOfChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == -1) {
    ADD_FAILURE() << "no child";
    return -1;
  }
  if (child == 0) {
    rusage before{};
    // ru_maxrss is a peak that never falls, so the difference shows the most memory the body
    // needed beyond the peak at its start, even if it was freed again.
    getrusage(RUSAGE_SELF, &before);
    const int result = body();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const bool small = after.ru_maxrss - before.ru_maxrss < 32 * 1024;  // KiB
    // _exit ends the child without running exit handlers or flushing output buffers copied from
    // the parent. The body must leave bit 4 alone, as it carries the memory verdict.
    _exit(result | (small ? 0 : 4));
  }
  int status = 0;
  // With WNOHANG, waitpid answers 0 while the child runs and its id once it has ended. A hundred
  // waits of 100 ms make up the 10 s, and a value still 0 after them means a timeout.
  pid_t waited = 0;
  // Generous: the refusal takes milliseconds.
  for (int tenths = 0; tenths < 100 && (waited = waitpid(child, &status, WNOHANG)) == 0; ++tenths) usleep(100000);
  if (waited == 0) {
    kill(child, SIGKILL);
    // Collects the killed child, so that no zombie stays behind.
    waitpid(child, &status, 0);
    ADD_FAILURE() << "still expanding after 10 s";
    return -1;
  }
  // A child ended by a signal has no exit code: the test fails and the caller gets -1.
  EXPECT_TRUE(WIFEXITED(status));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(EnvironmentTest, LongSelfReferenceFailsBeforeGrowing) {
  Text value(u"%Y%");
  // Each round of replacing %Y% would add 1,048,576 characters of two bytes, so about 16 rounds
  // would reach the 32 MiB mark. The value is also far over the length limit, yet the expected
  // failure is the cycle, so that has to be found first.
  value.append(Text::size_type{1} << 20, u'x');
  environment_.AddVariable(u"Y", value);
  const int exit = ExitOfChild([&] {
    const std::string failure = Failure([&] { Expanded(environment_, u"%Y%\\f"); });
    // The comparison is made inside the child, because its strings never reach the parent; only 0
    // or 1 does.
    return failure == "logic_error: Environment variables refer to each other without end in: %Y%\\f" ? 0 : 1;
  });
  // Has to come before the bit checks: -1 has all bits set and would read as both failures.
  ASSERT_NE(exit, -1);
  EXPECT_EQ(exit & 1, 0) << "not refused as a cycle";
  EXPECT_EQ(exit & 4, 0) << "grew by 32 MiB or more";
}

// No expanded text is longer than the longest path: a long value used many times fails at its
// first use, naming the bound and the length reached, not once hundreds of millions of characters
// are built; an expansion with many replacements and no cycle is not called one.
TEST_F(EnvironmentTest, ExpansionsLongerThanAPathFailAtOnce) {
  environment_.AddVariable(u"X", Text(Text::size_type{2000000}, u'x'));
  Text named;
  for (int i = 0; i < 200; ++i) named += u"%X%";
  environment_.AddVariable(u"Y", named);
  environment_.AddVariable(u"Leaf", u"l");
  Text used = u"%ProductRoot%\\";
  for (int i = 0; i < 130; ++i) used += u"%X%";
  Text leaves;
  // 1001 references of 6 characters are 6006 in all, well within the length limit, so only the
  // count of replacements can stop this one.
  for (int i = 0; i < 1001; ++i) leaves += u"%Leaf%";
  // The reported length is the text built so far plus the rest still unexpanded. After the first
  // %X% in the first case that is 5 for C:\p\, 2000000 for the value and 387 for the 129
  // references left: 2000392. In the second it is 2000000, 597 for 199 references and 2 for the
  // ending: 2000599.
  const struct {
    Text text;
    std::string failure;
  } cases[] = {
      {used, "logic_error: Environment variables expand beyond 32767 characters (to 2000392 at least) in: " +
                 utils::ToNarrow(used.view())},
      {u"%Y%\\f", "logic_error: Environment variables expand beyond 32767 characters (to 2000599 at least) in: %Y%\\f"},
      {leaves, "logic_error: Environment variables need more than 1000 replacements in: " + utils::ToNarrow(leaves.view())},
  };
  for (const auto& test : cases) {
    // Cut short because the messages repeat the whole input, which is thousands of characters for
    // the last case.
    SCOPED_TRACE(test.failure.substr(0, 90));
    const int exit = ExitOfChild([&] { return Failure([&] { Expanded(environment_, test.text); }) == test.failure ? 0 : 1; });
    ASSERT_NE(exit, -1);
    EXPECT_EQ(exit & 1, 0) << "another failure than expected";
    EXPECT_EQ(exit & 4, 0) << "grew by 32 MiB or more";
  }
}

TEST_F(EnvironmentTest, ExpansionErrorsAndPlainText) {
  EXPECT_EQ(Failure([&] { Expanded(environment_, u"a%b"); }),
            "invalid_argument: Unterminated environment variable in: a%b");
  // Two adjacent signs count as a variable with an empty name, which AddVariable refuses, so it
  // can never be defined.
  EXPECT_EQ(Failure([&] { Expanded(environment_, u"100%%"); }), "logic_error: Unexpanded environment variable %%");
  // The message names the whole input, not what was left of it.
  EXPECT_EQ(Failure([&] { Expanded(environment_, u"%ProductRoot%%"); }),
            "invalid_argument: Unterminated environment variable in: %ProductRoot%%");

  tracer_.Clear();
  // Text without any variable is still traced, once.
  EXPECT_EQ(Expanded(environment_, u"plain"), Text(u"plain"));
  const auto texts = tracer_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Expanded string: plain => plain");
}

TEST_F(EnvironmentTest, FailingProcessExpansionThrowsItsResult) {
  // The text names a built-in variable only, yet the process expansion is still run, and its
  // failure ends the call instead of being skipped.
  pal::test::ScopedFailure failure("ExpandEnvironmentStringsW", ERROR_NOT_ENOUGH_MEMORY);
  Text text(u"%ProductRoot%");
  try {
    environment_.Expand(text);
    FAIL() << "no exception";
  } catch (const uvo::CheckResultFailedException& e) {
    EXPECT_EQ(e.ResultCode(), uvo::eOutOfMemory);
    EXPECT_STREQ(e.File(), "tool/ostinel/source/environment");
  }
}

TEST_F(EnvironmentTest, SameVariableComparesWrappedNamesExactly) {
  // Either missing sign is filled in before comparing, so %X and X% both become %X%. An empty name
  // and a lone sign both become "%".
  EXPECT_TRUE(environment_.IsSameVariable(u"X", u"%X%"));
  EXPECT_TRUE(environment_.IsSameVariable(u"%X", u"X%"));
  EXPECT_FALSE(environment_.IsSameVariable(u"x", u"X"));
  EXPECT_TRUE(environment_.IsSameVariable(u"", u"%"));
}

TEST(Expander, ExpandsTheOneTextFieldOfEachRecord) {
  uvo::test::CapturingTracer tracer;
  auto environment = std::make_shared<Environment>(&tracer, ConfigFor("C:\\p\\velmoss.xml"));
  Expander expander(&tracer, environment);

  manifest::FileInfo file;
  file.path = u"%ProductRoot%\\a.txt";
  expander.Expand(file);
  EXPECT_EQ(file.path, Text(u"C:\\p\\a.txt"));

  manifest::FileDirInfo dir;
  dir.path = u"%ProductRoot%\\d";
  expander.Expand(dir);
  EXPECT_EQ(dir.path, Text(u"C:\\p\\d"));

  manifest::RegistryInfo registry;
  registry.path = u"HKLM\\%ProductRoot%";
  expander.Expand(registry);
  EXPECT_EQ(registry.path, Text(u"HKLM\\C:\\p"));

  // Value names and product names are left as they are, even when they hold a known variable.
  manifest::RegistryValueInfo value;
  value.name = u"%ProductRoot%";
  expander.Expand(value);
  EXPECT_EQ(value.name, Text(u"%ProductRoot%"));

  manifest::Manifest manifestRecord;
  manifestRecord.productName = u"%ProductRoot%";
  expander.Expand(manifestRecord);
  manifest::Configuration configuration;
  configuration.manifest.productName = u"%ProductRoot%";
  expander.Expand(configuration);
  EXPECT_EQ(manifestRecord.productName, Text(u"%ProductRoot%"));
  EXPECT_EQ(configuration.manifest.productName, Text(u"%ProductRoot%"));

  // The key, not the value; a key without "%" passes unchanged, an unknown one with them fails.
  manifest::EnvironmentInfo variable;
  variable.key = u"Tools";
  variable.value = u"%ProductRoot%\\tools";
  expander.Expand(variable);
  EXPECT_EQ(variable.key, Text(u"Tools"));
  EXPECT_EQ(variable.value, Text(u"%ProductRoot%\\tools"));
  variable.key = u"%Tools%";
  // Expanding the record with the key Tools did not define a variable of that name, so the
  // reference is unknown.
  EXPECT_EQ(Failure([&] { expander.Expand(variable); }), "logic_error: Unexpanded environment variable %Tools%");
}

TEST(Expander, WithoutEnvironmentChangesNothing) {
  uvo::test::CapturingTracer tracer;
  Expander expander(&tracer, nullptr);
  manifest::FileInfo file;
  // Holds both an unknown variable and an unpaired sign, either of which would throw if the text
  // were expanded.
  file.path = u"%Unknown%\\a%b";
  expander.Expand(file);
  EXPECT_EQ(file.path, Text(u"%Unknown%\\a%b"));
  EXPECT_TRUE(tracer.Texts().empty());
}

}  // namespace
}  // namespace ostinel
