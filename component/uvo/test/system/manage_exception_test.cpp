/*
 * Throws each kind of exception from a table and checks the result code that the conversion
 * functions and the Guarded wrappers turn it into, then the text they trace. The converters work
 * on the exception in flight, so ThrowAndConvert calls them from inside its catch block. The
 * fixture ManageExceptionTrace sends its cases through a locator that answers a capturing tracer
 * and hands back the recorded lines. Reference counts and open buffers are checked along the way,
 * so a conversion that keeps the tracer or leaves a line unfinished fails too.
 */
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_services.h"

namespace {

using uvo::result_t;

// The exceptions of the cascade with the code each converts to.
struct CascadeCase {
  const char* name;
  // Called many times per row, so it has to throw afresh on each call.
  std::function<void()> thrower;
  result_t code;
};

// The first two rows carry sOk and sFalse, which are not failures; they must become eUnexpected so
// that a throw is not reported as success. Failure codes such as eNotFound pass through unchanged.
// bad_alloc and length_error both give eOutOfMemory, and the int stands for types outside
// std::exception.
std::vector<CascadeCase> CascadeCases() {
  return {
      {"result code 0", [] { throw uvo::ResultCodeException("f", 1, uvo::sOk); }, uvo::eUnexpected},
      {"result code 1", [] { throw uvo::ResultCodeException("f", 1, uvo::sFalse); }, uvo::eUnexpected},
      {"result code", [] { throw uvo::ResultCodeException("f", 1, uvo::eNotFound); }, uvo::eNotFound},
      {"check result", [] { throw uvo::CheckResultFailedException("f", 1, uvo::eLocked); }, uvo::eLocked},
      {"invalid argument", [] { throw uvo::InvalidArgumentException("f", 1); }, uvo::eInvalidArgument},
      {"get interface", [] { throw uvo::GetInterfaceException(5, uvo::eNoInterface); }, uvo::eNoInterface},
      {"check", [] { throw uvo::CheckFailedException("f", 1); }, uvo::eUnknownException},
      {"bad query", [] { throw uvo::BadQueryInterfaceException(5, "f", 1); }, uvo::eUnknownException},
      {"bad_alloc", [] { throw std::bad_alloc(); }, uvo::eOutOfMemory},
      {"length_error", [] { throw std::length_error("too long"); }, uvo::eOutOfMemory},
      {"runtime_error", [] { throw std::runtime_error("boom"); }, uvo::eUnknownException},
      {"int", [] { throw 42; }, uvo::eUnknownException},
  };
}

// Convert runs while the exception is still being handled, because outside a handler the
// converters answer eUnexpected. The catch-all is needed for the row that throws an int.
template <class Convert>
result_t ThrowAndConvert(const std::function<void()>& thrower, Convert convert) {
  try {
    thrower();
  } catch (...) {
    return convert();
  }
  // ADD_FAILURE does not leave the function, so a value must still be returned. No row expects
  // sOk, so the caller's comparison fails as well.
  ADD_FAILURE() << "nothing thrown";
  return uvo::sOk;
}

TEST(ManageException, EveryFormGivesTheCascadesCode) {
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator withTracer;
  withTracer.Set(uvo::ITracer::Iid, &tracer);
  // A locator without a tracer, like the null locator below, may cost the trace line but must not
  // change the code.
  uvo::test::TestLocator withoutTracer;

  for (const CascadeCase& c : CascadeCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThrowAndConvert(c.thrower, [] { return uvo::ManageException(); }), c.code);
    EXPECT_EQ(ThrowAndConvert(c.thrower, [] { return uvo::ManageExceptionWithTrace(nullptr, "p: "); }), c.code);
    EXPECT_EQ(ThrowAndConvert(c.thrower, [&] { return uvo::ManageExceptionWithTrace(&withoutTracer, "p: "); }), c.code);
    EXPECT_EQ(ThrowAndConvert(c.thrower, [&] { return uvo::ManageExceptionWithTrace(&withTracer, "p: "); }), c.code);
    EXPECT_EQ(ThrowAndConvert(c.thrower, [&] { return uvo::ManageCurrentException(&tracer, "p: "); }), c.code);
  }
  // A count of 1 after all rows shows that the conversions gave back each reference they took.
  EXPECT_EQ(tracer.RefCount(), 1);
  EXPECT_EQ(tracer.OpenBuffers(), 0);
  EXPECT_EQ(withTracer.RefCount(), 1);
}

