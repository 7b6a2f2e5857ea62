#pragma once
// Checks an installation against a signed manifest: the manifest's signature first, then every
// variable, file, directory and registry value it lists, each through the item processor.

#include "action/action.h"
#include "manifest/manifest.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <memory>
#include <string>
#include <vector>

namespace ostinel {
class HashAhead;
class IEnvironment;
class IFactory;
class IProcessor;
class ISignatureVerifier;
class IStorage;
}  // namespace ostinel

namespace ostinel::action {

class Verify : public IAction, public uvo::TracerProvider {
 public:
  // Every pointer but `ahead` is required (std::invalid_argument otherwise); the tracer may be
  // null. With `ahead`, the files' digests are asked for there before their records come up.
  Verify(uvo::ITracer* tracer, std::string manifestPath, std::shared_ptr<IFactory> factory,
         std::shared_ptr<IProcessor> processor, std::shared_ptr<IStorage> storage,
         std::shared_ptr<IEnvironment> environment, std::shared_ptr<ISignatureVerifier> signatureVerifier,
         std::shared_ptr<HashAhead> ahead = nullptr);

  // True when every item succeeded or was filtered out.
  bool Run() override;

 private:
  void VerifyManifest(manifest::Manifest& manifest);
  template <class Record, class Callback>
  bool VerifyItems(const std::vector<Record>& records, Callback callback);
  void VerifyEnvironment(const manifest::EnvironmentInfo& record);
  void VerifyFile(const manifest::FileInfo& record);
  void VerifyFileDir(const manifest::FileDirInfo& record);
  void VerifyRegistry(const manifest::RegistryInfo& record);
  void VerifyRegistryValue(const manifest::RegistryInfo& key, const manifest::RegistryValueInfo& record);

  std::string manifestPath_;
  std::shared_ptr<IFactory> factory_;
  std::shared_ptr<IProcessor> processor_;
  std::shared_ptr<IStorage> storage_;
  std::shared_ptr<IEnvironment> environment_;
  std::shared_ptr<ISignatureVerifier> signatureVerifier_;
  std::shared_ptr<HashAhead> ahead_;
};

// A file of a directory: the directory's path, one "\" unless it already ends in a separator or is
// empty, and the file's own path; an empty file path names the directory itself.
manifest::Text JoinDirectoryPath(const manifest::Text& directory, const manifest::Text& file);

}  // namespace ostinel::action
