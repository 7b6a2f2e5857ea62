/*
 * Tries a manifest item's checks one after another and accepts the item at the first that passes.
 * Both Check overloads turn the check descriptions into checkers through the factory, wrap each in
 * a call without arguments and hand the list to RunChecks, which therefore needs to know nothing
 * of files or registry values. Failures are held as exception pointers until the list is exhausted
 * and then decide which exception leaves.
 */
#include "check/anyof.h"

#include "check/exception.h"
#include "utils/utils.h"

#include <component/uvo/trace/trace_stream.h>

#include <boost/format.hpp>

#include <exception>
#include <stdexcept>
#include <utility>

namespace ostinel::check {

AnyOf::AnyOf(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory, std::vector<manifest::CheckInfo> checks)
    : uvo::TracerProvider(tracer), factory_(std::move(factory)), checks_(std::move(checks)) {
  if (!factory_) throw std::invalid_argument("AnyOf: no factory");
}

void AnyOf::Check(const manifest::Text& path) {
  // An empty list would leave RunChecks as "All checks failed" with no reasons, so it is refused
  // here with the item's name.
  if (checks_.empty())
    throw MissingChecksException(UVO_SOURCE_FILE, __LINE__,
                                 (boost::format("There are no checks for file %1%") % utils::ToNarrow(path)).str());
  std::vector<std::function<void()>> calls;
  calls.reserve(checks_.size());
  for (const manifest::CheckInfo& check : checks_) {
    std::shared_ptr<IFileChecker> checker = factory_->CreateFileChecker(check);
    // Capturing the path by reference holds because RunChecks finishes before this method returns.
    calls.emplace_back([checker = std::move(checker), &path] { checker->Check(path); });
  }
  RunChecks(calls);
}

void AnyOf::Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) {
  if (checks_.empty())
    throw MissingChecksException(UVO_SOURCE_FILE, __LINE__,
                                 (boost::format("There are no checks for registry key %1% in %2%") %
                                  utils::ToNarrow(valueName) % utils::ToNarrow(keyPath))
                                     .str());
  std::vector<std::function<void()>> calls;
  calls.reserve(checks_.size());
  for (const manifest::CheckInfo& check : checks_) {
    std::shared_ptr<IRegistryChecker> checker = factory_->CreateRegistryChecker(check);
    calls.emplace_back(
        [checker = std::move(checker), &keyPath, &valueName, type] { checker->Check(keyPath, valueName, type); });
  }
  RunChecks(calls);
}

void AnyOf::RunChecks(const std::vector<std::function<void()>>& checks) {
  std::vector<std::exception_ptr> failures;
  std::size_t n = 0;
  for (const std::function<void()>& check : checks) {
    // Counted from 1, so the traced number matches the "Checker [n]" number in
    // AllChecksFailedException's text.
    ++n;
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Check [" << n << "] ...");
    try {
      check();
      UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Check [" << n << "] - Succeeded");
      // Earlier failures are dropped here and remain only in the debug trace.
      return;
    } catch (...) {
      failures.push_back(std::current_exception());
      UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Check [" << n << "] - Failed. " << GetCurrentExceptionText());
    }
  }
  if (failures.size() == 1) std::rethrow_exception(failures.front());
  throw AllChecksFailedException(UVO_SOURCE_FILE, __LINE__, failures);
}

}  // namespace ostinel::check
