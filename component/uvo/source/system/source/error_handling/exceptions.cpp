/*
 * Builds the exceptions that failed checks throw and turns them into readable text. The base holds
 * the source position, a description and an optional nested exception. A derived type with data of
 * its own calls its parent's GetDescription first and then appends to the same string, so the text
 * grows from the general to the specific. The display functions at the end join what(), that
 * description and the position, and they are noexcept so that they can be used while another
 * failure is being handled.
 */
#include <component/uvo/rtl/error_handling/exceptions.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>

namespace uvo {
namespace {

using types::u16string_t;

// "0x8000004c (Not found)"
void AppendResultCode(u16string_t& out, result_t code) {
  out.append(u"0x");
  text::AppendHex32(out, static_cast<std::uint32_t>(code), text::HexCase::Lower);
  out.append(u" (");
  out.append(FormatResultCode(code));
  out.append(u")");
}

// ": iid:6ef3329b", without ": " when nothing precedes it.
void AppendInterfaceId(u16string_t& out, iid_t iid) {
  if (!out.empty()) out.append(u": ");
  out.append(u"iid:");
  text::AppendHex32(out, iid, text::HexCase::Lower);
}

}  // namespace

// Exception

Exception::Exception(const char* file, std::int32_t line, u16string_t description)
    : file_(file), line_(line), description_(std::move(description)) {}

// The nested exception is cloned, not shared, so a copy has a nested exception of its own and does
// not depend on the original. Without a nested exception the copy holds null as well.
Exception::Exception(const Exception& other)
    : std::exception(other),
      file_(other.file_),
      line_(other.line_),
      description_(other.description_),
      nested_(other.nested_ ? other.nested_->Clone() : nullptr) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return "Exception"; }

u16string_t& Exception::GetDescription(u16string_t& out) const {
  // Assigning drops whatever the caller left in the string. The overrides rely on this and call
  // the base first, since calling it later would wipe out what they had appended.
  out.assign(description_.data(), description_.size());
  return out;
}

// ResultCodeException

ResultCodeException::ResultCodeException(const char* file, std::int32_t line, result_t code, u16string_t description)
    : ExceptionBase(file, line, std::move(description)), code_(code) {}

const char* ResultCodeException::what() const noexcept { return "ResultCodeException"; }

u16string_t& ResultCodeException::GetDescription(u16string_t& out) const {
  Exception::GetDescription(out);
  // The separator is added only when a description precedes the code. With the description "open"
  // and the code 0x8000004c the text begins "open: 0x8000004c (", and without a description it
  // begins "0x8000004c (".
  if (!out.empty()) out.append(u": ");
  AppendResultCode(out, code_);
  return out;
}

// The result-code family

CheckResultFailedException::CheckResultFailedException(const char* file, std::int32_t line, result_t code,
                                                       u16string_t description)
    : ExceptionBase(file, line, code, std::move(description)) {}

const char* CheckResultFailedException::what() const noexcept { return "CheckResultFailedException"; }

CheckResultFailedException CheckResultFailedException::FromSystemError(const char* file, std::int32_t line,
                                                                       std::uint32_t error) {
  // The raw number goes into the text because several Windows errors share one result code. Errors
  // 32 and 33 both map to eSharingViolation, but their descriptions read "system result code: 32"
  // and "system result code: 33". Error 0 would give an exception that carries sOk.
  u16string_t description(u"system result code: ");
  text::AppendDecimal(description, error);
  return CheckResultFailedException(file, line, ResultFromWin32Error(error), std::move(description));
}

SystemException::SystemException(const char* file, std::int32_t line, result_t code, u16string_t description)
    : ExceptionBase(file, line, code, std::move(description)) {}

const char* SystemException::what() const noexcept { return "SystemException"; }

InvalidArgumentException::InvalidArgumentException(const char* file, std::int32_t line, u16string_t description)
    : ExceptionBase(file, line, eInvalidArgument, std::move(description)) {}

