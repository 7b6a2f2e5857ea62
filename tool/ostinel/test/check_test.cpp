/*
 * Tests the checkers for files and registry values, alone and combined in an any-of list, by the
 * traces they write and the exceptions they throw. Most tests use a factory whose data objects and
 * value providers are fakes: a test puts an ObjectState in a map, the factory turns it into an
 * object when a checker asks, and a provider reads that object into the value to compare. The
 * fixture shares one tracer and one factory within a test, so a test with several cases resets
 * what the previous one left. The last test replaces the fakes with real files and hashers.
 */
#include "check/anyof.h"
#include "check/exception.h"
#include "check/exists.h"
#include "check/hash.h"
#include "check/not_exists.h"
#include "check/value.h"
#include "exception.h"
#include "factory.h"
#include "ichecker.h"
#include "idata_object.h"
#include "ivalue_provider.h"
#include "utils/utils.h"

#include "support/temp_directory.h"
#include "support/test_files.h"
#include "support/test_services.h"

#include <component/uvo/text/base64.h>
#include <component/uvo/text/conversion.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostinel {
namespace {

using manifest::CheckInfo;
using manifest::CheckType;
using manifest::RegistryType;
using manifest::Text;

// The view belongs to a temporary result, so it is copied into a string before that temporary goes
// away.
std::string Base64(const std::string& text) {
  return std::string(uvo::text::EncodeBase64(test::MakeBytes(text)).view());
}

// What a data object is on the fake disk or in the fake registry.
struct ObjectState {
  // The defaults describe a present, empty and readable object. A plain {} in the case tables
  // therefore means "exists", not "missing".
  bool exists = true;
  std::string content;
  // Set: reading fails with this text, as an unreadable file does.
  std::string readFailure;
  // Set: even asking whether it exists fails, as a registry value of another type does.
  std::string typeFailure;
};

ObjectState Present(std::string content = "") {
  return ObjectState{true, std::move(content), "", ""};
}
ObjectState Missing() {
  return ObjectState{false, "", "", ""};
}
// Exists() still answers true for this state and only Open() throws, which separates checks that
// read the content from those that do not.
ObjectState Unreadable(std::string content, std::string failure) {
  return ObjectState{true, std::move(content), std::move(failure), ""};
}
// Exists() throws for this state although the object is marked as present, so a checker cannot
// take the failure for absence.
ObjectState WrongType(std::string failure) {
  return ObjectState{true, "", "", std::move(failure)};
}

class FakeObject : public IDataObject {
 public:
  // bytes_ is built from state_.content, since the parameter has been moved from by then. This
  // relies on state_ being declared before bytes_, because members are initialized in declaration
  // order.
  explicit FakeObject(ObjectState state) : state_(std::move(state)), bytes_(test::MakeBytes(state_.content)) {}

  bool Exists() override {
    // Tested before the exists flag, so a type failure wins over either answer.
    if (!state_.typeFailure.empty()) throw Exception(UVO_SOURCE_FILE, __LINE__, state_.typeFailure);
    return state_.exists;
  }
  uvo::iface_ptr_t<uvo::IIO> Open() override {
    // Both a missing and an unreadable object fail here. A missing one without a text of its own
    // reports "not found", which the any-of tests expect to see unchanged.
    if (!state_.exists || !state_.readFailure.empty())
      throw Exception(UVO_SOURCE_FILE, __LINE__, state_.readFailure.empty() ? "not found" : state_.readFailure);
    return utils::MakeMemoryReader(bytes_);
  }

 private:
  ObjectState state_;
  uvo::types::byte_vector_t bytes_;
};

// The content itself for Value; for the hashes a stand-in digest: the content behind a tag that
// differs between the two, so one content never matches both.
class FakeProvider : public IValueProvider {
 public:
  explicit FakeProvider(std::string tag) : tag_(std::move(tag)) {}
  void GetValue(const std::shared_ptr<IDataObject>& object, uvo::types::byte_vector_t& value) override {
    // Counted before the object is opened, so a call whose read fails counts too. Zero calls then
    // means that the provider was not asked at all.
    ++calls;
    const uvo::iface_ptr_t<uvo::IIO> stream = object->Open();
    const uvo::types::byte_vector_t content = utils::ReadAll(*stream);
    // The assignment drops whatever the caller's buffer held. With tag "G:" and content "data" the
    // result is "G:data".
    value = test::MakeBytes(tag_);
    value.append(content.data(), content.data() + content.size());
  }
  int calls = 0;

