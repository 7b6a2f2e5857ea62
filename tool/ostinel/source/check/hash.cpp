/*
 * Compares the bytes that a value provider yields for an object with an expected digest. Each
 * Check has the factory create the data object, lets the provider fill a local buffer from it and
 * compares that buffer with expected_. No digest is computed here: the provider decides what the
 * bytes are, while type_ only labels the mismatch, so the two must be chosen to match.
 */
#include "check/hash.h"

#include "check/exception.h"
#include "check/value.h"
#include "utils/utils.h"

#include <component/uvo/text/base64.h>
#include <component/uvo/trace/trace_stream.h>

#include <boost/format.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace ostinel::check {
namespace {

// Serves only traces and messages; the comparison works on the raw bytes.
std::string Base64(const uvo::types::byte_vector_t& bytes) {
  const uvo::types::string_t text = uvo::text::EncodeBase64(bytes);
  return std::string(text.view());
}

}  // namespace

Hash::Hash(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory, std::shared_ptr<IValueProvider> provider,
           manifest::CheckType type, uvo::types::byte_vector_t expected)
    : uvo::TracerProvider(tracer),
      factory_(std::move(factory)),
      provider_(std::move(provider)),
      type_(type),
      expected_(std::move(expected)) {
  // Both pointers are tested once here because the Check methods dereference them without a test.
  if (!factory_) throw std::invalid_argument("Hash: no factory");
  if (!provider_) throw std::invalid_argument("Hash: no value provider");
}

void Hash::Check(const manifest::Text& path) {
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Checking value of file " << path << " ...");
  uvo::types::byte_vector_t actual;
  provider_->GetValue(factory_->CreateFile(path), actual);
  // Encoded before the comparison because the trace and the mismatch message both use it.
  const std::string computed = Base64(actual);
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Hash for file " << path << " evaluated: " << computed);
  // A digest of another length is a plain mismatch: 20 bytes against an expected 32 fail without a
  // byte being compared.
  if (SameBytes(actual, expected_)) {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "File " << path << " has expected value " << Base64(expected_));
    return;
  }
  throw VerificationMismatch(UVO_SOURCE_FILE, __LINE__, type_,
                             (boost::format("File %1% has unexpected hash %2% != expected %3%") %
                              utils::ToNarrow(path) % computed % Base64(expected_))
                                 .str());
}

void Hash::Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) {
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Checking registry key " << valueName << " in " << keyPath << " ...");
  uvo::types::byte_vector_t actual;
  // A failure to create or read the object leaves as its own exception, not as a mismatch.
  provider_->GetValue(factory_->CreateRegistry(keyPath, valueName, type), actual);
  if (SameBytes(actual, expected_)) {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              "Registry key " << valueName << " in " << keyPath << " has expected value " << Base64(expected_));
    return;
  }
  throw VerificationMismatch(
      UVO_SOURCE_FILE, __LINE__, type_,
      (boost::format("Registry key %1% in %2% has unexpected hash %3% != expected %4%") % utils::ToNarrow(valueName) %
       utils::ToNarrow(keyPath) % Base64(actual) % Base64(expected_))
          .str());
}

}  // namespace ostinel::check
