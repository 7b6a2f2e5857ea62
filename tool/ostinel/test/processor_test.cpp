#include "processor.h"
#include "console.h"
#include "exception.h"
#include "statistics.h"
#include "utils/utils.h"

#include "support/test_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <typeinfo>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using manifest::Text;

// Marks the one text field of every record type, so that a test sees which copy it was given.
class MarkingExpander : public IExpander {
 public:
  bool fail = false;

  void Expand(manifest::RegistryValueInfo& record) override { Mark(record.name); }
  void Expand(manifest::RegistryInfo& record) override { Mark(record.path); }
  void Expand(manifest::Configuration& record) override { Mark(record.manifest.productName); }
  void Expand(manifest::Manifest& record) override { Mark(record.productName); }
  void Expand(manifest::FileDirInfo& record) override { Mark(record.path); }
  void Expand(manifest::FileInfo& record) override { Mark(record.path); }
  void Expand(manifest::EnvironmentInfo& record) override { Mark(record.key); }

 private:
  void Mark(Text& text) {
    if (fail) throw std::runtime_error("expansion failed");
    text.append(u"+", 1);
  }
};

// Answers the same for every record and keeps the text field of each record it was asked about.
class ScriptedFilter : public IFilter {
 public:
  bool answer = false;
  std::vector<std::string> seen;

  bool IsFiltered(const manifest::RegistryValueInfo& record) override { return Seen(record.name); }
  bool IsFiltered(const manifest::RegistryInfo& record) override { return Seen(record.path); }
  bool IsFiltered(const manifest::Configuration& record) override { return Seen(record.manifest.productName); }
  bool IsFiltered(const manifest::Manifest& record) override { return Seen(record.productName); }
  bool IsFiltered(const manifest::FileDirInfo& record) override { return Seen(record.path); }
  bool IsFiltered(const manifest::FileInfo& record) override { return Seen(record.path); }
  bool IsFiltered(const manifest::EnvironmentInfo& record) override { return Seen(record.key); }

 private:
  bool Seen(const Text& text) {
    seen.push_back(utils::ToNarrow(text.view()));
    return answer;
  }
};

enum class Outcome { Succeed, Throw, Empty };

// What the callback saw of its record: the marked field, or nothing when it was not called.
using Seen = std::optional<std::string>;
using Run = std::function<bool(IProcessor&, Outcome, Seen&)>;

template <class Record>
ItemCallback<Record> CallbackFor(Outcome outcome, Seen& seen, std::function<const Text&(const Record&)> field) {
  if (outcome == Outcome::Empty) return {};
  return [outcome, &seen, field](const Record& record) {
    seen = utils::ToNarrow(field(record).view());
    if (outcome == Outcome::Throw) throw std::runtime_error("disk gone");
  };
}

struct Case {
  ItemKind kind;
  // The kind word as the outcome lines begin with it, and the record's text field as given.
  std::string lineWord;
  std::string field;
  // The item name in the lines: the caller's name for manifests and configurations, else the
  // expanded field.
  std::string itemName;
  Run run;
};

