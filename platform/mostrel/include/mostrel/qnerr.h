#pragma once
// The management server library's errors. A failure is a QNERR::Error thrown by pointer; the
// catcher owns one reference and releases it.

#include <mostrel/qnstd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QNERR {

class Error : public QNSTD::QNBase {
 public:
  virtual const char* GetModuleName() const = 0;
  virtual std::int32_t GetId() const = 0;
  // The file as the raising site gave it (static text such as __FILE__); may be null.
  virtual const char* GetFileName() const = 0;
  virtual std::int32_t GetLine() const = 0;
  // The parameter text, empty when none was given.
  virtual const char16_t* GetParam() const = 0;
  // "<module> error <code>: <description>", with the parameter where the code has one.
  virtual const char16_t* GetMsg() const = 0;
};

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
// Throws a new error by pointer; never returns.
[[noreturn]] void QNERR_throwError(const char* module, std::int32_t code, const char* file, std::int32_t line,
                                   const char16_t* param);