 private:
  std::string tag_;
};

// Gives the digest the fake provider would produce. The prefix must stay equal to the tag of
// FakeFactory::gost, as the prefix in ShaOf must to that of sha.
std::string GostOf(const std::string& content) {
  return "G:" + content;
}
std::string ShaOf(const std::string& content) {
  return "S:" + content;
}

// The real factory's checker creation over fake data objects and value providers.
class FakeFactory : public Factory {
 public:
  using Factory::Factory;

  std::shared_ptr<IDataObject> CreateFile(const Text& path) override {
    // operator[] inserts a default state for an unknown path, so a file that a test forgot to set
    // up appears as present and empty. A test that needs absence has to store Missing()
    // explicitly.
    return std::make_shared<FakeObject>(files[utils::ToNarrow(path.view())]);
  }
  std::shared_ptr<IDataObject> CreateRegistry(const Text& keyPath, const Text& valueName, RegistryType type) override {
    // Recorded on each creation, which lets tests see both the type that was passed on and how
    // many data objects were made.
    types.push_back(type);
    return std::make_shared<FakeObject>(
        values[utils::ToNarrow(keyPath.view()) + "|" + utils::ToNarrow(valueName.view())]);
  }
  std::shared_ptr<IValueProvider> CreateValueProvider(CheckType type) override {
    providerTypes.push_back(type);
    switch (type) {
      case CheckType::Gost2012:
        return gost;
      case CheckType::Sha256:
        return sha;
      case CheckType::Value:
        return raw;
      default:
        // Other types get a provider without a tag instead of an exception. The exceptions that
        // tests expect for unknown types therefore cannot come from this override.
        return std::make_shared<FakeProvider>("");
    }
  }

  std::map<std::string, ObjectState> files;
  // Keyed "<key path>|<value name>".
  std::map<std::string, ObjectState> values;
  std::vector<RegistryType> types;
  std::vector<CheckType> providerTypes;
  // Each provider is one shared instance that every checker of its type receives, so its call
  // count adds up over the whole test.
  std::shared_ptr<FakeProvider> gost = std::make_shared<FakeProvider>("G:");
  std::shared_ptr<FakeProvider> sha = std::make_shared<FakeProvider>("S:");
  std::shared_ptr<FakeProvider> raw = std::make_shared<FakeProvider>("");
};

// The description of what `call` threw, or "" when it returned.
std::string ReasonOf(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    // Called inside the handler because the current exception exists only there. Catching
    // everything also covers types that do not derive from std::exception.
    return GetCurrentExceptionText();
  }
  return "";
}

// The wrapper text belongs to mismatches only. A failure to read the object keeps its own text, so
// the tables below show those reasons without this prefix.
std::string Mismatch(const std::string& checker, const std::string& reason) {
  return "Verification mismatch with '" + checker + "' checker. Reason: " + reason;
}

// The expected value is given as raw bytes, not as Base64; Base64 appears only in the texts of the
// hash checkers.
CheckInfo Entry(CheckType type, const std::string& expected = "") {
  return CheckInfo{type, test::MakeBytes(expected)};
}

// Holds the tracer and the fake factory for one test, and checks at the end that nothing kept a
// reference to the tracer.
class CheckTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The factory is dropped first because it may hold the tracer. Checkers are locals of the test
    // body and are gone by now, so the one remaining reference is the fixture's own.
    factory_.reset();
    EXPECT_EQ(tracer_.RefCount(), 1);
  }

  std::vector<std::string> Traces() const { return tracer_.Texts(); }

  // Declared before factory_, which receives its address: the tracer is thus built first and
  // destroyed last.
  uvo::test::CapturingTracer tracer_;
  std::shared_ptr<FakeFactory> factory_ = std::make_shared<FakeFactory>(&tracer_);
  const Text path_{u"/opt/app/bin/tool"};
  const Text key_{u"HKEY_LOCAL_MACHINE\\Software\\App"};
  const Text name_{u"Version"};
};

// One check of one object, with the exact reason and the full list of trace lines. The success
// line is traced only after a check has passed, so failing cases end one line earlier.
struct SingleCase {
  const char* label;
  CheckInfo entry;
  ObjectState object;
  // "" when the check passes.
  std::string reason;
  std::vector<std::string> traces;
};

