/*
 * Builds the library's error objects, throws them as pointers and keeps a log of recent failures.
 * The text of an error is settled in its constructor, either from the description of its code or
 * from the arguments of the throw. A thrown error carries one reference, which the catcher must
 * release. SayFailure takes what it needs from an error into the process-wide log and leaves the
 * error's reference alone.
 */
#include "library_object.h"

#include <mostrel/qnprss.h>

#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace mostrel {
namespace {

// Descriptions of the codes by module; "%1" takes the parameter (of "QNPRSS": the key's path).
struct CodeDescription {
  std::string_view module;
  std::int32_t code;
  std::u16string_view text;
};

constexpr CodeDescription kDescriptions[] = {
    {"QNSTD", QNSTD::STDE_NOMEMORY, u"Not enough memory"},
    {"QNSTD", QNSTD::STDE_BADPARAM, u"Invalid argument"},
    {"QNSTD", QNSTD::STDE_UNEXPECTED, u"Unexpected error"},
    {"QNSTD", QNSTD::STDE_EXISTS, u"Parameter '%1' already exists"},
    {"QNSTD", QNSTD::STDE_BADTYPE, u"Parameter '%1' has a wrong type"},
    {"QNSTD", QNSTD::STDE_NOTFOUND, u"Parameter '%1' not found"},
    {"QNSTD", QNSTD::STDE_RANGE, u"Index out of range"},
    {"QNSTD", QNSTD::STDE_CONVERT, u"String conversion failed"},
    {"QNPRSS", QNPRSS::PRSSE_KEY_EXISTS, u"Key '%1' already exists"},
    {"QNPRSS", QNPRSS::PRSSE_KEY_NOT_FOUND, u"Key '%1' not found"},
    {"QNPRSS", QNPRSS::PRSSE_READ_ONLY, u"Storage is read-only (%1)"},
    {"QNPRSS", QNPRSS::PRSSE_NO_SECTION, u"Section '%1' not found"},
};

// Code and module must both match, the module by its text. The empty view stands for a null module
// or an unknown pair, and ComposeMessage then writes "Error".
std::u16string_view DescribeCode(const char* module, std::int32_t code) {
  if (module == nullptr) return {};
  for (const CodeDescription& description : kDescriptions)
    if (description.code == code && description.module == module) return description.text;
  return {};
}

std::u16string Widen(const char* text) {
  std::u16string wide;
  // Text that is not valid UTF-8 gives an empty result, not an error, because this runs while an
  // error is being made.
  if (text != nullptr && uvo::text::Utf8ToUtf16(text, static_cast<std::uint32_t>(std::strlen(text)), wide) < 0)
    wide.clear();
  return wide;
}

// STDE_NOTFOUND with the parameter Width gives "QNSTD error 1186: Parameter 'Width' not found". A
// description without a slot takes the parameter at the end: STDE_RANGE with 5 gives "QNSTD error
// 1187: Index out of range (5)".
std::u16string ComposeMessage(const char* module, std::int32_t code, const std::u16string& param) {
  std::u16string message = Widen(module);
  message.append(u" error ");
  uvo::text::AppendDecimal(message, code);
  message.append(u": ");
  const std::u16string_view description = DescribeCode(module, code);
  const std::size_t slot = description.find(u"%1");
  if (description.empty()) {
    message.append(u"Error");
  } else if (slot == std::u16string_view::npos) {
    message.append(description);
  } else {
    message.append(description.substr(0, slot)).append(param).append(description.substr(slot + 2));
    // Returns here so that the parameter is not added a second time in parentheses.
    return message;
  }
  if (!param.empty()) message.append(u" (").append(param).append(u")");
  return message;
}

// The sub-code and message of an error raised with arguments.
struct ArgumentsReading {
  std::int32_t sub_code = 0;
  std::optional<std::u16string> message;
};

// The first number becomes the sub-code and later ones are dropped; the texts are joined by
// spaces. The arguments 7, "a", 9, "b" give sub-code 7 and message "a b". A non-null `message`
// replaces the joined text, but the sub-code is still taken.
ArgumentsReading ReadArguments(const char16_t* message, const QNERR::Argument* arguments, std::size_t count) {
  ArgumentsReading reading;
  bool numbered = false;
  std::u16string joined;
  // Kept apart from joined.empty(), so that a single empty text gives an empty message and not
  // none.
  bool has_text = false;
  for (std::size_t i = 0; i < count; ++i) {
    const QNERR::Argument& argument = arguments[i];
    if (argument.IsNumber()) {
      if (!numbered) reading.sub_code = argument.GetNumber();
      numbered = true;
    } else if (argument.GetText() != nullptr) {
      if (has_text) joined.push_back(u' ');
      joined.append(argument.GetText());
      has_text = true;
    }
  }
  if (message != nullptr)
    reading.message.emplace(message);
  else if (has_text)
    reading.message.emplace(std::move(joined));
  return reading;
}

class ErrorImpl final : public RefCounted<ErrorImpl, QNERR::Error> {
 public:
  // An error with a parameter, described by its code.
  ErrorImpl(const char* module, std::int32_t code, const char* file, std::int32_t line, const char16_t* param)
      : module_(module != nullptr ? module : ""),
        code_(code),
        file_(file),
        line_(line),
        param_(param != nullptr ? param : u""),
        message_(ComposeMessage(module_, code, param_)) {}
  // An error with a sub-code and a message or none.
  ErrorImpl(const char* module, std::int32_t code, const char* file, std::int32_t line, ArgumentsReading reading)
      : module_(module != nullptr ? module : ""),
        code_(code),
        sub_code_(reading.sub_code),
        file_(file),
        line_(line),
        message_(std::move(reading.message)) {}