std::vector<Case> EveryKind() {
  return {
      {ItemKind::RegistryValue, "Registry value", "Version", "Version+",
       [](IProcessor& p, Outcome o, Seen& s) {
         manifest::RegistryValueInfo r;
         r.name = u"Version";
         return p.Process(r, CallbackFor<manifest::RegistryValueInfo>(o, s, [](const auto& x) -> const Text& {
                            return x.name;
                          }));
       }},
      {ItemKind::Registry, "Registry path", "HKLM\\Software\\Velmoss", "HKLM\\Software\\Velmoss+",
       [](IProcessor& p, Outcome o, Seen& s) {
         manifest::RegistryInfo r;
         r.path = u"HKLM\\Software\\Velmoss";
         return p.Process(r, CallbackFor<manifest::RegistryInfo>(o, s, [](const auto& x) -> const Text& {
                            return x.path;
                          }));
       }},
      {ItemKind::Configuration, "Configuration", "Velmoss", "c.xml",
       [](IProcessor& p, Outcome o, Seen& s) {
         manifest::Configuration r;
         r.manifest.productName = u"Velmoss";
         return p.Process(r,
                          CallbackFor<manifest::Configuration>(o, s, [](const auto& x) -> const Text& {
                            return x.manifest.productName;
                          }),
                          "c.xml");
       }},
      {ItemKind::Manifest, "Manifest", "Velmoss", "m.xml",
       [](IProcessor& p, Outcome o, Seen& s) {
         manifest::Manifest r;
         r.productName = u"Velmoss";
         return p.Process(r,
                          CallbackFor<manifest::Manifest>(o, s, [](const auto& x) -> const Text& {
                            return x.productName;
                          }),
                          "m.xml");
       }},
      {ItemKind::FileDir, "Directory", "C:\\p\\bin", "C:\\p\\bin+",
       [](IProcessor& p, Outcome o, Seen& s) {
         manifest::FileDirInfo r;
         r.path = u"C:\\p\\bin";
         return p.Process(r, CallbackFor<manifest::FileDirInfo>(o, s, [](const auto& x) -> const Text& {
                            return x.path;
                          }));
       }},
      {ItemKind::File, "File", "C:\\p\\bin\\a.txt", "C:\\p\\bin\\a.txt+",
       [](IProcessor& p, Outcome o, Seen& s) {
         manifest::FileInfo r;
         r.path = u"C:\\p\\bin\\a.txt";
         return p.Process(r, CallbackFor<manifest::FileInfo>(o, s, [](const auto& x) -> const Text& {
                            return x.path;
                          }));
       }},
      {ItemKind::Environment, "Environment variable", "ProductRoot", "ProductRoot+",
       [](IProcessor& p, Outcome o, Seen& s) {
         manifest::EnvironmentInfo r;
         r.key = u"ProductRoot";
         return p.Process(r, CallbackFor<manifest::EnvironmentInfo>(o, s, [](const auto& x) -> const Text& {
                            return x.key;
                          }));
       }},
  };
}

class ProcessorTest : public ::testing::Test {
 protected:
  std::shared_ptr<Processor> Make(bool verbose = true, bool withFilter = true, bool withStatistics = true) {
    return std::make_shared<Processor>(&tracer_, std::make_shared<Console>(verbose, out_, err_), expander_,
                                       withFilter ? filter_ : nullptr, withStatistics ? statistics_ : nullptr);
  }

  void Reset() {
    out_.str({});
    err_.str({});
    tracer_.Clear();
    filter_->seen.clear();
    statistics_ = std::make_shared<Statistics>();
  }

  // Failed, skipped and succeeded of every kind, kind by kind.
  std::vector<std::uint32_t> AllCounts() const {
    std::vector<std::uint32_t> counts;
    for (std::uint32_t kind = 0; kind < kItemKindCount; ++kind) {
      const auto& c = statistics_->CountsOf(static_cast<ItemKind>(kind));
      counts.insert(counts.end(), {c.failed, c.skipped, c.succeeded});
    }
    return counts;
  }

  // The counts after one outcome of `kind`: index 0 failed, 1 skipped, 2 succeeded.
  static std::vector<std::uint32_t> OneCount(ItemKind kind, int which) {
    std::vector<std::uint32_t> counts(kItemKindCount * 3, 0);
    counts[static_cast<std::uint32_t>(kind) * 3 + which] = 1;
    return counts;
  }

  uvo::test::CapturingTracer tracer_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::shared_ptr<MarkingExpander> expander_ = std::make_shared<MarkingExpander>();
  std::shared_ptr<ScriptedFilter> filter_ = std::make_shared<ScriptedFilter>();
  std::shared_ptr<Statistics> statistics_ = std::make_shared<Statistics>();
};

TEST_F(ProcessorTest, KindWords) {
  const std::pair<ItemKind, const char*> words[] = {
      {ItemKind::Manifest, "manifest"},         {ItemKind::Environment, "environment variable"},
      {ItemKind::File, "file"},                 {ItemKind::FileDir, "directory"},
      {ItemKind::Registry, "registry path"},    {ItemKind::RegistryValue, "registry value"},
      {ItemKind::Configuration, "configuration"},
  };
  for (const auto& [kind, word] : words) EXPECT_STREQ(KindWord(kind), word);
  EXPECT_STREQ(KindWord(static_cast<ItemKind>(kItemKindCount)), "");
}

TEST_F(ProcessorTest, SuccessHandsTheExpandedCopyToTheCallback) {
  for (const Case& c : EveryKind()) {
    SCOPED_TRACE(c.lineWord);
    Reset();
    auto processor = Make();
    Seen seen;
    EXPECT_TRUE(c.run(*processor, Outcome::Succeed, seen));
    EXPECT_EQ(seen, c.field + "+");
    // The filter judges the record as given, not as expanded.
    EXPECT_EQ(filter_->seen, std::vector<std::string>{c.field});
    EXPECT_EQ(out_.str(), c.lineWord + " " + c.itemName + " succeeded\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(AllCounts(), OneCount(c.kind, 2));
    const auto lines = tracer_.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 800u);
    EXPECT_EQ(lines[0].text, std::string("Processing ") + KindWord(c.kind) + " " + c.itemName + " ...");
  }
}

