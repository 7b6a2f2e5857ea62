#pragma once
// How the tool loads and stores manifests and configurations.

#include "manifest/manifest.h"

#include <component/uvo/types/vector.h>

#include <string>

namespace ostinel {

// Every operation throws on failure; a record being filled may then be partly filled.
class IStorage {
 public:
  virtual ~IStorage() = default;
  virtual void LoadConfig(const std::string& path, manifest::Configuration& configuration) = 0;
  virtual void LoadManifest(const std::string& path, manifest::Manifest& manifest) = 0;
  // `content` is the manifest text of a signed file, the signature cut off.
  virtual void ParseManifest(const uvo::types::byte_vector_t& content, manifest::Manifest& manifest) = 0;
  virtual void StoreManifest(const std::string& path, const manifest::Manifest& manifest) = 0;
};

}  // namespace ostinel
