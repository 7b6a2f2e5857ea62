/*
 * Tests the layer between the converter and the library: owned copies of library strings and name
 * lists, the macro that throws a library error, and the guard that turns exceptions into result
 * codes. The guard tests share a fixture whose Run passes the fixed position "conv", 77, which can
 * then be looked for in failure records and trace text. Library failure records outlive a single
 * test object, so the fixture clears them on both sides of a test.
 */
#include "library_calls.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/iface_ptr.h>
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace params_converter {
namespace {

TEST(LibraryCallsTest, WideStringCopyIsTheLibrarysOwn) {
  const char16_t text[] = u"net.port";
  const LibraryWString copy(text);
  ASSERT_NE(copy.get(), nullptr);
  // A different address with equal text shows a real copy; a null source gives null and not an
  // empty string.
  EXPECT_NE(copy.get(), text);
  EXPECT_EQ(std::u16string(copy.get()), text);
  EXPECT_EQ(LibraryWString(nullptr).get(), nullptr);
}

TEST(LibraryCallsTest, NamesAreListedInTheContainersOrder) {
  uvo::iface_ptr_t<QNPAR::Params> params;
  QNPAR_CreateParams(params.put());
  EXPECT_EQ(LibraryNames(*params).size(), 0u);
  // These names are not in alphabetical order, so finding QNPRSS_Val first and not QNPRSS_Mnd
  // tells insertion order from sorting.
  for (const char16_t* name : {u"QNPRSS_Val", u"QNPRSS_Mnd", u"QNPRSS_ValLck"}) {
    uvo::iface_ptr_t<QNPAR::BoolValue> value;
    QNPAR::CreateValue(false, value.put());
    params->AddValue(name, value.get());
  }
  const LibraryNames names(*params);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(std::u16string(names[0]), u"QNPRSS_Val");
  EXPECT_EQ(std::u16string(names[2]), u"QNPRSS_ValLck");
}

TEST(LibraryCallsTest, ThrownLibraryErrorCarriesTheCallingLine) {
  // The macro must stay exactly two lines below this one; a line inserted between them breaks the
  // expectation at the end.
  const int line = __LINE__ + 2;
  try {
    TRENVIK_THROW_LIBRARY_ERROR(QNSTD::STDE_NOTFOUND, u"[root]");
    FAIL() << "nothing thrown";
  } catch (QNERR::Error* caught) {
    uvo::iface_ptr_t<QNERR::Error> error;
    // The library throws a pointer that carries a reference. Attaching it releases the error even
    // when an ASSERT leaves the test early.
    error.attach(caught);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->GetModuleName(), "QNSTD");
    EXPECT_EQ(error->GetId(), 1186);
    EXPECT_EQ(std::u16string(error->GetParam()), u"[root]");
    EXPECT_STREQ(error->GetFileName(), UVO_SOURCE_FILE);
    EXPECT_EQ(error->GetLine(), line);
  }
}

class GuardedLibraryCallTest : public ::testing::Test {
 protected:
  // Without this, a record left by an earlier test would upset the size checks.
  void SetUp() override { QNERR::ClearRecordedFailures(); }
  void TearDown() override { QNERR::ClearRecordedFailures(); }

  uvo::result_t Run(const std::function<uvo::result_t()>& body) {
    return GuardedLibraryCall(&tracer_, "conv", 77, body);
  }

  uvo::test::CapturingTracer tracer_;
};

// A failing code that is returned, not thrown, is an ordinary answer: it leaves neither a trace
// line nor a failure record.
TEST_F(GuardedLibraryCallTest, ResultsOfTheBodyPassUnchanged) {
  EXPECT_EQ(Run([] { return uvo::result_t{0}; }), 0);
  EXPECT_EQ(Run([] { return uvo::eNotFound; }), uvo::eNotFound);
  EXPECT_TRUE(tracer_.Lines().empty());
  EXPECT_TRUE(QNERR::GetRecordedFailures().empty());
}

// Two positions are involved. The failure record carries the guard's own, conv and 77, while the
// traced message names the place of the throw, lib/params(9). The parameter "retries" is filled
// into the message text.
TEST_F(GuardedLibraryCallTest, LibraryErrorIsReportedThenTracedAsARuntimeError) {
  EXPECT_EQ(Run([]() -> uvo::result_t { QNERR_throwError("QNSTD", 1186, "lib/params", 9, u"retries"); }),
            uvo::eUnknownException);

  const std::vector<QNERR::FailureRecord> failures = QNERR::GetRecordedFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, 5);
  EXPECT_EQ(failures[0].code, 1186);
  EXPECT_EQ(failures[0].component, u"ParamsConverter");
  EXPECT_EQ(failures[0].file, "conv");
  EXPECT_EQ(failures[0].line, 77);

  const std::vector<uvo::test::CapturingTracer::Line> lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 300u);
  EXPECT_NE(lines[0].text.find("RuntimeError - QNSTD error 1186: Parameter 'retries' not found. At lib/params(9)"),
            std::string::npos)
      << lines[0].text;
}

