/*
 * Checks how a configuration becomes a group of actions and how that group runs, with fakes in
 * place of the working parts. Most tests share one string log: the factory's overrides add a line
 * when a part is created, fake actions add one when they run, and fake statistics add one when the
 * summary is printed. Comparing it with an expected list therefore checks creation, order and the
 * moment of the summary together. The log is held by reference, so it has to be declared before
 * what writes to it. The last test needs no log and fixes the JSON trace of a configuration.
 */
#include "application.h"
#include "composite.h"
#include "console.h"
#include "environment.h"
#include "exception.h"
#include "factory.h"
#include "filter.h"
#include "iprocessor.h"
#include "statistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using Log = std::vector<std::string>;

// Stands in for a real action: it leaves one "run" line in the log and then ends in the way chosen
// at construction.
class FakeAction : public IAction {
 public:
  // kTrue and kFalse become the result of Run; kThrow makes it throw a std::runtime_error whose
  // text is the name followed by " broke".
  enum Outcome { kTrue, kFalse, kThrow };
  FakeAction(Log& log, std::string name, Outcome outcome = kTrue)
      : log_(log), name_(std::move(name)), outcome_(outcome) {}
  bool Run() override {
    // Logged before the outcome is looked at, so a throwing action is still seen to have started;
    // the throwing tests below rely on that.
    log_.push_back("run " + name_);
    if (outcome_ == kThrow) throw std::runtime_error(name_ + " broke");
    return outcome_ == kTrue;
  }

 private:
  // Not owned. The log must outlive the action, which may be released late through a shared
  // pointer.
  Log& log_;
  std::string name_;
  Outcome outcome_;
};

// Drops its messages. What the tests look at is whether a console pointer was handed over, not
// what was written to it.
class FakeConsole : public IConsole {
 public:
  void Write(ConsoleMessage, const std::string&) override {}
};

// Ignores the counters and records just the request for a summary, which is how the tests see when
// the group reports.
class FakeStatistics : public IStatistics {
 public:
  explicit FakeStatistics(Log& log) : log_(log) {}
  void Succeeded(ItemKind) override {}
  void Skipped(ItemKind) override {}
  void Failed(ItemKind) override {}
  void PrintSummary(const std::shared_ptr<IConsole>& console) override {
    // A null console gets a text of its own, so a summary asked for without one fails the
    // comparison instead of passing as "summary".
    log_.push_back(console ? "summary" : "summary without console");
  }

 private:
  Log& log_;
};

// Reports success without calling the item callback, so no fake action or test depends on items
// being visited.
class FakeProcessor : public IProcessor {
 public:
  bool Process(const manifest::RegistryValueInfo&, const ItemCallback<manifest::RegistryValueInfo>&) override {
    return true;
  }
  bool Process(const manifest::RegistryInfo&, const ItemCallback<manifest::RegistryInfo>&) override { return true; }
  bool Process(const manifest::Configuration&, const ItemCallback<manifest::Configuration>&,
               const std::string&) override {
    return true;
  }
  bool Process(const manifest::Manifest&, const ItemCallback<manifest::Manifest>&, const std::string&) override {
    return true;
  }
  bool Process(const manifest::FileDirInfo&, const ItemCallback<manifest::FileDirInfo>&) override { return true; }
  bool Process(const manifest::FileInfo&, const ItemCallback<manifest::FileInfo>&) override { return true; }
  bool Process(const manifest::EnvironmentInfo&, const ItemCallback<manifest::EnvironmentInfo>&) override {
    return true;
  }
};

// Expand leaves the text as it is and no two variables count as the same, so paths reach the log
// unchanged.
class FakeEnvironment : public IEnvironment {
 public:
  void AddVariable(const manifest::Text&, const manifest::Text&) override {}
  void Expand(manifest::Text&) override {}
  bool IsSameVariable(const manifest::Text&, const manifest::Text&) override { return false; }
};