TEST(Guarded, EveryFormGivesTheCascadesCodeAndCleansUpOnlyOnThrow) {
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator withTracer;
  withTracer.Set(uvo::ITracer::Iid, &tracer);

  for (const CascadeCase& c : CascadeCases()) {
    SCOPED_TRACE(c.name);
    // Every thrower in the table throws, so the return is not reached here.
    const auto body = [&c]() -> result_t {
      c.thrower();
      return uvo::sOk;
    };
    // Declared inside the loop so that each row counts from zero.
    int cleanups = 0;
    const auto cleanup = [&cleanups] { ++cleanups; };
    EXPECT_EQ(uvo::Guarded(body), c.code);
    EXPECT_EQ(uvo::Guarded(body, cleanup), c.code);
    EXPECT_EQ(uvo::GuardedWithTrace(&withTracer, "p: ", body), c.code);
    EXPECT_EQ(uvo::GuardedWithTrace(&withTracer, "p: ", body, cleanup), c.code);
    EXPECT_EQ(uvo::GuardedWithTracer(&tracer, "p: ", body), c.code);
    EXPECT_EQ(uvo::GuardedWithTracer(&tracer, "p: ", body, cleanup), c.code);
    EXPECT_EQ(uvo::GuardedWithTracer(nullptr, "p: ", body, cleanup), c.code);
    // Four of the seven calls above pass a cleanup, among them the one with a null tracer, which
    // must still clean up.
    EXPECT_EQ(cleanups, 4);
    // GuardedOr ignores the cascade and gives the fallback. No row expects eInvalidState, so the
    // value cannot come from a conversion. The bool form shows that the result need not be a
    // result code.
    EXPECT_EQ(uvo::GuardedOr(uvo::eInvalidState, body), uvo::eInvalidState);
    EXPECT_FALSE(uvo::GuardedOr(false, [&] { return body() == uvo::sOk; }));
  }

  int cleanups = 0;
  const auto cleanup = [&cleanups] { ++cleanups; };
  // sFalse instead of sOk shows that the body's own answer is passed on and not replaced by plain
  // success.
  const auto answer = [] { return uvo::sFalse; };
  EXPECT_EQ(uvo::Guarded(answer), uvo::sFalse);
  EXPECT_EQ(uvo::Guarded(answer, cleanup), uvo::sFalse);
  EXPECT_EQ(uvo::GuardedWithTrace(&withTracer, "p: ", answer), uvo::sFalse);
  EXPECT_EQ(uvo::GuardedWithTrace(&withTracer, "p: ", answer, cleanup), uvo::sFalse);
  EXPECT_EQ(uvo::GuardedWithTracer(&tracer, "p: ", answer), uvo::sFalse);
  EXPECT_EQ(uvo::GuardedWithTracer(&tracer, "p: ", answer, cleanup), uvo::sFalse);
  EXPECT_EQ(uvo::GuardedOr(uvo::eInvalidState, answer), uvo::sFalse);
  // Three of the calls above carry a cleanup, and none may run when the body returns normally.
  EXPECT_EQ(cleanups, 0);
  EXPECT_EQ(tracer.OpenBuffers(), 0);
  EXPECT_EQ(withTracer.RefCount(), 1);
}