TEST_F(CheckTest, FileChecksTraceAndGiveTheExactReason) {
  const std::string p = "/opt/app/bin/tool";
  // The two prefix cases compare "ab" and "abcd" with "abc", so a comparison over the shorter
  // length alone would wrongly pass both. For the changed GOST case the fake digests are "G:dat4"
  // and "G:data", and the reason reads "RzpkYXQ0 != expected RzpkYXRh".
  const std::vector<SingleCase> cases{
      {"exists",
       Entry(CheckType::Exists),
       {},
       "",
       {"Checking existence of file " + p + " ...", "File " + p + " exists."}},
      {"exists, missing",
       Entry(CheckType::Exists),
       Missing(),
       Mismatch("Exists", "File " + p + " not exists"),
       {"Checking existence of file " + p + " ..."}},
      // Existence never reads the content.
      {"exists, unreadable",
       Entry(CheckType::Exists),
       Unreadable("", "Access denied"),
       "",
       {"Checking existence of file " + p + " ...", "File " + p + " exists."}},
      {"absent",
       Entry(CheckType::NotExists),
       Missing(),
       "",
       {"Checking absence of file " + p + " ...", "File " + p + " not exists."}},
      {"absent, present",
       Entry(CheckType::NotExists),
       {},
       Mismatch("NotExists", "File " + p + " exists"),
       {"Checking absence of file " + p + " ..."}},
      {"value",
       Entry(CheckType::Value, "abc"),
       Present("abc"),
       "",
       {"Checking value of file " + p + " ...", "File " + p + " has expected value"}},
      {"value, expected is a prefix",
       Entry(CheckType::Value, "ab"),
       Present("abc"),
       Mismatch("Value", "File " + p + " has unexpected value"),
       {"Checking value of file " + p + " ..."}},
      {"value, actual is a prefix",
       Entry(CheckType::Value, "abcd"),
       Present("abc"),
       Mismatch("Value", "File " + p + " has unexpected value"),
       {"Checking value of file " + p + " ..."}},
      {"value, both empty",
       Entry(CheckType::Value),
       {},
       "",
       {"Checking value of file " + p + " ...", "File " + p + " has expected value"}},
      {"value, unreadable",
       Entry(CheckType::Value, "abc"),
       Unreadable("abc", "Access denied"),
       "Access denied",
       {"Checking value of file " + p + " ..."}},
      {"gost",
       Entry(CheckType::Gost2012, GostOf("data")),
       Present("data"),
       "",
       {"Checking value of file " + p + " ...", "Hash for file " + p + " evaluated: " + Base64(GostOf("data")),
        "File " + p + " has expected value " + Base64(GostOf("data"))}},
      {"gost, changed",
       Entry(CheckType::Gost2012, GostOf("data")),
       Present("dat4"),
       Mismatch("Gost2012", "File " + p + " has unexpected hash " + Base64(GostOf("dat4")) + " != expected " +
                                Base64(GostOf("data"))),
       {"Checking value of file " + p + " ...", "Hash for file " + p + " evaluated: " + Base64(GostOf("dat4"))}},
      {"sha256, changed",
       Entry(CheckType::Sha256, ShaOf("data")),
       Present("other"),
       Mismatch("Sha256", "File " + p + " has unexpected hash " + Base64(ShaOf("other")) + " != expected " +
                              Base64(ShaOf("data"))),
       {"Checking value of file " + p + " ...", "Hash for file " + p + " evaluated: " + Base64(ShaOf("other"))}},
      {"sha256, empty expected digest shows as empty text",
       Entry(CheckType::Sha256),
       Present("x"),
       Mismatch("Sha256", "File " + p + " has unexpected hash " + Base64(ShaOf("x")) + " != expected "),
       {"Checking value of file " + p + " ...", "Hash for file " + p + " evaluated: " + Base64(ShaOf("x"))}},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Replaces the state of the previous case under the same path. The tracer is cleared as well,
    // since the traces are compared as a whole list.
    factory_->files[p] = c.object;
    tracer_.Clear();
    const std::shared_ptr<IFileChecker> checker = factory_->CreateFileChecker(c.entry);
    EXPECT_EQ(ReasonOf([&] { checker->Check(path_); }), c.reason);
    EXPECT_EQ(Traces(), c.traces);
    // Holds for failing cases too: a checker reports failure by its exception and does not trace
    // it at another level.
    for (const auto& line : tracer_.Lines()) EXPECT_EQ(line.level, 800u);
  }
}

