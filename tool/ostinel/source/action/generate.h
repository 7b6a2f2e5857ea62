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
class HashAhead;
class IEnvironment;
class IFactory;
class IProcessor;
class IStorage;
}  // namespace ostinel

namespace ostinel::action {

class Generate : public IAction, public uvo::TracerProvider {
 public:
  // Every pointer but `ahead` is required (std::invalid_argument otherwise); the tracer may be
  // null. With `ahead`, the files' digests are asked for there before their records come up.
  Generate(uvo::ITracer* tracer, std::string configPath, std::string manifestPath, std::shared_ptr<IFactory> factory,
           std::shared_ptr<IProcessor> processor, std::shared_ptr<IStorage> storage,
           std::shared_ptr<IEnvironment> environment, std::shared_ptr<HashAhead> ahead = nullptr);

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
  // Asks `ahead_` for the digests CreateCheckers will compute for every file the walk of
  // `expanded` will find, before the walk.
  void RequestDirectoryHashes(const manifest::FileDirInfo& target, std::size_t configuredCount,
                              const manifest::FileDirInfo& expanded);

  std::string configPath_;
  std::string manifestPath_;
  std::shared_ptr<IFactory> factory_;
  std::shared_ptr<IProcessor> processor_;
  std::shared_ptr<IStorage> storage_;
  std::shared_ptr<IEnvironment> environment_;
  std::shared_ptr<HashAhead> ahead_;
};

// The local time, to the second, as "%Y-%m-%dT%H:%M:%S"; std::runtime_error when the local time
// cannot be had.
void SetGenerationDateTime(manifest::Manifest& manifest);

}  // namespace ostinel::action