// The cleanup runs before the line is traced: an out parameter is cleared before anyone reads the trace.
TEST(Guarded, WithTracerCleansUpThenTracesOneLineThroughTheGivenTracer) {
  uvo::test::CapturingTracer tracer;
  // Starts at 99 so that 0 can only come from the cleanup having run before the line was recorded.
  std::size_t linesAtCleanup = 99;
  const result_t code = uvo::GuardedWithTracer(
      &tracer, "Ctx: ", []() -> result_t { throw std::runtime_error("boom"); },
      [&] { linesAtCleanup = tracer.Texts().size(); });
  EXPECT_EQ(code, uvo::eUnknownException);
  EXPECT_EQ(linesAtCleanup, 0u);
  EXPECT_EQ(tracer.Texts(), std::vector<std::string>{"Ctx: boom"});
  EXPECT_EQ(tracer.RefCount(), 1);
}

// With no exception in flight there is nothing to describe, so the code is eUnexpected and no line
// is traced even with a tracer at hand.
TEST(ManageException, OutsideACatchBlockIsUnexpected) {
  EXPECT_EQ(uvo::ManageException(), uvo::eUnexpected);
  uvo::test::CapturingTracer tracer;
  EXPECT_EQ(uvo::ManageCurrentException(&tracer, "p: "), uvo::eUnexpected);
  EXPECT_TRUE(tracer.Texts().empty());
}

// Traces one case through a locator that answers the tracer.
class ManageExceptionTrace : public testing::Test {
 protected:
  ManageExceptionTrace() { locator_.Set(uvo::ITracer::Iid, &tracer_); }

  // Clears first so that the lines returned belong to this throw alone. The converted code is
  // dropped, so a test that cares about it calls ThrowAndConvert itself.
  std::vector<uvo::test::CapturingTracer::Line> Trace(const std::function<void()>& thrower, const char* prefix) {
    tracer_.Clear();
    ThrowAndConvert(thrower, [&] { return uvo::ManageExceptionWithTrace(&locator_, prefix); });
    EXPECT_EQ(tracer_.RefCount(), 1) << "tracer reference not released";
    return tracer_.Lines();
  }
  // Insists on exactly one line at error level. With any other number it records a failure and
  // returns an empty string, which keeps lines[0] from being read on an empty vector.
  std::string OneLine(const std::function<void()>& thrower, const char* prefix = "Ctx: ") {
    const auto lines = Trace(thrower, prefix);
    if (lines.size() != 1) {
      ADD_FAILURE() << lines.size() << " lines";
      return {};
    }
    EXPECT_EQ(lines[0].level, uvo::trace::LevelError);
    return lines[0].text;
  }

  // Declared before locator_, so the locator that points to it is destroyed first.
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

TEST_F(ManageExceptionTrace, FrameworkExceptionIsTracedWithItsDisplayText) {
  EXPECT_EQ(OneLine([] { throw uvo::ResultCodeException("component/a", 12, uvo::eNotFound, u"Open"); }),
            "Ctx: ResultCodeException - Open: 0x8000004c (Not found). At component/a(12) ");
  // Without a description the separators stay, which gives " - . At".
  EXPECT_EQ(OneLine([] { throw uvo::CheckFailedException("component/b", 7); }),
            "Ctx: CheckFailedException - . At component/b(7) ");
  // A null prefix adds nothing, just like the empty one below.
  EXPECT_EQ(OneLine([] { throw uvo::CheckFailedException("component/b", 7); }, nullptr),
            "CheckFailedException - . At component/b(7) ");
  // The description is UTF-16 and the trace is UTF-8: U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(OneLine([] { throw uvo::ResultCodeException("f", 1, uvo::eNotFound, u"caf\u00e9"); }, ""),
            "ResultCodeException - caf\xc3\xa9: 0x8000004c (Not found). At f(1) ");
}