// With no parameter to fill in, the report is still made and the trace line still ends up naming
// the place of the throw.
TEST_F(GuardedLibraryCallTest, LibraryErrorWithoutMessageIsTracedWithItsIdAlone) {
  EXPECT_EQ(Run([]() -> uvo::result_t { QNERR_throwError("QNSTD", 1186, "lib/params", 9); }),
            uvo::eUnknownException);
  ASSERT_EQ(QNERR::GetRecordedFailures().size(), 1u);
  const std::vector<std::string> texts = tracer_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("At lib/params(9)"), std::string::npos) << texts[0];
}

TEST_F(GuardedLibraryCallTest, NullLibraryErrorBecomesAnUnexpectedErrorAtTheBoundary) {
  // The cast keeps the thrown type a library error pointer, so the handler for library errors gets
  // it. There is no object to ask for a position, so conv(77) stands in the message, with code
  // 1183.
  EXPECT_EQ(Run([]() -> uvo::result_t { throw static_cast<QNERR::Error*>(nullptr); }), uvo::eUnknownException);
  const std::vector<QNERR::FailureRecord> failures = QNERR::GetRecordedFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].module, "QNSTD");
  EXPECT_EQ(failures[0].code, 1183);
  const std::vector<std::string> texts = tracer_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("QNSTD error 1183: Unexpected error. At conv(77)"), std::string::npos) << texts[0];
}

TEST_F(GuardedLibraryCallTest, OtherExceptionsKeepTheirCodesAndAreNotReportedToTheLibrary) {
  struct Case {
    const char* what;
    std::function<uvo::result_t()> body;
    uvo::result_t code;
  };
  // One row per kind of exception: its own code survives, a failed check and an unknown type share
  // eUnknownException, and lack of memory has its own code.
  const Case cases[] = {
      {"result-code exception", []() -> uvo::result_t { throw uvo::ResultCodeException("f", 1, uvo::eNotFound); },
       uvo::eNotFound},
      {"check failure", []() -> uvo::result_t { throw uvo::CheckFailedException("f", 1); }, uvo::eUnknownException},
      {"no memory", []() -> uvo::result_t { throw std::bad_alloc(); }, uvo::eOutOfMemory},
      {"anything else", []() -> uvo::result_t { throw 5; }, uvo::eUnknownException},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.body), c.code) << c.what;
  // Checked before the call below, which throws a library error, the kind the guard does report.
  EXPECT_TRUE(QNERR::GetRecordedFailures().empty());
  // Without a tracer the code is the same.
  EXPECT_EQ(
      GuardedLibraryCall(nullptr, "conv", 1, []() -> uvo::result_t { QNERR_throwError("QNSTD", 1, "f", 1, nullptr); }),
      uvo::eUnknownException);
}

}  // namespace
}  // namespace params_converter