  const char* GetModuleName() const override { return module_; }
  std::int32_t GetId() const override { return code_; }
  std::int32_t GetSubCode() const override { return sub_code_; }
  const char* GetFileName() const override { return file_; }
  std::int32_t GetLine() const override { return line_; }
  // Null means raised without a message, which differs from an empty one. The pointer lasts as
  // long as the error.
  const char16_t* GetMsg() const override { return message_ ? message_->c_str() : nullptr; }
  const char16_t* GetParam() const override { return param_.c_str(); }

 private:
  // The module and file names are kept as pointers, not copied, so they must outlive the error, as
  // string literals do.
  const char* module_;
  std::int32_t code_;
  std::int32_t sub_code_ = 0;
  const char* file_;
  std::int32_t line_;
  std::u16string param_;
  // Declared after module_ and param_ because the first constructor composes it from them, and
  // members are initialized in the order of declaration.
  std::optional<std::u16string> message_;
};

constexpr std::size_t kFailureLogSize = 1000;

struct FailureLog {
  tsa::Mutex lock;
  std::deque<QNERR::FailureRecord> records TSA_GUARDED_BY(lock);
};

FailureLog& Log() {
  static FailureLog log;
  return log;
}

}  // namespace
}  // namespace mostrel

namespace QNERR {

void SayFailure(std::int32_t level, Error* error, const char16_t* component, const char* file, std::int32_t line) {
  // Filled before the lock is taken, so the error's methods and the composing run outside it.
  FailureRecord record;
  record.level = level;
  if (error != nullptr) {
    record.module = error->GetModuleName();
    record.code = error->GetId();
    if (const char16_t* message = error->GetMsg()) record.message = message;
  } else {
    // A null error is logged as "QNSTD error 1183: Unexpected error".
    record.module = "QNSTD";
    record.code = QNSTD::STDE_UNEXPECTED;
    record.message = mostrel::ComposeMessage("QNSTD", QNSTD::STDE_UNEXPECTED, {});
  }
  if (component != nullptr) record.component = component;
  if (file != nullptr) record.file = file;
  record.line = line;

  mostrel::FailureLog& log = mostrel::Log();
  const tsa::Lock guard(log.lock);
  // Equality is enough: records are added one at a time under the lock, so the size cannot pass
  // 1000. The oldest record goes first.
  if (log.records.size() == mostrel::kFailureLogSize) log.records.pop_front();
  log.records.push_back(std::move(record));
}

std::vector<FailureRecord> GetRecordedFailures() {
  mostrel::FailureLog& log = mostrel::Log();
  const tsa::Lock guard(log.lock);
  return {log.records.begin(), log.records.end()};
}

void ThrowWithArguments(const char* module, std::int32_t code, const char* file, std::int32_t line,
                        const char16_t* message, const Argument* arguments, std::size_t count) {
  Error* error = new mostrel::ErrorImpl(module, code, file, line, mostrel::ReadArguments(message, arguments, count));
  throw error;
}

void ClearRecordedFailures() {
  mostrel::FailureLog& log = mostrel::Log();
  const tsa::Lock guard(log.lock);
  log.records.clear();
}

}  // namespace QNERR

void QNERR_CreateError(QNERR::Error** error, const char* module, std::int32_t code, const char* file, std::int32_t line,
                       const char16_t* param) {
  mostrel::CheckOut(error);
  *error = new mostrel::ErrorImpl(module, code, file, line, param);
}

void QNERR_throwError(const char* module, std::int32_t code, const char* file, std::int32_t line,
                      const char16_t* param) {
  QNERR::Error* error = new mostrel::ErrorImpl(module, code, file, line, param);
  throw error;
}

// With no arguments the message is null and the sub-code 0; the overload with `param` composes a
// message even when `param` is null.
void QNERR_throwError(const char* module, std::int32_t code, const char* file, std::int32_t line) {
  QNERR::ThrowWithArguments(module, code, file, line, nullptr, nullptr, 0);
}