TEST_F(CheckTest, RegistryChecksTraceAndGiveTheExactReason) {
  const std::string k = "HKEY_LOCAL_MACHINE\\Software\\App";
  const std::string where = "Version in " + k;
  // The texts differ from those for files: the value name comes before the key path, and the hash
  // checkers write no line with the evaluated digest. A changed value therefore leaves a single
  // trace line.
  const std::vector<SingleCase> cases{
      {"exists",
       Entry(CheckType::Exists),
       {},
       "",
       {"Checking existence of registry key " + where + " ...", "Registry key Version exists in " + k}},
      {"exists, missing",
       Entry(CheckType::Exists),
       Missing(),
       Mismatch("Exists", "Registry key " + where + " not exists"),
       {"Checking existence of registry key " + where + " ..."}},
      {"absent",
       Entry(CheckType::NotExists),
       Missing(),
       "",
       {"Checking absence of registry key " + where + " ...", "Registry key Version not exists in " + k}},
      {"absent, present",
       Entry(CheckType::NotExists),
       {},
       Mismatch("NotExists", "Registry key " + where + " exists"),
       {"Checking absence of registry key " + where + " ..."}},
      // The data object's own reason, not "exists".
      {"absent, another type",
       Entry(CheckType::NotExists),
       WrongType("Registry value Version has type REG_DWORD instead of REG_SZ"),
       "Registry value Version has type REG_DWORD instead of REG_SZ",
       {"Checking absence of registry key " + where + " ..."}},
      {"value",
       Entry(CheckType::Value, "1.0"),
       Present("1.0"),
       "",
       {"Checking registry key " + where + " ...", "Registry key " + where + " has expected value"}},
      {"value, expected is a prefix",
       Entry(CheckType::Value, "1."),
       Present("1.0"),
       Mismatch("Value", "Registry key " + where + " has unexpected value"),
       {"Checking registry key " + where + " ..."}},
      // No "evaluated" line for registry values.
      {"gost",
       Entry(CheckType::Gost2012, GostOf("1.0")),
       Present("1.0"),
       "",
       {"Checking registry key " + where + " ...",
        "Registry key " + where + " has expected value " + Base64(GostOf("1.0"))}},
      {"sha256, changed",
       Entry(CheckType::Sha256, ShaOf("1.0")),
       Present("2.0"),
       Mismatch("Sha256", "Registry key " + where + " has unexpected hash " + Base64(ShaOf("2.0")) + " != expected " +
                              Base64(ShaOf("1.0"))),
       {"Checking registry key " + where + " ..."}},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Must match the key that FakeFactory::CreateRegistry builds, the key path and the value name
    // joined by '|'. Any other spelling would leave the checker with a default, present object.
    factory_->values[k + "|Version"] = c.object;
    factory_->types.clear();
    tracer_.Clear();
    const std::shared_ptr<IRegistryChecker> checker = factory_->CreateRegistryChecker(c.entry);
    EXPECT_EQ(ReasonOf([&] { checker->Check(key_, name_, RegistryType::Sz); }), c.reason);
    EXPECT_EQ(Traces(), c.traces);
    // One entry means that a check creates its data object once and passes the caller's type on
    // unchanged. The list was cleared above, or it would grow with each case.
    EXPECT_EQ(factory_->types, std::vector<RegistryType>{RegistryType::Sz});
  }
}

// Creation goes through the file interface for some types and the registry interface for others,
// while the casts look for the same family of checker classes behind both.
TEST_F(CheckTest, FactoryMakesEachTypesCheckerWithItsProvider) {
  EXPECT_TRUE(std::dynamic_pointer_cast<check::Exists>(factory_->CreateFileChecker(Entry(CheckType::Exists))));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<check::NotExists>(factory_->CreateRegistryChecker(Entry(CheckType::NotExists))));
  EXPECT_TRUE(std::dynamic_pointer_cast<check::Hash>(factory_->CreateFileChecker(Entry(CheckType::Gost2012))));
  EXPECT_TRUE(std::dynamic_pointer_cast<check::Hash>(factory_->CreateRegistryChecker(Entry(CheckType::Sha256))));
  EXPECT_TRUE(std::dynamic_pointer_cast<check::Value>(factory_->CreateFileChecker(Entry(CheckType::Value))));
  // Five checkers were made but only three providers requested, in creation order: Exists and
  // NotExists compare no value and need none.
  EXPECT_EQ(factory_->providerTypes,
            (std::vector<CheckType>{CheckType::Gost2012, CheckType::Sha256, CheckType::Value}));

  // A single checker with an unknown type is refused at creation. An any-of list takes such an
  // entry and throws when Check is called.
  const CheckInfo unknown{static_cast<CheckType>(5), {}};
  EXPECT_THROW(factory_->CreateFileChecker(unknown), Exception);
  EXPECT_THROW(factory_->CreateRegistryChecker(unknown), Exception);
}