const char* InvalidArgumentException::what() const noexcept { return "InvalidArgumentException"; }

InvalidResultException::InvalidResultException(const char* file, std::int32_t line, result_t code,
                                               u16string_t description)
    : ExceptionBase(file, line, code, std::move(description)) {}

const char* InvalidResultException::what() const noexcept { return "InvalidResultException"; }

namespace datetime {

TimeSystemError::TimeSystemError(const char* file, std::int32_t line, result_t code, u16string_t description)
    : ExceptionBase(file, line, code, std::move(description)) {}

const char* TimeSystemError::what() const noexcept { return "TimeSystemError"; }

}  // namespace datetime

// The position comes from the constants kFile and kLine, as this constructor takes none from the
// caller.
GetInterfaceException::GetInterfaceException(iid_t iid, result_t code)
    : ExceptionBase(kFile, kLine, code), iid_(iid) {}

const char* GetInterfaceException::what() const noexcept { return "GetInterfaceException"; }

// Three layers write in turn: Exception assigns the description, ResultCodeException appends the
// code, and this one adds the interface id. The code has always left some text by then, so the id
// follows ": " here.
u16string_t& GetInterfaceException::GetDescription(u16string_t& out) const {
  ResultCodeException::GetDescription(out);
  AppendInterfaceId(out, iid_);
  return out;
}

CreateInstanceException::CreateInstanceException(std::uint32_t /*classId*/, result_t code)
    : ExceptionBase(kFile, kLine, code) {}

const char* CreateInstanceException::what() const noexcept { return "CreateInstanceException"; }

u16string_t& CreateInstanceException::GetDescription(u16string_t& out) const {
  ResultCodeException::GetDescription(out);
  AppendInterfaceId(out, iid_);
  return out;
}

// Exceptions without a result code

CheckFailedException::CheckFailedException(const char* file, std::int32_t line) : ExceptionBase(file, line) {}

const char* CheckFailedException::what() const noexcept { return "CheckFailedException"; }

RuntimeError::RuntimeError(const char* file, std::int32_t line, u16string_t message)
    : ExceptionBase(file, line, std::move(message)) {}

const char* RuntimeError::what() const noexcept { return "RuntimeError"; }

BadQueryInterfaceException::BadQueryInterfaceException(iid_t iid, const char* file, std::int32_t line)
    : ExceptionBase(file, line), iid_(iid) {}

const char* BadQueryInterfaceException::what() const noexcept { return "BadQueryInterfaceException"; }

u16string_t& BadQueryInterfaceException::GetDescription(u16string_t& out) const {
  // No result code is written for this type, so with an empty description the text is just "iid:"
  // and the hexadecimal id, without a separator.
  Exception::GetDescription(out);
  AppendInterfaceId(out, iid_);
  return out;
}

// Display text

u16string_t GetDisplayText(const Exception& exception) noexcept {
  // Conversions and appends can throw when memory runs out, and an exception leaving a noexcept
  // function ends the process, so GuardedOr is given an empty string to fall back on. A full text
  // reads like "SystemException - 0x8000004c (Not found). At a.cpp(12) ", with the trailing space
  // included.
  return GuardedOr(u16string_t(), [&] {
    u16string_t display = text::ToWideString(exception.what());
    display.append(u" - ");
    u16string_t description;
    display.append(exception.GetDescription(description));
    display.append(u". At ");
    display.append(text::ToWideString(exception.File()));
    display.append(u"(");
    text::AppendDecimal(display, exception.Line());
    display.append(u") ");
    return display;
  });
}

types::string_t GetNarrowDisplayText(const Exception& exception) noexcept {
  return GuardedOr(types::string_t(), [&] {
    types::string_t narrow;
    // After a failed conversion the content of narrow cannot be relied on, so a fixed message
    // replaces it.
    if (UVO_FAILED(text::Utf16ToMultiByte(GetDisplayText(exception).view(), narrow))) {
      narrow.assign(kDisplayTextConversionError);
    }
    return narrow;
  });
}

}  // namespace uvo
