// Company names reduced in place over the runtime's string service.

#include "normalize_name.h"

#include "corvane.h"

#include "corvane_test_host.h"

#include <string>

namespace corvane::test {
namespace {

class NormalizeNames : public CorvaneTest {};

struct Case {
  const char16_t* name;
  const char16_t* expected;
};

// Makes a case name readable in a failure message: units from 0x80 up become '?', so the name with
// the leading umlaut prints as "?rzte GmbH". The text must end with a zero unit.
std::string Printable(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// Each case through the step, in the string's own buffer: shortened and terminated, never
// reallocated.
template <class Step>
void ExpectInPlace(std::initializer_list<Case> cases, Step step) {
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.name));
    cWString name;
    ASSERT_EQ(name.Assign(c.name, quindle::kCodePageUtf16), quindle::kOk);
    // Taken after Assign and before the step, so that a reallocation inside the step shows as a
    // changed pointer or capacity.
    const char16_t* buffer = name.buffer;
    const tDWORD capacity = name.capacity;
    step(name);
    EXPECT_EQ(name.ToStdString(), std::u16string(c.expected));
    EXPECT_EQ(name.buffer, buffer);
    EXPECT_EQ(name.capacity, capacity);
    // The terminator must move with the length; when nothing is left, this reads buffer[0].
    EXPECT_EQ(name.buffer[name.length], 0);
  }
}

TEST_F(NormalizeNames, NamesReduceToTheirCoreInTheirOwnBuffer) {
  // The cases pin down where a word may be dropped. "Acme AO" loses its last word while "AO Acme"
  // keeps the same word in front, and "Incorporated" or "X" survives when it is the whole name.
  // "Foo Bar X Y" loses both single letters, so the trimming at the end repeats.
  ExpectInPlace(
      {
          {u"Foo GmbH & Co. KG", u"Foo"},
          {u"A, B", u"A"},
          {u"A ,B", u"A"},
          {u"Acme Ltd (Europe)", u"Acme"},
          {u"AO Acme", u"AO Acme"},
          {u"Acme AO", u"Acme"},
          {u"Acme Incorporated", u"Acme"},
          {u"Foo Bar X Y", u"Foo Bar"},
          {u"X", u"X"},
          {u"  ,;_ - ", u""},
          {u"acme corp.", u"acme"},
          {u"Acme  Plc", u"Acme"},
          {u"__Big___Soft__", u"Big Soft"},
          {u"Acme-Corporations Inc", u"Acme"},
          {u"Incorporated", u"Incorporated"},
          {u"Ltd.Acme", u"Ltd.Acme"},
          {u"\u00C4rzte GmbH", u"\u00C4rzte"},
      },
      [](cWString& name) { EXPECT_EQ(NormalizeName(name), quindle::kOk); });
}

// Of a run of separators the last one written stays; a blank after a space is skipped.
TEST_F(NormalizeNames, CompactionKeepsWordsAndSingleSeparators) {
  // The compaction on its own, before any word is dropped. In "A, B" the comma is written first
  // and the space replaces it, giving "A B"; in "A ,B" the comma replaces the space. An opening
  // parenthesis ends the name, so "  (Acme)" leaves nothing, while backslash, square brackets and
  // tilde are kept as ordinary characters.
  ExpectInPlace(
      {
          {u"A, B", u"A B"},
          {u"A ,B", u"A,B"},
          {u"Foo GmbH & Co. KG", u"Foo GmbH Co KG"},
          {u"  (Acme)", u""},
          {u"a\\b[c]~d", u"a\\b[c]~d"},
      },
      [](cWString& name) { CompactName(name); });
}

TEST_F(NormalizeNames, OnlyNameRecordsAreNormalised) {
  cCompanyName record;
  ASSERT_EQ(record.Name.Assign(u"Acme Corp (EU)", quindle::kCodePageUtf16), quindle::kOk);
  // The object argument may be null here, since the result depends on the record alone.
  EXPECT_EQ(NormalizeNameMethod(nullptr, &record), quindle::kOk);
  EXPECT_EQ(record.Name.ToStdString(), u"Acme");

  cInvestigationObject other;
  ASSERT_EQ(other.Text.Assign(u"Acme Corp", quindle::kCodePageUtf16), quindle::kOk);
  // A record of another type is refused and its text stays as it was, although it would have been
  // shortened as a name. A null record gets a different code.
  EXPECT_EQ(NormalizeNameMethod(nullptr, &other), static_cast<tERROR>(0x80000042u));
  EXPECT_EQ(other.Text.ToStdString(), u"Acme Corp");
  EXPECT_EQ(NormalizeNameMethod(nullptr, nullptr), static_cast<tERROR>(0x80000046u));
}

TEST_F(NormalizeNames, TracesBeforeAndAfterButOnlyBeforeWhenNothingIsLeft) {
  cWString name;
  ASSERT_EQ(name.Assign(u"Acme Ltd", quindle::kCodePageUtf16), quindle::kOk);
  NormalizeName(name);
  EXPECT_EQ(TracesAt(500),
            (std::vector<std::string>{"pmn\tNormalizeName: before 'Acme Ltd'", "pmn\tNormalizeName: after 'Acme'"}));
  EXPECT_TRUE(QuindleTestHooks()->TraceTagged(0));

  QuindleTestHooks()->Reset();
  ASSERT_EQ(name.Assign(u" ( Acme", quindle::kCodePageUtf16), quindle::kOk);
  NormalizeName(name);
  // The cut at the parenthesis leaves just blanks in front, so the name becomes empty and the
  // second trace is not written.
  EXPECT_EQ(TracesAt(500), std::vector<std::string>{"pmn\tNormalizeName: before ' ( Acme'"});

  QuindleTestHooks()->Reset();
  // A string without a buffer is accepted: it succeeds and is traced as an empty name.
  cWString empty;
  EXPECT_EQ(NormalizeName(empty), quindle::kOk);
  EXPECT_EQ(TracesAt(500), std::vector<std::string>{"pmn\tNormalizeName: before ''"});
}

}  // namespace
}  // namespace corvane::test