// Each line passes one null and otherwise usable arguments, so the exception can be put down to
// that argument. The empty list given to AnyOf is not the cause, since an empty list is accepted
// at construction.
TEST_F(CheckTest, CheckersRefuseAMissingFactoryOrProvider) {
  const auto provider = std::make_shared<FakeProvider>("");
  EXPECT_THROW(check::Exists(&tracer_, nullptr), std::invalid_argument);
  EXPECT_THROW(check::NotExists(&tracer_, nullptr), std::invalid_argument);
  EXPECT_THROW(check::AnyOf(&tracer_, nullptr, {}), std::invalid_argument);
  EXPECT_THROW(check::Value(&tracer_, nullptr, provider, {}), std::invalid_argument);
  EXPECT_THROW(check::Value(&tracer_, factory_, nullptr, {}), std::invalid_argument);
  EXPECT_THROW(check::Hash(&tracer_, nullptr, provider, CheckType::Sha256, {}), std::invalid_argument);
  EXPECT_THROW(check::Hash(&tracer_, factory_, nullptr, CheckType::Sha256, {}), std::invalid_argument);
}

TEST_F(CheckTest, VerificationMismatchRecordsTheCheckersSource) {
  factory_->files["/opt/app/bin/tool"] = Missing();
  const struct {
    CheckType type;
    const char* source;
  } cases[]{{CheckType::Exists, "tool/ostinel/source/check/exists"},
            {CheckType::NotExists, "tool/ostinel/source/check/not_exists"},
            {CheckType::Value, "tool/ostinel/source/check/value"},
            {CheckType::Gost2012, "tool/ostinel/source/check/hash"}};
  // The cases build on each other. Exists needs the missing file, NotExists needs it present, and
  // the hash case reuses the "x" left by the value case. With the hash case moved to the front,
  // the read would fail with "not found", which is not a VerificationMismatch.
  for (const auto& c : cases) {
    if (c.type == CheckType::NotExists) factory_->files["/opt/app/bin/tool"] = Present("x");
    if (c.type == CheckType::Value) factory_->files["/opt/app/bin/tool"] = Present("x");
    try {
      // The expected bytes "y" match neither the raw content "x" nor the fake digest "G:x"; the
      // two existence checks take no account of them.
      factory_->CreateFileChecker(Entry(c.type, "y"))->Check(path_);
      ADD_FAILURE() << c.source;
    } catch (const check::VerificationMismatch& mismatch) {
      EXPECT_STREQ(mismatch.File(), c.source);
    }
  }
}

TEST_F(CheckTest, AnyOfStopsAtTheFirstPassingCheck) {
  factory_->files["/opt/app/bin/tool"] = Present("data");
  // The second entry would fail if it ran, as "S:x" differs from "S:data". The untouched sha
  // provider at the end shows that it was not evaluated.
  const auto checker = factory_->CreateAnyOfFileChecker(
      {Entry(CheckType::Gost2012, GostOf("data")), Entry(CheckType::Sha256, ShaOf("x"))});
  checker->Check(path_);
  const std::string b64 = Base64(GostOf("data"));
  EXPECT_EQ(Traces(), (std::vector<std::string>{
                          "Check [1] ...",
                          "Checking value of file /opt/app/bin/tool ...",
                          "Hash for file /opt/app/bin/tool evaluated: " + b64,
                          "File /opt/app/bin/tool has expected value " + b64,
                          "Check [1] - Succeeded",
                      }));
  EXPECT_EQ(factory_->sha->calls, 0);
}

