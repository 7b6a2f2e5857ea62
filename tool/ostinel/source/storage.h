#pragma once
// The storage that the actions load and store through: the XML files, and a level-800 trace of
// every record read or written, as JSON.

#include "istorage.h"
#include "manifest/manifest.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <optional>
#include <string>

namespace ostinel {

class Storage : public IStorage, public uvo::TracerProvider {
 public:
  // The tracer may be null: nothing is traced then.
  explicit Storage(uvo::ITracer* tracer) noexcept : TracerProvider(tracer) {}

  void LoadConfig(const std::string& path, manifest::Configuration& configuration) override;
  void LoadManifest(const std::string& path, manifest::Manifest& manifest) override;
  void ParseManifest(const uvo::types::byte_vector_t& content, manifest::Manifest& manifest) override;
  void StoreManifest(const std::string& path, const manifest::Manifest& manifest) override;

 private:
  // The manifest file this storage wrote last, as reading it back gives it (xml::ReadBack): a load
  // of that file while it still holds that text need not parse it. Generation writes the file
  // that normalization then loads.
  struct Written {
    std::string path;
    std::string text;
    manifest::Manifest manifest;
  };
  std::optional<Written> written_;
};

}  // namespace ostinel
