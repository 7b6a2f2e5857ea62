/*
 * Checks what a raised error answers through its getters, how its message is composed and how
 * failures reach a shared record, then turns to the string, array and memory chunk helpers. Errors
 * travel as thrown pointers, which CaughtError turns into a Ref that the tests read. The failure
 * record outlives a single test, so the tests that read it clear it before their calls and again
 * at the end.
 */
#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include "library_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace mostrel::test {
namespace {

TEST(MostrelErrorsTest, ThrownErrorCarriesWhatTheRaisingSiteGave) {
  // Only the parameter is passed here. The message checked below is composed from the module, the
  // code and that parameter.
  const Ref<QNERR::Error> error =
      CaughtError([] { QNERR_throwError("QNSTD", QNSTD::STDE_NOTFOUND, "conv.cpp", 42, u"[root]"); });
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->GetModuleName(), "QNSTD");
  EXPECT_EQ(error->GetId(), 1186);
  EXPECT_STREQ(error->GetFileName(), "conv.cpp");
  EXPECT_EQ(error->GetLine(), 42);
  EXPECT_EQ(std::u16string(error->GetParam()), u"[root]");
  EXPECT_EQ(std::u16string(error->GetMsg()), u"QNSTD error 1186: Parameter '[root]' not found");
}