TEST_F(CheckTest, AnyOfGoesOnAfterAFailedCheck) {
  factory_->files["/opt/app/bin/tool"] = Present("data");
  const auto checker = factory_->CreateAnyOfFileChecker(
      {Entry(CheckType::Gost2012, GostOf("old")), Entry(CheckType::Sha256, ShaOf("data"))});
  checker->Check(path_);
  const std::vector<std::string> traces = Traces();
  // Four lines come from the failed check (start, checking, evaluated, failed) and five from the
  // passing one, which adds its expected-value line. The assertion stops the test before the
  // indexes below could run past the end.
  ASSERT_EQ(traces.size(), 9u);
  EXPECT_EQ(traces[0], "Check [1] ...");
  EXPECT_EQ(traces[3], "Check [1] - Failed. " +
                           Mismatch("Gost2012", "File /opt/app/bin/tool has unexpected hash " + Base64(GostOf("data")) +
                                                    " != expected " + Base64(GostOf("old"))));
  EXPECT_EQ(traces[4], "Check [2] ...");
  EXPECT_EQ(traces[8], "Check [2] - Succeeded");
}

TEST_F(CheckTest, AnyOfCollectsReadFailuresLikeMismatches) {
  // The value check fails while reading, with a plain exception rather than a mismatch, and the
  // list still goes on. The second entry passes because existence does not need the content.
  factory_->values["K|V"] = Unreadable("1", "Access denied");
  const auto checker = factory_->CreateAnyOfRegistryChecker({Entry(CheckType::Value, "1"), Entry(CheckType::Exists)});
  checker->Check(u"K", u"V", RegistryType::Dword);
  const std::vector<std::string> traces = Traces();
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces.back(), "Check [2] - Succeeded");
  // Each entry creates its own data object, so the type is recorded twice for the one registry
  // value.
  EXPECT_EQ(factory_->types, (std::vector<RegistryType>{RegistryType::Dword, RegistryType::Dword}));
}

// With a single entry there is nothing to summarize, so the caller gets the original exception
// without the "All checks failed" heading. The trace still numbers the check as [1].
TEST_F(CheckTest, AnyOfWithOneFailingCheckThrowsThatChecksOwnException) {
  factory_->files["/opt/app/bin/tool"] = Missing();
  const auto checker = factory_->CreateAnyOfFileChecker({Entry(CheckType::Exists)});
  try {
    checker->Check(path_);
    FAIL() << "passed";
  } catch (const check::VerificationMismatch&) {
    EXPECT_EQ(GetCurrentExceptionText(), Mismatch("Exists", "File /opt/app/bin/tool not exists"));
  }
  EXPECT_EQ(Traces().back(), "Check [1] - Failed. " + Mismatch("Exists", "File /opt/app/bin/tool not exists"));
}

TEST_F(CheckTest, AnyOfWithAllChecksFailingListsEachReason) {
  factory_->files["/opt/app/bin/tool"] = Present("new");
  // Each entry fails for a reason of its own: the file is present, "G:new" differs from "G:old",
  // and "new" differs from "old". The message keeps list order and counts from 1, as the traces
  // do.
  const auto file = factory_->CreateAnyOfFileChecker(
      {Entry(CheckType::NotExists), Entry(CheckType::Gost2012, GostOf("old")), Entry(CheckType::Value, "old")});
  try {
    file->Check(path_);
    FAIL() << "passed";
  } catch (const check::AllChecksFailedException& failed) {
    EXPECT_EQ(GetCurrentExceptionText(),
              "All checks failed:\n\tChecker [1]: " + Mismatch("NotExists", "File /opt/app/bin/tool exists") +
                  "\n\tChecker [2]: " +
                  Mismatch("Gost2012", "File /opt/app/bin/tool has unexpected hash " + Base64(GostOf("new")) +
                                           " != expected " + Base64(GostOf("old"))) +
                  "\n\tChecker [3]: " + Mismatch("Value", "File /opt/app/bin/tool has unexpected value"));
    EXPECT_STREQ(failed.File(), "tool/ostinel/source/check/anyof");
  }

  // The two entries fail in different ways for one missing value. The first is a mismatch with its
  // prefix, while the second cannot open the object and contributes the bare "not found".
  factory_->values["K|V"] = Missing();
  const auto registry = factory_->CreateAnyOfRegistryChecker({Entry(CheckType::Exists), Entry(CheckType::Value, "1")});
  EXPECT_EQ(ReasonOf([&] { registry->Check(u"K", u"V", RegistryType::Sz); }),
            "All checks failed:\n\tChecker [1]: " + Mismatch("Exists", "Registry key V in K not exists") +
                "\n\tChecker [2]: not found");
}

