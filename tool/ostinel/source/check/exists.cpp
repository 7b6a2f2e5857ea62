/*
 * Asks the item's data object whether the item is there and turns a "no" into a
 * VerificationMismatch. Each Check creates a new object through the factory, so no result is
 * carried from one call to the next. A normal return is the pass; an exception from the object
 * itself goes through unchanged, which keeps "could not find out" apart from "absent".
 */
#include "check/exists.h"

#include "check/exception.h"
#include "idata_object.h"
#include "utils/utils.h"

#include <component/uvo/trace/trace_stream.h>

#include <boost/format.hpp>

#include <stdexcept>
#include <utility>

namespace ostinel::check {

Exists::Exists(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory)
    : uvo::TracerProvider(tracer), factory_(std::move(factory)) {
  if (!factory_) throw std::invalid_argument("Exists: no factory");
}

void Exists::Check(const manifest::Text& path) {
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Checking existence of file " << path << " ...");
  if (factory_->CreateFile(path)->Exists()) {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "File " << path << " exists.");
    return;
  }
  throw VerificationMismatch(UVO_SOURCE_FILE, __LINE__, manifest::CheckType::Exists,
                             (boost::format("File %1% not exists") % utils::ToNarrow(path)).str());
}

void Exists::Check(const manifest::Text& keyPath, const manifest::Text& valueName, manifest::RegistryType type) {
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
            "Checking existence of registry key " << valueName << " in " << keyPath << " ...");
  // The type matters even for existence: Registry::Exists throws when the value has another type,
  // so that case is not reported as missing.
  if (factory_->CreateRegistry(keyPath, valueName, type)->Exists()) {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Registry key " << valueName << " exists in " << keyPath);
    return;
  }
  throw VerificationMismatch(
      UVO_SOURCE_FILE, __LINE__, manifest::CheckType::Exists,
      (boost::format("Registry key %1% in %2% not exists") % utils::ToNarrow(valueName) % utils::ToNarrow(keyPath))
          .str());
}

}  // namespace ostinel::check
