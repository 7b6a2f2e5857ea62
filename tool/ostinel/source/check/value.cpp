/*
 * Compares the bytes that a value provider yields for an object with the expected bytes. Each
 * Check creates the data object through the factory, has the provider fill a local buffer and
 * returns normally only when SameBytes accepts it. SameBytes is shared with the hash check, so a
 * change to it affects both.
 */
#include "check/value.h"

#include "check/exception.h"
#include "utils/utils.h"

#include <component/uvo/trace/trace_stream.h>

#include <boost/format.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ostinel::check {

// The sizes must be compared first, because std::equal gets no end for the right side: 4 bytes
// against 3 would read one past the end. Two empty vectors are equal.
bool SameBytes(const uvo::types::byte_vector_t& left, const uvo::types::byte_vector_t& right) noexcept {
  return left.size() == right.size() && std::equal(left.data(), left.data() + left.size(), right.data());
}

Value::Value(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory, std::shared_ptr<IValueProvider> provider,
             uvo::types::byte_vector_t expected)
    : uvo::TracerProvider(tracer),
      factory_(std::move(factory)),
      provider_(std::move(provider)),
      expected_(std::move(expected)) {
  // Tested at construction because the Check methods use both pointers unconditionally.
  if (!factory_) throw std::invalid_argument("Value: no factory");
  if (!provider_) throw std::invalid_argument("Value: no value provider");
}

void Value::Check(const manifest::Text& path) {
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Checking value of file " << path << " ...");
  uvo::types::byte_vector_t actual;
  provider_->GetValue(factory_->CreateFile(path), actual);
  if (SameBytes(actual, expected_)) {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "File " << path << " has expected value");
    return;
  }
  // The message names only the file; unlike the hash check, it shows neither the actual nor the
  // expected bytes.
  throw VerificationMismatch(UVO_SOURCE_FILE, __LINE__, manifest::CheckType::Value,
                             (boost::format("File %1% has unexpected value") % utils::ToNarrow(path)).str());
}

void Value::Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) {
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Checking registry key " << valueName << " in " << keyPath << " ...");
  uvo::types::byte_vector_t actual;
  provider_->GetValue(factory_->CreateRegistry(keyPath, valueName, type), actual);
  if (SameBytes(actual, expected_)) {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              "Registry key " << valueName << " in " << keyPath << " has expected value");
    return;
  }
  throw VerificationMismatch(UVO_SOURCE_FILE, __LINE__, manifest::CheckType::Value,
                             (boost::format("Registry key %1% in %2% has unexpected value") %
                              utils::ToNarrow(valueName) % utils::ToNarrow(keyPath))
                                 .str());
}

}  // namespace ostinel::check
