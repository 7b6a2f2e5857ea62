#pragma once
// Turns a generation configuration into a manifest of the product as installed here: every record
// that applies to this system, the expected values of its file checks read from the disk, and
// every file found below each listed directory.

#include "action/action.h"
#include "manifest/manifest.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <memory>
#include <string>

namespace ostinel {
class IEnvironment;
class IFactory;
class IProcessor;
class IStorage;
}  // namespace ostinel

namespace ostinel::action {

class Generate : public IAction, public uvo::TracerProvider {
 public:
  // Every pointer is required (std::invalid_argument otherwise); the tracer may be null.
  Generate(uvo::ITracer* tracer, std::string configPath, std::string manifestPath, std::shared_ptr<IFactory> factory,
           std::shared_ptr<IProcessor> processor, std::shared_ptr<IStorage> storage,
           std::shared_ptr<IEnvironment> environment);

  // True when the manifest was written. One failed record anywhere means no manifest file, but
  // every other record is still processed and reported.
  bool Run() override;

 private:
  struct GenerationContext {
    manifest::Manifest& manifest;
    std::shared_ptr<IEnvironment> environment;
  };

  void GenerateManifest(GenerationContext& context, const manifest::Configuration& configuration);
  template <class Record, class Callback>
  bool GenerateList(const std::vector<Record>& records, Callback callback);

  void AddEnvironment(GenerationContext& context, const manifest::EnvironmentInfo& configured);
  void AddFile(GenerationContext& context, const manifest::FileInfo& configured, const manifest::FileInfo& expanded);
  void EnumerateDirectory(GenerationContext& context, const manifest::FileDirInfo& configured,
                          const manifest::FileDirInfo& expanded);
  // Looks among the directory's first `configuredCount` files, the configured ones.
  void AddDirectoryFile(manifest::FileDirInfo& directory, std::size_t configuredCount, const manifest::FileInfo& child,
                        const manifest::FileInfo& full);
  void AddRegistry(GenerationContext& context, const manifest::RegistryInfo& configured,
                   const manifest::RegistryInfo& expanded);
  void CreateCheckers(manifest::FileInfo& target, const manifest::FileInfo& source);

  std::string configPath_;
  std::string manifestPath_;
  std::shared_ptr<IFactory> factory_;
  std::shared_ptr<IProcessor> processor_;
  std::shared_ptr<IStorage> storage_;
  std::shared_ptr<IEnvironment> environment_;
};

// The local time, to the second, as "%Y-%m-%dT%H:%M:%S"; std::runtime_error when the local time
// cannot be had.
void SetGenerationDateTime(manifest::Manifest& manifest);

}  // namespace ostinel::action
