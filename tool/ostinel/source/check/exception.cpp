/*
 * Builds the messages of the check exceptions. The constructors pass their raw material through
 * the helpers here, so the full text exists before the base class is constructed.
 */
#include "check/exception.h"

#include <boost/format.hpp>

namespace ostinel::check {
namespace {

// The stored exception is thrown again because GetCurrentExceptionText works on the one being
// handled.
std::string TextOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    return GetCurrentExceptionText();
  }
}

// Two failures "a" and "b" give "All checks failed:" and then, each on its own tabbed line,
// "Checker [1]: a" and "Checker [2]: b".
std::string DescribeAll(const std::vector<std::exception_ptr>& failures) {
  std::string joined;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i != 0) joined += "\n\t";
    joined += (boost::format("Checker [%1%]: %2%") % (i + 1) % TextOf(failures[i])).str();
  }
  return (boost::format("All checks failed:\n\t%1%") % joined).str();
}

// A type outside the table still yields a message rather than a second failure.
std::string NameOf(manifest::CheckType type) {
  // The enumerator's number is the index into kNames, so both must keep the same order.
  const auto index = static_cast<std::uint32_t>(type);
  if (index < manifest::EnumNames<manifest::CheckType>::kNames.size())
    return std::string(manifest::EnumNames<manifest::CheckType>::kNames[index]);
  return std::to_string(index);
}

}  // namespace

AllChecksFailedException::AllChecksFailedException(const char* file, int line,
                                                   const std::vector<std::exception_ptr>& failures)
    : ExceptionBase(file, line, DescribeAll(failures)) {}

VerificationMismatch::VerificationMismatch(const char* file, int line, manifest::CheckType type,
                                           const std::string& reason)
    : ExceptionBase(
          file, line,
          (boost::format("Verification mismatch with '%1%' checker. Reason: %2%") % NameOf(type) % reason).str()) {}

}  // namespace ostinel::check