// Lets everything through: false means that the item is not filtered out.
class FakeFilter : public IFilter {
 public:
  bool IsFiltered(const manifest::RegistryValueInfo&) override { return false; }
  bool IsFiltered(const manifest::RegistryInfo&) override { return false; }
  bool IsFiltered(const manifest::Configuration&) override { return false; }
  bool IsFiltered(const manifest::Manifest&) override { return false; }
  bool IsFiltered(const manifest::FileDirInfo&) override { return false; }
  bool IsFiltered(const manifest::FileInfo&) override { return false; }
  bool IsFiltered(const manifest::EnvironmentInfo&) override { return false; }
};

// The factory's own slots, logged with what they were given; every action is a fake.
class LoggingFactory : public Factory {
 public:
  // The base class gets a null pointer here, and the slots overridden below do not use it.
  explicit LoggingFactory(Log& log) : Factory(nullptr), log_(log) {}

  // Read when CreateGenerate runs and copied into the fake action, so a test has to set it before
  // it calls CreateAction.
  FakeAction::Outcome generateOutcome = FakeAction::kTrue;
  // Makes CreateVerify throw after logging its line, at a point where the group already holds
  // other parts.
  bool throwOnVerify = false;

  std::shared_ptr<IStorage> CreateStorage() override {
    log_.push_back("storage");
    // The storage is null in these tests. The slots that receive it leave the parameter unnamed,
    // so it does not count towards the "incomplete" mark.
    return nullptr;
  }
  std::shared_ptr<IStatistics> CreateStatistics() override {
    log_.push_back("statistics");
    return std::make_shared<FakeStatistics>(log_);
  }
  std::shared_ptr<IFilter> CreateFilter(std::shared_ptr<const Config>) override {
    log_.push_back("filter");
    return std::make_shared<FakeFilter>();
  }
  std::shared_ptr<IConsole> CreateConsole(bool verbose) override {
    log_.push_back(verbose ? "console verbose" : "console");
    return std::make_shared<FakeConsole>();
  }
  std::shared_ptr<IProcessor> CreateProcessor(std::shared_ptr<IConsole> console,
                                              std::shared_ptr<IStatistics> statistics,
                                              std::shared_ptr<IEnvironment> environment,
                                              std::shared_ptr<IFilter> filter) override {
    // One letter for each part that was handed over and a dash for each null one: "csef" means all
    // four are there, "c---" means just the console.
    log_.push_back(std::string("processor ") + (console ? "c" : "-") + (statistics ? "s" : "-") +
                   (environment ? "e" : "-") + (filter ? "f" : "-"));
    return std::make_shared<FakeProcessor>();
  }
  std::shared_ptr<IEnvironment> CreateEnvironment(std::shared_ptr<const Config>) override {
    log_.push_back("environment");
    return std::make_shared<FakeEnvironment>();
  }
  std::shared_ptr<IAction> CreateDisplayVersion(std::shared_ptr<IConsole> console) override {
    log_.push_back(console ? "version" : "version without console");
    return std::make_shared<FakeAction>(log_, "version");
  }
  std::shared_ptr<IAction> CreateGenerate(const std::string& configPath, const std::string& manifestPath,
                                          std::shared_ptr<IProcessor> processor, std::shared_ptr<IStorage>,
                                          std::shared_ptr<IEnvironment> environment) override {
    // The suffix appears when the processor or the environment is null, so a part lost on the way
    // to the action shows up as a different log line.
    log_.push_back("generate " + configPath + " " + manifestPath + (processor && environment ? "" : " incomplete"));
    return std::make_shared<FakeAction>(log_, "generate", generateOutcome);
  }
  std::shared_ptr<IAction> CreateVerify(const std::string& manifestPath, std::shared_ptr<IProcessor> processor,
                                        std::shared_ptr<IStorage>, std::shared_ptr<IEnvironment> environment) override {
    log_.push_back("verify " + manifestPath + (processor && environment ? "" : " incomplete"));
    // Thrown after the log line, as a real constructor might fail: no action is returned to the
    // caller.
    if (throwOnVerify) throw std::runtime_error("no verifier");
    return std::make_shared<FakeAction>(log_, "verify");
  }
  std::shared_ptr<IAction> CreateNormalize(const std::string& manifestPath, std::shared_ptr<IStorage>) override {
    log_.push_back("normalize " + manifestPath);
    return std::make_shared<FakeAction>(log_, "normalize");
  }
  std::shared_ptr<IAction> CreateCheckSingleFile(const Config::SingleFileCheck& check,
                                                 std::shared_ptr<IProcessor> processor,
                                                 std::shared_ptr<IConsole> console) override {
    // This slot takes a console instead of an environment, so the "incomplete" mark depends on the
    // processor and the console.
    log_.push_back("single " + check.path + (processor && console ? "" : " incomplete"));
    return std::make_shared<FakeAction>(log_, "single");
  }

