#pragma once
// The management server library's errors. A failure is a QNERR::Error thrown by pointer; the
// catcher owns one reference and releases it.

#include <mostrel/qnstd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QNERR {

class Error : public QNSTD::QNBase {
 public:
  // Slot 2 (see QNSTD::QNBase).
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  virtual const char* GetModuleName() const = 0;
  virtual std::int32_t GetId() const = 0;
  // The first number among the raising site's arguments; 0 when it gave none.
  virtual std::int32_t GetSubCode() const = 0;
  // The file as the raising site gave it (static text such as __FILE__); may be null.
  virtual const char* GetFileName() const = 0;
  virtual std::int32_t GetLine() const = 0;
  // The message; null for an error raised with neither a message nor text arguments.
  virtual const char16_t* GetMsg() const = 0;
  // The parameter text, empty when none was given.
  virtual const char16_t* GetParam() const = 0;

 protected:
  ~Error() = default;
};

// One argument of a raising site: a number or a text (null is no text).
class Argument {
 public:
  Argument(std::int32_t number) : number_(number), is_number_(true) {}  // NOLINT: implicit by design
  Argument(const char16_t* text) : text_(text) {}                       // NOLINT: implicit by design

  bool IsNumber() const { return is_number_; }
  std::int32_t GetNumber() const { return number_; }
  const char16_t* GetText() const { return text_; }

 private:
  std::int32_t number_ = 0;
  const char16_t* text_ = nullptr;
  bool is_number_ = false;
};

// Throws a new error by pointer with a message (may be null) and `count` arguments: the first
// number is the sub-code (else 0); without a message, the texts joined by one blank are the
// message, and with neither the message is null. Never returns.
[[noreturn]] void ThrowWithArguments(const char* module, std::int32_t code, const char* file, std::int32_t line,
                                     const char16_t* message, const Argument* arguments, std::size_t count);

// One call of SayFailure, as the library's failure log keeps it.
struct FailureRecord {
  std::int32_t level = 0;
  std::string module;
  std::int32_t code = 0;
  std::u16string message;
  std::u16string component;
  std::string file;
  std::int32_t line = 0;
};

// Logs a failure of `component` at `level` (a null error is logged as an unexpected failure).
void SayFailure(std::int32_t level, Error* error, const char16_t* component, const char* file, std::int32_t line);

// The failure log (newest last, at most the last 1000 calls); tests read and clear it.
std::vector<FailureRecord> GetRecordedFailures();
void ClearRecordedFailures();

}  // namespace QNERR

// A new error with one reference for the caller. `module` and `file` must be static text.
void QNERR_CreateError(QNERR::Error** error, const char* module, std::int32_t code, const char* file, std::int32_t line,
                       const char16_t* param);
// Throws a new error by pointer with `param` as its parameter (may be null) and the code's
// description around it as its message; never returns.
[[noreturn]] void QNERR_throwError(const char* module, std::int32_t code, const char* file, std::int32_t line,
                                   const char16_t* param);
// Throws a new error by pointer with no message (null) and no arguments; never returns.
[[noreturn]] void QNERR_throwError(const char* module, std::int32_t code, const char* file, std::int32_t line);
// Throws a new error by pointer with a message or none (null), then one or more arguments, each a
// number or a text (QNERR::ThrowWithArguments); never returns.
template <class First, class... Rest>
[[noreturn]] void QNERR_throwError(const char* module, std::int32_t code, const char* file, std::int32_t line,
                                   const char16_t* message, const First& first, const Rest&... rest) {
  const QNERR::Argument list[] = {QNERR::Argument(first), QNERR::Argument(rest)...};
  QNERR::ThrowWithArguments(module, code, file, line, message, list, 1 + sizeof...(Rest));
}
