/*
 * Picks the field to expand by the record's type and lets the environment rewrite it in place.
 */
#include "expander.h"

#include <utility>

namespace ostinel {

Expander::Expander(uvo::ITracer* tracer, std::shared_ptr<IEnvironment> environment)
    : uvo::TracerProvider(tracer), environment_(std::move(environment)) {}

void Expander::ExpandText(manifest::Text& text) {
  // An unterminated or unknown token throws through here and leaves the text as it was, because
  // the environment assigns the result only after its last replacement.
  if (environment_) environment_->Expand(text);
}

void Expander::Expand(manifest::RegistryValueInfo&) {}

void Expander::Expand(manifest::RegistryInfo& record) {
  ExpandText(record.path);
}

void Expander::Expand(manifest::Configuration&) {}

void Expander::Expand(manifest::Manifest&) {}

void Expander::Expand(manifest::FileDirInfo& record) {
  ExpandText(record.path);
}

void Expander::Expand(manifest::FileInfo& record) {
  ExpandText(record.path);
}

void Expander::Expand(manifest::EnvironmentInfo& record) {
  ExpandText(record.key);
}

}  // namespace ostinel
