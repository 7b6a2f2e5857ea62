/*
 * Builds the exception classes directly and checks the text, code and location they report, how
 * copies behave, and what the check macros throw. Helpers turn UTF-16 descriptions into plain
 * strings so that they can be compared with literals. A counting subclass makes copies and frees
 * visible as a number, which the clone test follows through a nested chain of three. The macro
 * tests work from the other side: they let a macro throw and inspect what arrives in the handler.
 */
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <gtest/gtest.h>
#include <pal/windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace {

using uvo::types::u16string_t;

// The macros record a path without the extension, and the macro tests compare it with this
// constant, so it must change along with the file's name or folder.
constexpr const char* kFile = "component/uvo/test/system/exception_test";

// A unit from 0x80 up becomes '?', one for one, so a surrogate pair gives two. The expected texts
// here are ASCII and lose nothing.
std::string Narrow(const u16string_t& text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

std::string DescriptionOf(const uvo::Exception& exception) {
  u16string_t description;
  return Narrow(exception.GetDescription(description));
}

TEST(ExceptionDescription, ResultCodeAndInterfaceIdForms) {
  struct Case {
    std::unique_ptr<uvo::Exception> exception;
    std::string_view description;
  };
  // A plain array is filled in place; a std::vector could not be built from this list, as
  // unique_ptr cannot be copied. The rows show the layout: stored text, then the code with its
  // name, then an interface id, joined by ": ". An absent part takes its separator with it:
  // eNotFound with u"Open" gives "Open: 0x8000004c (Not found)", without it just the code.
  Case cases[] = {
      {std::make_unique<uvo::CheckResultFailedException>(kFile, 1, uvo::eNotFound), "0x8000004c (Not found)"},
      {std::make_unique<uvo::ResultCodeException>(kFile, 1, uvo::eNotFound, u"Open"), "Open: 0x8000004c (Not found)"},
      {std::make_unique<uvo::ResultCodeException>(kFile, 1, uvo::eOutOfMemory), "0x80000041 (Out of memory)"},
      {std::make_unique<uvo::ResultCodeException>(kFile, 1, uvo::MakeResult(0x80020226)),
       "0x80020226 (Unknown result code)"},
      {std::make_unique<uvo::ResultCodeException>(kFile, 1, uvo::sFalse), "0x00000001 (False)"},
      {std::make_unique<uvo::BadQueryInterfaceException>(0x6EF3329B, kFile, 1), "iid:6ef3329b"},
      {std::make_unique<uvo::GetInterfaceException>(0x9CCA5603, uvo::eNoInterface),
       "0x80000001 (Interface not supported): iid:9cca5603"},
      {std::make_unique<uvo::CreateInstanceException>(0x16FAFD30, uvo::eNotImplemented),
       "0x80000043 (Not implemented): iid:00000000"},
      {std::make_unique<uvo::CheckResultFailedException>(
           uvo::CheckResultFailedException::FromSystemError(kFile, 1, ERROR_ACCESS_DENIED)),
       "system result code: 5: 0x80000045 (Access denied)"},
      {std::make_unique<uvo::InvalidArgumentException>(kFile, 1, u"Bad name"), "Bad name: 0x80000046 (Invalid argument)"},
      {std::make_unique<uvo::SystemException>(kFile, 1, uvo::eAccessDenied), "0x80000045 (Access denied)"},
      {std::make_unique<uvo::InvalidResultException>(kFile, 1, uvo::eInvalidResult, u"x"), "x: 0x80000071 (Invalid result)"},
      {std::make_unique<uvo::datetime::TimeSystemError>(kFile, 1, uvo::eInvalidArgument),
       "0x80000046 (Invalid argument)"},
      {std::make_unique<uvo::CheckFailedException>(kFile, 1), ""},
      {std::make_unique<uvo::RuntimeError>(kFile, 1, u"Processing is cancelled"), "Processing is cancelled"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescriptionOf(*c.exception), c.description) << c.exception->what();
}

TEST(ExceptionDescription, ThrowSiteMayExtendTheStoredDescription) {
  uvo::CheckFailedException check(kFile, 1);
  check.Description().append(u"queue full");
  EXPECT_EQ(DescriptionOf(check), "queue full");

  // The small id shows the padding: 0x0000000A prints as eight lower-case digits. Appended text
  // goes in front of the id.
  uvo::BadQueryInterfaceException query(0x0000000A, kFile, 1);
  query.Description().append(u"stream");
  EXPECT_EQ(DescriptionOf(query), "stream: iid:0000000a");
}

TEST(ExceptionDescription, ReplacesTheCallersTextAndReturnsIt) {
  const uvo::ResultCodeException exception(kFile, 1, uvo::eNotFound, u"Open");
  u16string_t out(u"old text that is longer than the inline buffer");
  u16string_t& returned = exception.GetDescription(out);
  EXPECT_EQ(&returned, &out);
  EXPECT_EQ(Narrow(out), "Open: 0x8000004c (Not found)");
}

TEST(ExceptionDescription, FormatResultCodeGivesTheTextInUtf16) {
  EXPECT_TRUE(uvo::FormatResultCode(uvo::eNotFound) == u"Not found");
  // A Windows error without a code of its own reads as the system's message for it.
  EXPECT_TRUE(uvo::FormatResultCode(uvo::ResultFromWin32Error(ERROR_FILENAME_EXCED_RANGE)) ==
              u"The filename or extension is too long.");
  // In an HRESULT, 0x8007 in the upper half marks a Windows error and the lower half is its
  // number, here 5, ERROR_ACCESS_DENIED. The text is the system's "Access is denied.", not the
  // "Access denied" that belongs to eAccessDenied.
  EXPECT_TRUE(uvo::FormatResultCode(uvo::MakeResult(0x80070005)) == u"Access is denied.");
  // Two ways to reach the fallback text: 0xFFFF under the Windows prefix 0x8007 has no system
  // message, and 0x8001 is not that prefix.
  EXPECT_TRUE(uvo::FormatResultCode(uvo::MakeResult(0x8007FFFF)) == u"Unknown result code");
  EXPECT_TRUE(uvo::FormatResultCode(uvo::MakeResult(0x8001FFFF)) == u"Unknown result code");
}

TEST(ExceptionWhat, EveryClassGivesItsNameWithoutNamespace) {
  const uvo::ResultCodeException result(kFile, 1, uvo::eUnexpected);
  const uvo::CheckResultFailedException checkResult(kFile, 1, uvo::eUnexpected);
  const uvo::SystemException system(kFile, 1, uvo::eUnexpected);
  const uvo::InvalidArgumentException invalidArgument(kFile, 1);
  const uvo::InvalidResultException invalidResult(kFile, 1, uvo::eUnexpected);
  const uvo::datetime::TimeSystemError time(kFile, 1, uvo::eUnexpected);
  const uvo::GetInterfaceException getInterface(1, uvo::eNoInterface);
  const uvo::CreateInstanceException createInstance(1, uvo::eNoInterface);
  const uvo::CheckFailedException check(kFile, 1);
  const uvo::BadQueryInterfaceException badQuery(1, kFile, 1);
  const uvo::RuntimeError runtime(kFile, 1, u"x");
  const std::pair<const std::exception*, std::string_view> cases[] = {
      {&result, "ResultCodeException"},
      {&checkResult, "CheckResultFailedException"},
      {&system, "SystemException"},
      {&invalidArgument, "InvalidArgumentException"},
      {&invalidResult, "InvalidResultException"},
      {&time, "TimeSystemError"},
      {&getInterface, "GetInterfaceException"},
      {&createInstance, "CreateInstanceException"},
      {&check, "CheckFailedException"},
      {&badQuery, "BadQueryInterfaceException"},
      {&runtime, "RuntimeError"},
  };
  for (const auto& [exception, name] : cases) EXPECT_EQ(std::string_view(exception->what()), name);
}

TEST(ExceptionFields, FixedLocationsAndCodes) {
  const uvo::GetInterfaceException getInterface(0x9CCA5603, uvo::eNoInterface);
  EXPECT_STREQ(getInterface.File(), "component\\uvo\\include\\component\\uvo\\rtl\\error_handling\\../objclient");
  EXPECT_EQ(getInterface.Line(), 113);
  EXPECT_EQ(getInterface.ResultCode(), uvo::eNoInterface);
  EXPECT_EQ(getInterface.InterfaceId(), 0x9CCA5603u);

  const uvo::CreateInstanceException createInstance(0x16FAFD30, uvo::eNotImplemented);
  EXPECT_STREQ(createInstance.File(), getInterface.File());
  EXPECT_EQ(createInstance.Line(), 78);
  EXPECT_EQ(createInstance.ResultCode(), uvo::eNotImplemented);
  // The id passed in, 0x16FAFD30, is not reported. InterfaceId() gives 0, which is why the
  // description table expects iid:00000000 for this class.
  EXPECT_EQ(createInstance.InterfaceId(), 0u);

  // A Windows error keeps its number in the text and its mapped code.
  const auto system = uvo::CheckResultFailedException::FromSystemError(kFile, 9, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(system.ResultCode(), uvo::eFileNotFound);
  // Description() is the stored text alone; GetDescription is what adds the code behind it.
  EXPECT_EQ(Narrow(system.Description()), "system result code: 2");
  EXPECT_EQ(system.Line(), 9);

  const uvo::InvalidArgumentException invalidArgument(kFile, 7, u"x");
  EXPECT_EQ(invalidArgument.ResultCode(), uvo::eInvalidArgument);
  // EXPECT_EQ on two char pointers compares addresses, so this holds only if the exception keeps
  // the pointer it was given. A caller must therefore pass a string that outlives the exception,
  // such as a literal.
  EXPECT_EQ(invalidArgument.File(), kFile);
  EXPECT_EQ(invalidArgument.Line(), 7);
}

TEST(ExceptionDisplayText, WhatDescriptionFileAndLine) {
  const uvo::ResultCodeException result("component/uvo/source/x", 12, uvo::eNotFound, u"Open");
  EXPECT_EQ(Narrow(uvo::GetDisplayText(result)),
            "ResultCodeException - Open: 0x8000004c (Not found). At component/uvo/source/x(12) ");
  const uvo::CheckFailedException check("f", 3);
  EXPECT_EQ(Narrow(uvo::GetDisplayText(check)), "CheckFailedException - . At f(3) ");
}

// Counts live objects, including copies made by Clone and Rethrow.
class CountedException : public uvo::ExceptionBase<CountedException, uvo::ResultCodeException> {
 public:
  static inline int live = 0;

  CountedException(std::int32_t line, const char16_t* description)
      : ExceptionBase(kFile, line, uvo::eNotFound, description) {
    ++live;
  }
  // Without this, the implicit copy constructor would copy without counting, and the destructor
  // would take live below the true number.
  CountedException(const CountedException& other) : ExceptionBase(other) { ++live; }
  ~CountedException() override { --live; }
  const char* what() const noexcept override { return "CountedException"; }
};

TEST(ExceptionClone, CopiesTheWholeNestedChainAndFreesIt) {
  ASSERT_EQ(CountedException::live, 0);
  {
    CountedException outer(1, u"outer");
    auto middle = std::make_unique<CountedException>(2, u"middle long enough to leave the inline buffer");
    // The chain is built from the inside out, since SetNested takes ownership and middle is empty
    // once it has moved into outer.
    middle->SetNested(std::make_unique<CountedException>(3, u"inner"));
    outer.SetNested(std::move(middle));
    ASSERT_EQ(CountedException::live, 3);

    std::unique_ptr<uvo::Exception> clone = outer.Clone();
    // Three originals plus three copies. A clone that shared its nested part would leave the count
    // at 4.
    EXPECT_EQ(CountedException::live, 6);
    const uvo::Exception& cloned = *clone;
    // typeid of a reference to a polymorphic object gives the dynamic type, so a clone sliced to
    // ResultCodeException would fail here.
    EXPECT_EQ(typeid(cloned), typeid(CountedException));

    const uvo::Exception* original = &outer;
    const uvo::Exception* copy = clone.get();
    // Both chains are walked side by side through their three levels. The check after the loop
    // then shows that the copy ends where the original does.
    for (int depth = 0; depth < 3; ++depth) {
      ASSERT_NE(copy, nullptr);
      EXPECT_NE(copy, original);
      EXPECT_EQ(DescriptionOf(*copy), DescriptionOf(*original));
      EXPECT_EQ(copy->Line(), original->Line());
      original = original->Nested();
      copy = copy->Nested();
    }
    EXPECT_EQ(copy, nullptr);

    clone.reset();
    EXPECT_EQ(CountedException::live, 3);
  }
  EXPECT_EQ(CountedException::live, 0);
}

TEST(ExceptionClone, NestedCopyIsIndependentOfTheOriginal) {
  auto original = std::make_unique<uvo::ResultCodeException>(kFile, 1, uvo::eNotFound, u"outer");
  original->SetNested(uvo::CheckFailedException(kFile, 2));
  std::unique_ptr<uvo::Exception> clone = original->Clone();
  // The original goes first, so the lines below would read freed memory if the clone shared the
  // nested exception.
  original.reset();
  ASSERT_NE(clone->Nested(), nullptr);
  EXPECT_STREQ(clone->Nested()->what(), "CheckFailedException");
  EXPECT_EQ(clone->Nested()->Line(), 2);
}

// Rethrow and Clone keep the most derived type of every class.
TEST(ExceptionRethrow, KeepsTheMostDerivedType) {
  std::vector<std::unique_ptr<uvo::Exception>> exceptions;
  exceptions.push_back(std::make_unique<uvo::ResultCodeException>(kFile, 1, uvo::eNotFound));
  exceptions.push_back(std::make_unique<uvo::CheckResultFailedException>(kFile, 1, uvo::eNotFound));
  exceptions.push_back(std::make_unique<uvo::SystemException>(kFile, 1, uvo::eNotFound));
  exceptions.push_back(std::make_unique<uvo::InvalidArgumentException>(kFile, 1));
  exceptions.push_back(std::make_unique<uvo::InvalidResultException>(kFile, 1, uvo::eNotFound));
  exceptions.push_back(std::make_unique<uvo::datetime::TimeSystemError>(kFile, 1, uvo::eNotFound));
  exceptions.push_back(std::make_unique<uvo::GetInterfaceException>(5, uvo::eNotFound));
  exceptions.push_back(std::make_unique<uvo::CreateInstanceException>(5, uvo::eNotFound));
  exceptions.push_back(std::make_unique<uvo::CheckFailedException>(kFile, 1));
  exceptions.push_back(std::make_unique<uvo::BadQueryInterfaceException>(5, kFile, 1));
  for (const auto& exception : exceptions) {
    SCOPED_TRACE(exception->what());
    const uvo::Exception& original = *exception;
    const std::unique_ptr<uvo::Exception> clone = exception->Clone();
    const uvo::Exception& cloned = *clone;
    EXPECT_EQ(typeid(cloned), typeid(original));
    try {
      exception->Rethrow();
    } catch (const uvo::Exception& caught) {
      EXPECT_EQ(typeid(caught), typeid(original));
      // The caught object must be a separate one: throwing makes a copy, so the kept exception
      // stays valid and can be thrown again.
      EXPECT_NE(&caught, exception.get());
      EXPECT_EQ(DescriptionOf(caught), DescriptionOf(*exception));
    }
  }
}

TEST(ExceptionRethrow, CaughtAsBaseIsCaughtAgainByItsOwnClass) {
  // Declared outside the try so that the clone outlives the handler, at whose end the thrown
  // object is destroyed.
  std::unique_ptr<uvo::Exception> kept;
  try {
    throw uvo::InvalidArgumentException(kFile, 9, u"name");
  } catch (const uvo::Exception& exception) {
    kept = exception.Clone();
  }
  ASSERT_NE(kept, nullptr);
  // kept is a base pointer, so the inner handler is entered only if Rethrow throws the derived
  // class. The bare throw then passes the same exception on for EXPECT_THROW to see.
  EXPECT_THROW(
      {
        try {
          kept->Rethrow();
        } catch (const uvo::InvalidArgumentException& exception) {
          EXPECT_EQ(exception.Line(), 9);
          throw;
        }
      },
      uvo::InvalidArgumentException);
}

// The check macros record the file without its extension and the line.
TEST(CheckMacros, FailedCheckRecordsFileAndLine) {
  int line = 0;
  try {
    // This must stay directly above the check: __LINE__ + 1 means the next line, and anything put
    // in between would make the comparison fail.
    line = __LINE__ + 1;
    UVO_CHECK(1 + 1 == 3);
    FAIL() << "no exception";
  } catch (const uvo::CheckFailedException& exception) {
    EXPECT_STREQ(exception.File(), kFile);
    EXPECT_EQ(exception.Line(), line);
  }
  EXPECT_NO_THROW(UVO_CHECK(1 + 1 == 2));
}

TEST(CheckMacros, FixedLocationIsRecordedExactly) {
  try {
    UVO_CHECK_AT(false, "component/uvo/source/system/source/root_factory_registry", 57);
    FAIL() << "no exception";
  } catch (const uvo::CheckFailedException& exception) {
    EXPECT_STREQ(exception.File(), "component/uvo/source/system/source/root_factory_registry");
    EXPECT_EQ(exception.Line(), 57);
  }
}

TEST(CheckMacros, FailedResultEvaluatesOnceAndCarriesTheCode) {
  int calls = 0;
  // Counts how often the macro evaluates its argument. A macro that named it twice, once to test
  // and once to throw, would give 2.
  auto failing = [&calls] {
    ++calls;
    return uvo::eNotFound;
  };
  try {
    UVO_CHECK_RESULT(failing());
    FAIL() << "no exception";
  } catch (const uvo::CheckResultFailedException& exception) {
    EXPECT_EQ(exception.ResultCode(), uvo::eNotFound);
    EXPECT_STREQ(exception.File(), kFile);
  }
  EXPECT_EQ(calls, 1);
  // sFalse is 0x00000001: not zero, but without the top bit that marks a failure. The macro has to
  // test for failure, not for equality with sOk.
  EXPECT_NO_THROW(UVO_CHECK_RESULT(uvo::sFalse));
  EXPECT_NO_THROW(UVO_CHECK_RESULT(uvo::sOk));
}

TEST(CheckMacros, ThrowHelpers) {
  try {
    UVO_THROW_RESULT(uvo::eLocked);
  } catch (const uvo::ResultCodeException& exception) {
    EXPECT_EQ(typeid(exception), typeid(uvo::ResultCodeException));
    EXPECT_EQ(exception.ResultCode(), uvo::eLocked);
    EXPECT_STREQ(exception.File(), kFile);
  }
  // In the second row no error is recorded, yet the macro still throws, and the code is
  // eUnspecified instead of a success code.
  const std::pair<DWORD, uvo::result_t> lastErrors[] = {{ERROR_ACCESS_DENIED, uvo::eAccessDenied},
                                                       {ERROR_SUCCESS, uvo::eUnspecified}};
  for (const auto& [error, code] : lastErrors) {
    try {
      // Nothing may come between these two calls, as many Windows calls change the thread's last
      // error.
      SetLastError(error);
      UVO_THROW_LAST_WIN32_ERROR();
    } catch (const uvo::SystemException& exception) {
      EXPECT_EQ(exception.ResultCode(), code);
    }
  }
}

}  // namespace