TEST_F(ProcessorTest, FilteredRecordSkipsTheCallback) {
  filter_->answer = true;
  for (const Case& c : EveryKind()) {
    SCOPED_TRACE(c.lineWord);
    Reset();
    auto processor = Make();
    Seen seen;
    EXPECT_TRUE(c.run(*processor, Outcome::Throw, seen));
    EXPECT_FALSE(seen.has_value());
    EXPECT_EQ(out_.str(), c.lineWord + " " + c.itemName + " filtered\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(AllCounts(), OneCount(c.kind, 1));
  }
}

TEST_F(ProcessorTest, CallbackFailureIsReportedTracedAndCounted) {
  for (const Case& c : EveryKind()) {
    for (const Outcome outcome : {Outcome::Throw, Outcome::Empty}) {
      SCOPED_TRACE(c.lineWord + (outcome == Outcome::Empty ? " (empty callback)" : ""));
      Reset();
      auto processor = Make();
      Seen seen;
      EXPECT_FALSE(c.run(*processor, outcome, seen));
      const std::string reason = outcome == Outcome::Empty ? std::bad_function_call().what() : "disk gone";
      EXPECT_EQ(out_.str(), "");
      EXPECT_EQ(err_.str(), c.lineWord + " " + c.itemName + " failed. Reason: " + reason + "\n");
      EXPECT_EQ(AllCounts(), OneCount(c.kind, 0));
      const auto lines = tracer_.Lines();
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1].level, 300u);
      EXPECT_EQ(lines[1].text, reason);
    }
  }
}

TEST_F(ProcessorTest, ReasonIsTheToolsExceptionText) {
  auto processor = Make();
  const std::pair<std::function<void()>, std::string> failures[] = {
      {[] { throw 42; }, "Unknown exception"},
      {[] { throw Exception(UVO_SOURCE_FILE, __LINE__, "Access denied"); }, "Access denied"},
  };
  for (const auto& [raise, reason] : failures) {
    Reset();
    manifest::FileInfo file;
    file.path = u"a.txt";
    EXPECT_FALSE(processor->Process(file, [&raise = raise](const manifest::FileInfo&) { raise(); }));
    EXPECT_EQ(err_.str(), "File a.txt+ failed. Reason: " + reason + "\n");
  }
}

TEST_F(ProcessorTest, WithoutFilterOrStatisticsLinesAreStillWritten) {
  filter_->answer = true;
  auto processor = Make(true, false, false);
  for (const Case& c : EveryKind()) {
    SCOPED_TRACE(c.lineWord);
    out_.str({});
    err_.str({});
    Seen seen;
    EXPECT_TRUE(c.run(*processor, Outcome::Succeed, seen));
    EXPECT_EQ(seen, c.field + "+");
    EXPECT_FALSE(c.run(*processor, Outcome::Throw, seen));
    EXPECT_EQ(out_.str(), c.lineWord + " " + c.itemName + " succeeded\n");
    EXPECT_EQ(err_.str(), c.lineWord + " " + c.itemName + " failed. Reason: disk gone\n");
  }
  EXPECT_TRUE(filter_->seen.empty());
  EXPECT_EQ(AllCounts(), std::vector<std::uint32_t>(kItemKindCount * 3, 0));
}

TEST_F(ProcessorTest, QuietConsoleShowsOnlyFailures) {
  auto processor = Make(false);
  manifest::EnvironmentInfo variable;
  variable.key = u"ProductRoot";
  EXPECT_TRUE(processor->Process(variable, [](const manifest::EnvironmentInfo&) {}));
  filter_->answer = true;
  EXPECT_TRUE(processor->Process(variable, [](const manifest::EnvironmentInfo&) {}));
  filter_->answer = false;
  EXPECT_FALSE(processor->Process(variable, ItemCallback<manifest::EnvironmentInfo>{}));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), std::string("Environment variable ProductRoot+ failed. Reason: ") +
                            std::bad_function_call().what() + "\n");
  EXPECT_EQ(statistics_->CountsOf(ItemKind::Environment).succeeded, 1u);
  EXPECT_EQ(statistics_->CountsOf(ItemKind::Environment).skipped, 1u);
  EXPECT_EQ(statistics_->CountsOf(ItemKind::Environment).failed, 1u);
}