TEST(MostrelErrorsTest, EachThrowFormReadsBackThroughTheSixGetters) {
  struct Case {
    const char* what;
    // A callable, because the rows pass different numbers and types of arguments to
    // QNERR_throwError.
    std::function<void()> raise;
    const char* module;
    std::int32_t id;
    std::int32_t sub_code;
    const char* file;  // null: the error has no file name
    std::int32_t line;
    // No value means that GetMsg answers null, which is not the same as an empty text.
    std::optional<std::u16string> message;
  };
  // A fifth argument that ends the call is a parameter, and the message is composed around it.
  // With further arguments behind it, it is the message itself, taken as it stands. When it is
  // null there, the texts are joined with a space, and the first number becomes the sub-code: from
  // u"?", 1187, 9 come the message "?" and the sub-code 1187, while 9 shows up in neither.
  const Case cases[] = {
      {"a parameter", [] { QNERR_throwError("QNSTD", 1186, "conv.cpp", 42, u"[root]"); }, "QNSTD", 1186, 0, "conv.cpp",
       42, u"QNSTD error 1186: Parameter '[root]' not found"},
      {"neither message nor arguments", [] { QNERR_throwError("QNSTD", 1192, "csifacesimpl", 7); }, "QNSTD", 1192, 0,
       "csifacesimpl", 7, std::nullopt},
      {"texts only", [] { QNERR_throwError("QNSTD", 1187, "base", 3, nullptr, u"0x0000000000000000", u"ppObject"); },
       "QNSTD", 1187, 0, "base", 3, u"0x0000000000000000 ppObject"},
      {"a number and a text",
       [] { QNERR_throwError("QNSTD", 1181, "setup", 4, nullptr, 1182, u"RuntimeError - failed. At a(1) "); }, "QNSTD",
       1181, 1182, "setup", 4, u"RuntimeError - failed. At a(1) "},
      {"the first number is the sub-code", [] { QNERR_throwError("QNSTD", 1181, "setup", 5, nullptr, u"?", 1187, 9); },
       "QNSTD", 1181, 1187, "setup", 5, u"?"},
      {"numbers only", [] { QNERR_throwError("QNSTD", 1181, "setup", 6, nullptr, 3); }, "QNSTD", 1181, 3, "setup", 6,
       std::nullopt},
      {"a message wins over texts",
       [] {
         // The variable gives the null the type of a text; a bare nullptr would reach the call as
         // std::nullptr_t.
         const char16_t* no_text = nullptr;
         QNERR_throwError("OTHER", 5, nullptr, 0, u"Unknown exception", u"ignored", no_text);
       },
       "OTHER", 5, 0, nullptr, 0, u"Unknown exception"},
      {"a null text is no text",
       [] {
         // The single text is null, so nothing is left to join and the message stays null instead
         // of becoming empty.
         const char16_t* no_text = nullptr;
         QNERR_throwError("QNSTD", 1183, nullptr, 1, nullptr, no_text);
       },
       "QNSTD", 1183, 0, nullptr, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const Ref<QNERR::Error> error = CaughtError(c.raise);
    // ASSERT ends the whole test, since the lines below dereference the error. The EXPECT checks
    // let the other rows run, and c.what tells which row failed.
    ASSERT_TRUE(error) << c.what;
    EXPECT_STREQ(error->GetModuleName(), c.module) << c.what;
    EXPECT_EQ(error->GetId(), c.id) << c.what;
    EXPECT_EQ(error->GetSubCode(), c.sub_code) << c.what;
    if (c.file == nullptr)
      EXPECT_EQ(error->GetFileName(), nullptr) << c.what;
    else
      EXPECT_STREQ(error->GetFileName(), c.file) << c.what;
    EXPECT_EQ(error->GetLine(), c.line) << c.what;
    // A u16string must not be built from a null pointer, so a missing message is compared as a
    // pointer.
    if (c.message)
      EXPECT_EQ(std::u16string(error->GetMsg()), *c.message) << c.what;
    else
      EXPECT_EQ(error->GetMsg(), nullptr) << c.what;
  }
}

TEST(MostrelErrorsTest, SayFailureTakesAnErrorWithoutMessage) {
  QNERR::ClearRecordedFailures();
  // Raised with neither message nor parameter, so GetMsg answers null, and SayFailure has to cope
  // with that.
  const Ref<QNERR::Error> error = CaughtError([] { QNERR_throwError("QNSTD", 1192, "csifacesimpl", 7); });
  ASSERT_TRUE(error);
  QNERR::SayFailure(5, error.get(), u"ADM", "caller", 8);
  const std::vector<QNERR::FailureRecord> records = QNERR::GetRecordedFailures();
  ASSERT_EQ(records.size(), 1u);
  // The code comes from the error. Its null message is recorded as an empty text.
  EXPECT_EQ(records[0].code, 1192);
  EXPECT_EQ(records[0].message, u"");
  QNERR::ClearRecordedFailures();
}

TEST(MostrelErrorsTest, MessagesOfCodesWithAndWithoutParameter) {
  struct Case {
    const char* module;
    std::int32_t code;
    const char16_t* param;
    std::u16string message;
  };
  // The text depends on module and code together: 1184 means one thing for QNSTD and another for
  // QNPRSS. Some texts have a place for the parameter, others get it appended in parentheses, as
  // in "Error (n)". An empty parameter adds no parentheses, a code without a text of its own gives
  // "Error", and a null module leaves the message starting with a space.
  const Case cases[] = {
      {"QNSTD", 1183, nullptr, u"QNSTD error 1183: Unexpected error"},
      {"QNSTD", 1188, u"x", u"QNSTD error 1188: String conversion failed (x)"},
      {"QNSTD", 1184, u"a", u"QNSTD error 1184: Parameter 'a' already exists"},
      {"QNSTD", 77, u"", u"QNSTD error 77: Error"},
      {"OTHER", 1186, u"n", u"OTHER error 1186: Error (n)"},
      {"QNPRSS", 1186, u"P\\V\\S", u"QNPRSS error 1186: Section 'P\\V\\S' not found"},
      {"QNPRSS", 1184, u"P\\V\\S", u"QNPRSS error 1184: Storage is read-only (P\\V\\S)"},
      {nullptr, 5, nullptr, u" error 5: Error"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so each row starts with an empty Ref and cannot pass on the error
    // of the row before.
    Ref<QNERR::Error> error;
    QNERR_CreateError(error.put(), c.module, c.code, nullptr, 0, c.param);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::u16string(error->GetMsg()), c.message) << c.code;
    EXPECT_EQ(error->GetFileName(), nullptr);
    // A null parameter reads back as an empty text, so a string can be built from GetParam without
    // a null check here.
    EXPECT_EQ(std::u16string(error->GetParam()), std::u16string(c.param != nullptr ? c.param : u""));
  }
}

TEST(MostrelErrorsTest, CreateErrorRefusesANullOutParameter) {
  // There is no place to store the new error, so the refusal is thrown, with its own code and not
  // the 1 asked for.
  const Ref<QNERR::Error> error = CaughtError([] { QNERR_CreateError(nullptr, "QNSTD", 1, "f", 1, nullptr); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetId(), QNSTD::STDE_BADPARAM);
}

TEST(MostrelErrorsTest, SayFailureRecordsEachCallAndANullErrorAsUnexpected) {
  QNERR::ClearRecordedFailures();
  Ref<QNERR::Error> error;
  // The error's file and line differ from those given to SayFailure below, so the record shows
  // which of the two it keeps.
  QNERR_CreateError(error.put(), "QNSTD", 1186, "a.cpp", 1, u"name");
  QNERR::SayFailure(5, error.get(), u"ParamsConverter", "conv.cpp", 12);
  QNERR::SayFailure(4, nullptr, nullptr, nullptr, 13);

  const std::vector<QNERR::FailureRecord> records = QNERR::GetRecordedFailures();
  ASSERT_EQ(records.size(), 2u);
  // Module, code and message are taken from the error; level, component, file and line are those
  // of the SayFailure call.
  EXPECT_EQ(records[0].level, 5);
  EXPECT_EQ(records[0].module, "QNSTD");
  EXPECT_EQ(records[0].code, 1186);
  EXPECT_EQ(records[0].message, u"QNSTD error 1186: Parameter 'name' not found");
  EXPECT_EQ(records[0].component, u"ParamsConverter");
  EXPECT_EQ(records[0].file, "conv.cpp");
  EXPECT_EQ(records[0].line, 12);
  // Without an error the code is STDE_UNEXPECTED, and the null component and file become empty
  // strings.
  EXPECT_EQ(records[1].code, QNSTD::STDE_UNEXPECTED);
  EXPECT_EQ(records[1].component, u"");
  EXPECT_EQ(records[1].file, "");

  QNERR::ClearRecordedFailures();
  EXPECT_TRUE(QNERR::GetRecordedFailures().empty());
}

TEST(MostrelErrorsTest, FailureLogKeepsOnlyTheNewestThousand) {
  QNERR::ClearRecordedFailures();
  // The line number serves as a serial number. Of the 1005 calls, 0 to 1004, the five oldest (0 to
  // 4) drop out, so the record runs from 5 to 1004.
  for (std::int32_t line = 0; line < 1005; ++line) QNERR::SayFailure(5, nullptr, u"c", "f", line);
  const std::vector<QNERR::FailureRecord> records = QNERR::GetRecordedFailures();
  // Must hold before front() and back() are used, which are undefined on an empty vector.
  ASSERT_EQ(records.size(), 1000u);
  EXPECT_EQ(records.front().line, 5);
  EXPECT_EQ(records.back().line, 1004);
  QNERR::ClearRecordedFailures();
}

TEST(MostrelStringsTest, WideStringCopiesAndArrays) {
  char16_t* copy = QNSTD_AllocWSTR(u"n\u00e4me");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"n\u00e4me");
  QNSTD_FreeWSTR(copy);
  // Null copies to null, and freeing null is accepted, so an optional string needs no check around
  // this pair.
  EXPECT_EQ(QNSTD_AllocWSTR(nullptr), nullptr);
  QNSTD_FreeWSTR(nullptr);

  QNSTD::WstrArray array;
  QNSTD_FreeArrayWSTR(array);  // an empty array is accepted
  QNSTD_AllocArrayWSTR(2, array);
  ASSERT_EQ(array.count, 2u);
  // Items start as null, and this one is still null when the array is freed below.
  EXPECT_EQ(array.items[1], nullptr);
  // The array takes over the copy; it is freed with the array and not on its own.
  array.items[0] = QNSTD_AllocWSTR(u"a");
  QNSTD_AllocArrayWSTR(1, array);  // frees what it held first
  EXPECT_EQ(array.count, 1u);
  array.items[0] = QNSTD_AllocWSTR(u"b");
  QNSTD_FreeArrayWSTR(array);
  // Freeing resets the array to the empty state, which the free function accepted above.
  EXPECT_EQ(array.items, nullptr);
  EXPECT_EQ(array.count, 0u);
}

TEST(MostrelStringsTest, MemoryChunksAreZeroedAndCounted) {
  QNSTD::MemoryChunk* chunk = nullptr;
  QNSTD_AllocMemoryChunk(5, &chunk);
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(chunk->GetSize(), 5u);
  const auto* bytes = static_cast<const unsigned char*>(chunk->GetData());
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(bytes[i], 0);
  chunk->AddRef();
  // The chunk arrives with one reference: AddRef makes it two, this Release leaves one, and the
  // next gives up the last.
  EXPECT_EQ(chunk->Release(), 1u);
  chunk->Release();

  QNSTD_AllocMemoryChunk(0, &chunk);
  ASSERT_NE(chunk, nullptr);
  // A size of zero still yields a chunk that has to be released, but its data pointer is null.
  EXPECT_EQ(chunk->GetData(), nullptr);
  chunk->Release();

  try {
    QNSTD_AllocMemoryChunk(1, nullptr);
    // Without this line the test would pass when nothing is thrown.
    ADD_FAILURE() << "a null out was accepted";
  } catch (QNERR::Error* error) {
    EXPECT_EQ(error->GetId(), QNSTD::STDE_BADPARAM);
    // The catcher owns the thrown error and has to release it.
    error->Release();
  }
}

}  // namespace
}  // namespace mostrel::test