 private:
  Log& log_;
};

// A request with just the configuration path set; the other fields keep their defaults, and a test
// that needs them fills them in.
Config::Generate GenerateRequest() {
  Config::Generate generate;
  generate.configPath = "/c.xml";
  return generate;
}

// Builds a Config inside an expression, so a table row can hold a finished object. The argument is
// a callable that takes Config& and changes what it needs.
template <class Set>
Config With(Set set) {
  Config config;
  set(config);
  return config;
}

// Each row gives a configuration and the full log expected from creating, running and releasing
// its action. A part created needlessly, left out or built in another order makes the lists
// differ.
TEST(Factory, EachConfigurationGetsItsActionsAndOnlyGenerateAndVerifyASummary) {
  const struct {
    const char* name;
    Config config;
    Log log;
  } cases[] = {
      {"nothing requested", Config{}, {}},
      {"version", With([](Config& c) { c.isDisplayVersion = true; }), {"console", "version", "run version"}},
      {"generate, then normalize of its manifest",
       With([](Config& c) {
         // One manifest path serves both actions: generate gets it as its target and normalize as
         // its input, which is why "/m.xml" stands in both log lines.
         c.manifest = "/m.xml";
         c.isVerbose = true;
         c.isNormalizeAction = true;
         c.generate = GenerateRequest();
       }),
       {"storage", "console verbose", "statistics", "filter", "environment", "processor csef", "generate /c.xml /m.xml",
        "normalize /m.xml", "run generate", "run normalize", "summary"}},
      {"verify",
       With([](Config& c) {
         c.manifest = "/m.xml";
         c.isVerifyAction = true;
       }),
       {"storage", "console", "statistics", "filter", "environment", "processor csef", "verify /m.xml", "run verify",
        "summary"}},
      {"verbose normalize is not verbose",
       With([](Config& c) {
         // Normalize alone creates no console, so the verbose flag has nothing to act on and the
         // expected log has no "console verbose".
         c.manifest = "/m.xml";
         c.isVerbose = true;
         c.isNormalizeAction = true;
       }),
       {"storage", "normalize /m.xml", "run normalize"}},
      {"single file: console, no statistics",
       With([](Config& c) {
         // The flag is set, yet the expected line is plain "console": a single file check does not
         // pass it on.
         c.isVerbose = true;
         c.singleFileCheck = Config::SingleFileCheck{"f.bin", manifest::CheckType::Sha256};
       }),
       {"console", "processor c---", "single f.bin", "run single"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    auto factory = std::make_shared<LoggingFactory>(log);
    std::shared_ptr<IAction> action = factory->CreateAction(std::make_shared<const Config>(c.config));
    EXPECT_TRUE(action->Run());
    // Released before the comparison because the group prints its summary while it is released;
    // comparing earlier would miss the last line.
    action.reset();
    EXPECT_EQ(log, c.log);
  }
}

// A generate that returns false and one that throws are different cases: the first lets the next
// action run, the second ends the run, and both still print the summary.
TEST(Factory, NormalizeFollowsAFailedGenerateButNotAThrowingOne) {
  const Config config = With([](Config& c) {
    c.manifest = "/m.xml";
    c.isNormalizeAction = true;
    c.generate = GenerateRequest();
  });
  {
    Log log;
    auto factory = std::make_shared<LoggingFactory>(log);
    factory->generateOutcome = FakeAction::kFalse;
    std::shared_ptr<IAction> action = factory->CreateAction(std::make_shared<const Config>(config));
    // Drops the creation lines, so the comparison below covers the run and the release alone.
    log.clear();
    // Normalize succeeds here, but the false of the earlier action must not be overwritten by it.
    EXPECT_FALSE(action->Run());
    action.reset();
    EXPECT_EQ(log, (Log{"run generate", "run normalize", "summary"}));
  }
  {
    Log log;
    auto factory = std::make_shared<LoggingFactory>(log);
    factory->generateOutcome = FakeAction::kThrow;
    try {
      // Declared inside the try block so that unwinding destroys the group before the handler
      // starts. Declared outside, it would still be alive in the handler and the log would lack
      // "summary".
      std::shared_ptr<IAction> action = factory->CreateAction(std::make_shared<const Config>(config));
      log.clear();
      action->Run();
      // Reached when Run returns normally, which would mean that the group swallowed the
      // exception.
      ADD_FAILURE() << "the generate action's exception was lost";
    } catch (const std::runtime_error& error) {
      // The summary is out before the error is handled.
      EXPECT_STREQ(error.what(), "generate broke");
      EXPECT_EQ(log, (Log{"run generate", "summary"}));
    }
  }
}

TEST(Factory, AFailedCreationPassesThroughAndReleasesWhatWasBuilt) {
  Log log;
  auto factory = std::make_shared<LoggingFactory>(log);
  factory->throwOnVerify = true;
  // The exception leaves CreateAction itself, so the caller gets no action and the half-built
  // group is released during unwinding.
  EXPECT_THROW(factory->CreateAction(std::make_shared<const Config>(With([](Config& c) { c.isVerifyAction = true; }))),
               std::runtime_error);
  // The group already had its console and statistics: it summarises while it is released.
  EXPECT_EQ(log.back(), "summary");
}

TEST(Factory, SlotsOfLaterStepsSayWhatIsMissingAndUnknownCheckTypesAreRefused) {
  // The real factory this time, built with a null argument: the calls below are expected to fail
  // on their own arguments.
  auto factory = std::make_shared<Factory>(nullptr);
  // Turns a call into its error text. GetCurrentExceptionText takes no argument and so belongs
  // inside the handler; exceptions of other types pass through and fail the test.
  const auto textOf = [](const auto& call) -> std::string {
    try {
      call();
    } catch (const Exception&) {
      return GetCurrentExceptionText();
    }
    return "no exception";
  };
  const manifest::CheckInfo unknown{static_cast<manifest::CheckType>(5), {}};
  // Every slot is built now; the verify action still refuses to be built without its parts.
  EXPECT_THROW(factory->CreateVerify("m", nullptr, nullptr, nullptr), std::invalid_argument);

  EXPECT_EQ(textOf([&] { factory->CreateFileChecker(unknown); }), "Unknown check type 5");
  EXPECT_EQ(textOf([&] { factory->CreateRegistryChecker(unknown); }), "Unknown check type 5");
  // The largest 32-bit value shows that the number is printed unsigned: 4294967295 and not -1.
  EXPECT_EQ(textOf([&] { factory->CreateValueProvider(static_cast<manifest::CheckType>(0xFFFFFFFF)); }),
            "Unknown check type 4294967295");
}

TEST(Composite, RunsEveryActionInOrderAndSummarisesOnlyWithConsoleAndStatistics) {
  // Which parts the group is given, how its actions end, and what is expected: the result of Run
  // and whether a summary follows.
  const struct {
    bool console;
    bool statistics;
    std::vector<FakeAction::Outcome> outcomes;
    bool result;
    bool summary;
  } cases[] = {
      {true, true, {}, true, true},
      {true, false, {FakeAction::kTrue}, true, false},
      {false, true, {FakeAction::kFalse, FakeAction::kTrue}, false, false},
      {true, true, {FakeAction::kTrue, FakeAction::kFalse, FakeAction::kTrue}, false, true},
  };
  for (const auto& c : cases) {
    // The number of outcomes differs from row to row (0, 1, 2, 3), so it is enough to name the
    // failing one.
    SCOPED_TRACE(c.outcomes.size());
    Log log;
    Log expected;
    {
      // The inner block ends the life of the group before the log is compared, since its summary
      // comes with the release.
      Composite composite;
      if (c.console) composite.SetConsole(std::make_shared<FakeConsole>());
      if (c.statistics) composite.SetStatistics(std::make_shared<FakeStatistics>(log));
      for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
        composite.Append(std::make_shared<FakeAction>(log, std::to_string(i), c.outcomes[i]));
        // A line is expected for each action whatever came before it: in the last row the second
        // action fails, the third still runs, and the result is false.
        expected.push_back("run " + std::to_string(i));
      }
      // The result is true when no action failed, which makes an empty group succeed.
      EXPECT_EQ(composite.Run(), c.result);
    }
    if (c.summary) expected.push_back("summary");
    EXPECT_EQ(log, expected);
  }
}

TEST(Composite, AnExceptionEndsTheRun) {
  Log log;
  Composite composite;
  // No console and no statistics are set, so no summary can hide what the log shows about the two
  // actions.
  composite.Append(std::make_shared<FakeAction>(log, "a", FakeAction::kThrow));
  composite.Append(std::make_shared<FakeAction>(log, "b"));
  EXPECT_THROW(composite.Run(), std::runtime_error);
  EXPECT_EQ(log, Log{"run a"});
}

TEST(ApplicationConfig, TheTraceShowsEveryFieldAsPrettyJson) {
  Config config;
  config.manifest = "/p/m.xml";
  // Slashes are escaped as "\/", flags and numbers are written as strings, and the optional fields
  // that are unset here, such as logFile, are left out entirely.
  EXPECT_EQ(ConfigToJson(config),
            "{\n"
            "    \"manifest\": \"\\/p\\/m.xml\",\n"
            "    \"isVerbose\": \"false\",\n"
            "    \"isNormalizeAction\": \"false\",\n"
            "    \"isVerifyAction\": \"false\",\n"
            "    \"isDisplayVersion\": \"false\",\n"
            "    \"logLevel\": \"0\"\n"
            "}\n");

  config.isVerbose = true;
  config.logFile = "t.log";
  config.logLevel = 800;
  config.singleFileCheck = Config::SingleFileCheck{"f", manifest::CheckType::Sha256};
  Config::Generate generate = GenerateRequest();
  generate.version = 601;
  generate.os = manifest::Os::Windows;
  generate.bitness = manifest::Bitness::Bits64;
  config.generate = generate;
  // The nested records are turned into compact JSON first and then stored as strings, so they are
  // escaped twice: "/c.xml" becomes "\/c.xml" in the inner text and "\\\/c.xml" in the outer one.
  EXPECT_EQ(ConfigToJson(config),
            "{\n"
            "    \"manifest\": \"\\/p\\/m.xml\",\n"
            "    \"isVerbose\": \"true\",\n"
            "    \"isNormalizeAction\": \"false\",\n"
            "    \"isVerifyAction\": \"false\",\n"
            "    \"isDisplayVersion\": \"false\",\n"
            "    \"logFile\": \"t.log\",\n"
            "    \"logLevel\": \"800\",\n"
            "    \"singleFileCheck\": \"{\\\"filePath\\\":\\\"f\\\",\\\"checkType\\\":\\\"Sha256\\\"}\",\n"
            "    \"generate\": "
            "\"{\\\"configPath\\\":\\\"\\\\\\/c.xml\\\",\\\"version\\\":\\\"601\\\",\\\"os\\\":\\\"Windows\\\"}\"\n"
            "}\n");
}

}  // namespace
}  // namespace ostinel
