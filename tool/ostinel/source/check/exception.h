#pragma once
// Why a check failed; the message is the reason every report shows.

#include "../exception.h"  // the tool's, not this file
#include "manifest/types.h"

#include <exception>
#include <string>
#include <vector>

namespace ostinel::check {

class Exception : public uvo::ExceptionBase<Exception, ostinel::Exception> {
 public:
  using ExceptionBase::ExceptionBase;
};

// A file or registry value that the manifest gives no checks.
class MissingChecksException : public uvo::ExceptionBase<MissingChecksException, Exception> {
 public:
  using ExceptionBase::ExceptionBase;
};

// Two or more checks of a list failed: each one's text, numbered from 1, on a line of its own.
class AllChecksFailedException : public uvo::ExceptionBase<AllChecksFailedException, Exception> {
 public:
  AllChecksFailedException(const char* file, int line, const std::vector<std::exception_ptr>& failures);
};

class VerificationMismatch : public uvo::ExceptionBase<VerificationMismatch, Exception> {
 public:
  VerificationMismatch(const char* file, int line, manifest::CheckType type, const std::string& reason);
};

}  // namespace ostinel::check