TEST_F(ManageExceptionTrace, NestedExceptionsAreJoinedBySemicolons) {
  auto thrower = [] {
    uvo::CheckFailedException outer("outer", 1);
    auto middle = std::make_unique<uvo::InvalidArgumentException>("middle", 2, u"name");
    // The innermost exception is attached before middle is moved into outer, since middle is null
    // after the move. SetNested is used here with an exception object and below with a unique_ptr.
    middle->SetNested(uvo::BadQueryInterfaceException(0x6EF3329B, "inner", 3));
    outer.SetNested(std::move(middle));
    throw outer;
  };
  // The prefix appears once, before the outermost text. The space before each semicolon is the end
  // of the text in front of it.
  EXPECT_EQ(OneLine(thrower, "P: "),
            "P: CheckFailedException - . At outer(1) ;"
            "InvalidArgumentException - name: 0x80000046 (Invalid argument). At middle(2) ;"
            "BadQueryInterfaceException - iid:6ef3329b. At inner(3) ");
}

TEST_F(ManageExceptionTrace, UnconvertibleDisplayTextIsReplaced) {
  auto thrower = [] {
    uvo::ResultCodeException outer("f", 1, uvo::eNotFound, u"ok");
    // 0xD800 is the first half of a surrogate pair, and the terminator follows instead of the
    // second half, so the text is not valid UTF-16.
    const char16_t unpaired[] = {u'x', char16_t(0xD800), u'\0'};
    outer.SetNested(uvo::CheckFailedException("g", 2));
    outer.Description().append(unpaired);
    throw outer;
  };
  // The placeholder replaces the whole outer text, including the valid "ok", while the nested
  // exception is converted separately and still appears.
  EXPECT_EQ(OneLine(thrower, "P: "), "P: <Exception display text conversion error>;CheckFailedException - . At g(2) ");
}

TEST_F(ManageExceptionTrace, StandardExceptionsAreTracedAsPrefixAndWhat) {
  EXPECT_EQ(OneLine([] { throw std::runtime_error("boom"); }), "Ctx: boom");
  EXPECT_EQ(OneLine([] { throw std::length_error("too long"); }), "Ctx: too long");
  // The text of bad_alloc is up to the standard library, so the expected line asks it.
  EXPECT_EQ(OneLine([] { throw std::bad_alloc(); }), std::string("Ctx: ") + std::bad_alloc().what());
}

// A thrown int offers no text, so no line is written although it still converts to
// eUnknownException.
TEST_F(ManageExceptionTrace, OtherExceptionsAreNotTraced) {
  EXPECT_TRUE(Trace([] { throw 42; }, "Ctx: ").empty());
}

TEST_F(ManageExceptionTrace, TracerThatRefusesTheLevelGetsNothing) {
  // Critical as the highest accepted level shuts out the error level at which exceptions are
  // traced.
  tracer_.SetMaxLevel(uvo::trace::LevelCritical);
  EXPECT_TRUE(Trace([] { throw uvo::CheckFailedException("f", 1); }, "Ctx: ").empty());
  EXPECT_EQ(tracer_.OpenBuffers(), 0);
  // The code must not depend on whether the line could be written.
  EXPECT_EQ(ThrowAndConvert([] { throw uvo::ResultCodeException("f", 1, uvo::eLocked); },
                            [&] { return uvo::ManageExceptionWithTrace(&locator_, "Ctx: "); }),
            uvo::eLocked);
}

TEST_F(ManageExceptionTrace, LongLineGrowsTheBuffer) {
  const std::u16string longText(2000, u'a');
  // Captures by reference, so longText has to live until the throw has been converted.
  auto thrower = [&] { throw uvo::ResultCodeException("f", 1, uvo::eNotFound, longText.c_str()); };
  const std::string line = OneLine(thrower, "");
  EXPECT_EQ(line, "ResultCodeException - " + std::string(2000, 'a') + ": 0x8000004c (Not found). At f(1) ");
  // Shows that the line really went through a growing buffer and did not just fit from the start.
  EXPECT_GT(tracer_.GrowRequests(), 0);
}

}  // namespace