TEST_F(CheckTest, AnyOfWithoutChecksIsMissingChecks) {
  // An empty list is accepted at creation and fails only in Check, where the object is known and
  // can be named in the message.
  const auto file = factory_->CreateAnyOfFileChecker({});
  EXPECT_THROW(file->Check(path_), check::MissingChecksException);
  EXPECT_EQ(ReasonOf([&] { file->Check(path_); }), "There are no checks for file /opt/app/bin/tool");

  const auto registry = factory_->CreateAnyOfRegistryChecker({});
  try {
    registry->Check(key_, name_, RegistryType::Sz);
    FAIL() << "passed";
  } catch (const check::MissingChecksException& missing) {
    EXPECT_EQ(GetCurrentExceptionText(),
              "There are no checks for registry key Version in HKEY_LOCAL_MACHINE\\Software\\App");
    EXPECT_STREQ(missing.File(), "tool/ostinel/source/check/anyof");
  }
  // The missing checks are noticed before any "Check [1] ..." line is written, for both kinds of
  // object.
  EXPECT_TRUE(Traces().empty());
}

TEST_F(CheckTest, AnyOfWithAnUnknownTypeRunsNoCheck) {
  factory_->files["/opt/app/bin/tool"] = Present("data");
  // The first entry alone would pass and end the list. Check must still throw, and do so before
  // that entry has read or traced anything, so a bad entry cannot hide behind a good one.
  const auto checker = factory_->CreateAnyOfFileChecker(
      {Entry(CheckType::Gost2012, GostOf("data")), CheckInfo{static_cast<CheckType>(9), {}}});
  EXPECT_THROW(checker->Check(path_), Exception);
  EXPECT_EQ(factory_->gost->calls, 0);
  EXPECT_TRUE(Traces().empty());
}

TEST_F(CheckTest, AnyOfKeepsItsOwnCopyOfTheList) {
  factory_->files["/opt/app/bin/tool"] = Missing();
  std::vector<CheckInfo> checks{Entry(CheckType::NotExists)};
  const auto checker = factory_->CreateAnyOfFileChecker(checks);
  // With the file missing, NotExists passes and Exists would throw. The check below therefore
  // shows that the checker does not see this later change to the caller's vector.
  checks[0].type = CheckType::Exists;
  EXPECT_NO_THROW(checker->Check(path_));
}

// The real factory, data objects and hashers over files on disk.
TEST(CheckOnDisk, AnyOfOverRealFilesAndHashers) {
  // Lives outside the inner block, so that the factory, the checkers and the folder are gone when
  // the reference count is compared at the end.
  uvo::test::CapturingTracer tracer;
  {
    const uvo::test::TempDirectory directory;
    test::Put(directory.File("abc"), "abc");
    const Text abc = uvo::text::MultiByteToWide(directory.File("abc"));
    const Text gone = uvo::text::MultiByteToWide(directory.File("gone"));
    const auto factory = std::make_shared<Factory>(&tracer);
    const uvo::types::byte_vector_t abcSha256{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                              0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                              0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    // Twelve bytes cannot equal a 32-byte digest, so this entry fails whatever the file holds.
    const CheckInfo wrongGost{CheckType::Gost2012, test::MakeBytes("not a digest")};
    const CheckInfo rightSha{CheckType::Sha256, abcSha256};

    // Only the second digest matches: the item passes.
    EXPECT_NO_THROW(factory->CreateAnyOfFileChecker({wrongGost, rightSha})->Check(abc));
    EXPECT_EQ(tracer.Texts().back(), "Check [2] - Succeeded");
    EXPECT_NO_THROW(factory->CreateAnyOfFileChecker({CheckInfo{CheckType::Value, test::MakeBytes("abc")}})->Check(abc));

    // A missing file fails its hash check with the data object's reason, and the list goes on.
    const std::string reason = ReasonOf([&] {
      factory->CreateAnyOfFileChecker({CheckInfo{CheckType::Exists, {}}, rightSha})->Check(gone);
    });
    const std::string first =
        "All checks failed:\n\tChecker [1]: " + Mismatch("Exists", "File " + directory.File("gone") + " not exists");
    // Only the beginning is compared exactly. The second reason comes from the real data object
    // and is searched for by its fixed opening words.
    EXPECT_EQ(reason.substr(0, first.size()), first);
    EXPECT_NE(reason.find("\n\tChecker [2]: Can't read or access file"), std::string::npos) << reason;
  }
  EXPECT_EQ(tracer.RefCount(), 1);
}

}  // namespace
}  // namespace ostinel