TEST_F(ProcessorTest, EmptyNamesLeaveTwoBlanks) {
  auto processor = Make();
  EXPECT_TRUE(processor->Process(manifest::Manifest{}, [](const manifest::Manifest&) {}, ""));
  auto plain = std::make_shared<Processor>(&tracer_, std::make_shared<Console>(true, out_, err_),
                                           std::make_shared<Expander>(nullptr, nullptr), nullptr, nullptr);
  EXPECT_TRUE(plain->Process(manifest::FileInfo{}, [](const manifest::FileInfo&) {}));
  EXPECT_EQ(out_.str(), "Manifest  succeeded\nFile  succeeded\n");
}

TEST_F(ProcessorTest, TraceFollowsTheTracersLevel) {
  auto processor = Make();
  manifest::FileInfo file;
  file.path = u"a.txt";
  tracer_.SetMaxLevel(700);
  EXPECT_FALSE(processor->Process(file, [](const manifest::FileInfo&) { throw std::runtime_error("gone"); }));
  EXPECT_EQ(tracer_.Texts(), std::vector<std::string>{"gone"});
  tracer_.Clear();
  tracer_.SetMaxLevel(200);
  EXPECT_FALSE(processor->Process(file, [](const manifest::FileInfo&) { throw std::runtime_error("gone"); }));
  EXPECT_TRUE(tracer_.Texts().empty());
  EXPECT_EQ(err_.str(), "File a.txt+ failed. Reason: gone\nFile a.txt+ failed. Reason: gone\n");
}

// Copying, expanding and naming the record come before the guard: their failures reach the caller
// with nothing written or counted.
TEST_F(ProcessorTest, FailuresBeforeTheCallbackAreTheCallers) {
  auto processor = Make();
  bool called = false;
  const auto callback = [&](const manifest::FileInfo&) { called = true; };
  manifest::FileInfo file;
  file.path = u"a.txt";
  expander_->fail = true;
  EXPECT_THROW(processor->Process(file, callback), std::runtime_error);
  expander_->fail = false;
  file.path = Text(u"\xD800");
  EXPECT_THROW(processor->Process(file, callback), std::bad_cast);
  EXPECT_FALSE(called);
  EXPECT_TRUE(filter_->seen.empty());
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
  EXPECT_TRUE(tracer_.Texts().empty());
  EXPECT_EQ(AllCounts(), std::vector<std::uint32_t>(kItemKindCount * 3, 0));
}

// A directory's callback processes its files on the same processor.
TEST_F(ProcessorTest, CallbacksNestOnTheSameProcessor) {
  auto processor = Make();
  manifest::FileDirInfo dir;
  dir.path = u"bin";
  dir.files.resize(2);
  dir.files[0].path = u"a.txt";
  dir.files[1].path = u"b.txt";
  const bool ok = processor->Process(dir, [&](const manifest::FileDirInfo& expanded) {
    bool all = true;
    for (const auto& file : expanded.files) {
      all = processor->Process(file, [](const manifest::FileInfo& f) {
        if (f.path == Text(u"b.txt+")) throw std::runtime_error("missing");
      }) && all;
    }
    if (!all) throw std::runtime_error("A file failed");
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(out_.str(), "File a.txt+ succeeded\n");
  EXPECT_EQ(err_.str(), "File b.txt+ failed. Reason: missing\nDirectory bin+ failed. Reason: A file failed\n");
  EXPECT_EQ(statistics_->CountsOf(ItemKind::File).succeeded, 1u);
  EXPECT_EQ(statistics_->CountsOf(ItemKind::File).failed, 1u);
  EXPECT_EQ(statistics_->CountsOf(ItemKind::FileDir).failed, 1u);
}

TEST_F(ProcessorTest, ConsoleAndExpanderAreRequired) {
  auto console = std::make_shared<Console>(true, out_, err_);
  EXPECT_THROW(Processor(&tracer_, nullptr, expander_, filter_, statistics_), std::invalid_argument);
  EXPECT_THROW(Processor(&tracer_, console, nullptr, filter_, statistics_), std::invalid_argument);
  EXPECT_EQ(tracer_.RefCount(), 1);
}

}  // namespace
}  // namespace ostinel
