#pragma once
// The framework's exception family. Code inside a component throws these;
// every interface boundary turns them into result codes (guarded.h).
// Throw sites usually go through the macros of check.h.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <exception>
#include <memory>

namespace uvo {

class Exception : public std::exception {
 public:
  // `file` must be a static NUL-terminated text (see UVO_SOURCE_FILE).
  Exception(const char* file, std::int32_t line, types::u16string_t description = {});
  // The nested exception is copied through its Clone, so each copy owns its own chain.
  Exception(const Exception& other);
  Exception& operator=(const Exception&) = delete;
  ~Exception() override;

  const char* what() const noexcept override;
  // Replaces the content of `out` with the full description and returns it.
  virtual types::u16string_t& GetDescription(types::u16string_t& out) const;
  // Throws a copy of this object as its most derived type.
  [[noreturn]] virtual void Rethrow() const = 0;
  // A heap copy of the most derived type, nested chain included.
  virtual std::unique_ptr<Exception> Clone() const = 0;

  const char* File() const noexcept { return file_; }
  std::int32_t Line() const noexcept { return line_; }
  // Throw sites may extend the description before throwing.
  types::u16string_t& Description() noexcept { return description_; }
  const types::u16string_t& Description() const noexcept { return description_; }

  const Exception* Nested() const noexcept { return nested_.get(); }
  void SetNested(std::unique_ptr<Exception> nested) noexcept { nested_ = std::move(nested); }
  void SetNested(const Exception& nested) { nested_ = nested.Clone(); }

 private:
  const char* file_;
  std::int32_t line_;
  types::u16string_t description_;
  std::unique_ptr<Exception> nested_;
};

// Implements Rethrow and Clone for `Concrete`, which derives from this with its base.
template <class Concrete, class Base>
class ExceptionBase : public Base {
 public:
  using Base::Base;

  [[noreturn]] void Rethrow() const override { throw static_cast<const Concrete&>(*this); }
  std::unique_ptr<Exception> Clone() const override {
    return std::make_unique<Concrete>(static_cast<const Concrete&>(*this));
  }
};

class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
 public:
  ResultCodeException(const char* file, std::int32_t line, result_t code, types::u16string_t description = {});

  const char* what() const noexcept override;
  // "<description>: 0x8000004c (Not found)"; without a description no ": ".
  types::u16string_t& GetDescription(types::u16string_t& out) const override;

  result_t ResultCode() const noexcept { return code_; }

 private:
  result_t code_;
};

class CheckResultFailedException : public ExceptionBase<CheckResultFailedException, ResultCodeException> {
 public:
  CheckResultFailedException(const char* file, std::int32_t line, result_t code, types::u16string_t description = {});
  const char* what() const noexcept override;

  // A failed Windows call: the error mapped by ResultFromWin32Error, described as
  // "system result code: 5".
  static CheckResultFailedException FromSystemError(const char* file, std::int32_t line, std::uint32_t error);
};

class SystemException : public ExceptionBase<SystemException, ResultCodeException> {
 public:
  SystemException(const char* file, std::int32_t line, result_t code, types::u16string_t description = {});
  const char* what() const noexcept override;
};

class InvalidArgumentException : public ExceptionBase<InvalidArgumentException, ResultCodeException> {
 public:
  // The code is always eInvalidArgument.
  InvalidArgumentException(const char* file, std::int32_t line, types::u16string_t description = {});
  const char* what() const noexcept override;
};

class InvalidResultException : public ExceptionBase<InvalidResultException, ResultCodeException> {
 public:
  InvalidResultException(const char* file, std::int32_t line, result_t code, types::u16string_t description = {});
  const char* what() const noexcept override;
};

namespace datetime {

class TimeSystemError : public ExceptionBase<TimeSystemError, ResultCodeException> {
 public:
  TimeSystemError(const char* file, std::int32_t line, result_t code, types::u16string_t description = {});
  const char* what() const noexcept override;
};

}  // namespace datetime

// A service locator did not supply an interface. Always recorded at the
// location of the interface-request helper.
class GetInterfaceException : public ExceptionBase<GetInterfaceException, ResultCodeException> {
 public:
  static constexpr const char* kFile = "component\\uvo\\include\\component\\uvo\\rtl\\error_handling\\../objclient";
  static constexpr std::int32_t kLine = 113;

  GetInterfaceException(iid_t iid, result_t code);
  const char* what() const noexcept override;
  // The result-code form, then ": iid:9cca5603".
  types::u16string_t& GetDescription(types::u16string_t& out) const override;

  iid_t InterfaceId() const noexcept { return iid_; }

 private:
  iid_t iid_;
};

// A framework object factory could not create an object. Recorded at the location of the
// object-client helpers, like GetInterfaceException; the interface id is always 0.
class CreateInstanceException : public ExceptionBase<CreateInstanceException, ResultCodeException> {
 public:
  static constexpr const char* kFile = GetInterfaceException::kFile;
  static constexpr std::int32_t kLine = 78;

  // The first argument is the object's class id as callers know it; it is not recorded.
  CreateInstanceException(std::uint32_t classId, result_t code);
  const char* what() const noexcept override;
  // The result-code form, then ": iid:00000000".
  types::u16string_t& GetDescription(types::u16string_t& out) const override;

  iid_t InterfaceId() const noexcept { return iid_; }

 private:
  iid_t iid_ = 0;
};

class CheckFailedException : public ExceptionBase<CheckFailedException, Exception> {
 public:
  CheckFailedException(const char* file, std::int32_t line);
  const char* what() const noexcept override;
};

// A failure described by its text alone, without a result code.
class RuntimeError : public ExceptionBase<RuntimeError, Exception> {
 public:
  RuntimeError(const char* file, std::int32_t line, types::u16string_t message);
  const char* what() const noexcept override;
};

class BadQueryInterfaceException : public ExceptionBase<BadQueryInterfaceException, Exception> {
 public:
  BadQueryInterfaceException(iid_t iid, const char* file, std::int32_t line);
  const char* what() const noexcept override;
  // The stored description, then "iid:6ef3329b" (after ": " when not empty).
  types::u16string_t& GetDescription(types::u16string_t& out) const override;

  iid_t InterfaceId() const noexcept { return iid_; }

 private:
  iid_t iid_;
};

// "<what> - <description>. At <file>(<line>) ", as exceptions are traced;
// empty when it cannot be built (no memory, a text that does not convert).
types::u16string_t GetDisplayText(const Exception& exception) noexcept;

// The text that stands for a display text without a form in the narrow code page.
inline constexpr const char kDisplayTextConversionError[] = "<Exception display text conversion error>";

// The display text in the narrow code page, kDisplayTextConversionError when
// it has none; empty when memory runs out.
types::string_t GetNarrowDisplayText(const Exception& exception) noexcept;

}  // namespace uvo
