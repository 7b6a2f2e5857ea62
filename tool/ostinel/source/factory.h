#pragma once
// Creates every object of the tool, each with what it needs from the factory's own arguments, and
// assembles the one action of a run.

#include "action/action.h"
#include "config.h"
#include "hash_ahead.h"
#include "manifest/manifest.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <memory>
#include <string>
#include <vector>

namespace ostinel {

class IConsole;
class IDataObject;
class IEnvironment;
class IFileChecker;
class IFilter;
class IProcessor;
class IRegistryChecker;
class IStatistics;
class IStorage;
class IValueProvider;

// What the created objects ask the factory for.
class IFactory {
 public:
  virtual ~IFactory() = default;
  virtual std::shared_ptr<IAction> CreateAction(std::shared_ptr<const Config> config) = 0;
  // A check type outside the enumeration throws.
  virtual std::shared_ptr<IFileChecker> CreateFileChecker(const manifest::CheckInfo& check) = 0;
  virtual std::shared_ptr<IRegistryChecker> CreateRegistryChecker(const manifest::CheckInfo& check) = 0;
  virtual std::shared_ptr<IFileChecker> CreateAnyOfFileChecker(const std::vector<manifest::CheckInfo>& checks) = 0;
  virtual std::shared_ptr<IRegistryChecker> CreateAnyOfRegistryChecker(
      const std::vector<manifest::CheckInfo>& checks) = 0;
  virtual std::shared_ptr<IDataObject> CreateFile(const manifest::Text& path) = 0;
  virtual std::shared_ptr<IDataObject> CreateRegistry(const manifest::Text& keyPath, const manifest::Text& valueName,
                                                      manifest::RegistryType type) = 0;
  virtual std::shared_ptr<IValueProvider> CreateValueProvider(manifest::CheckType type) = 0;
};

// Create it with std::make_shared: checkers and actions keep a strong reference to it.
class Factory : public IFactory, public std::enable_shared_from_this<Factory>, public uvo::TracerProvider {
 public:
  // Generate and verify hash files on `hashWorkers` more threads (HashAhead).
  explicit Factory(uvo::ITracer* tracer) noexcept : Factory(tracer, HashAhead::DefaultWorkers()) {}
  Factory(uvo::ITracer* tracer, std::size_t hashWorkers) noexcept : TracerProvider(tracer), hashWorkers_(hashWorkers) {}
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;

  // Generate (followed by normalize of the same manifest), verify, normalize or a single-file
  // check, as a composite; only generate and verify get statistics, and so a summary.
  std::shared_ptr<IAction> CreateAction(std::shared_ptr<const Config> config) override;
  std::shared_ptr<IFileChecker> CreateFileChecker(const manifest::CheckInfo& check) override;
  std::shared_ptr<IRegistryChecker> CreateRegistryChecker(const manifest::CheckInfo& check) override;
  std::shared_ptr<IFileChecker> CreateAnyOfFileChecker(const std::vector<manifest::CheckInfo>& checks) override;
  std::shared_ptr<IRegistryChecker> CreateAnyOfRegistryChecker(const std::vector<manifest::CheckInfo>& checks) override;
  std::shared_ptr<IDataObject> CreateFile(const manifest::Text& path) override;
  std::shared_ptr<IDataObject> CreateRegistry(const manifest::Text& keyPath, const manifest::Text& valueName,
                                              manifest::RegistryType type) override;
  std::shared_ptr<IValueProvider> CreateValueProvider(manifest::CheckType type) override;

  virtual std::shared_ptr<IStorage> CreateStorage();
  virtual std::shared_ptr<IStatistics> CreateStatistics();
  // Reads the system information now: a failure to read it fails here.
  virtual std::shared_ptr<IFilter> CreateFilter(std::shared_ptr<const Config> config);
  // Over the standard output and error streams.
  virtual std::shared_ptr<IConsole> CreateConsole(bool verbose);
  // Any argument may be empty.
  virtual std::shared_ptr<IProcessor> CreateProcessor(std::shared_ptr<IConsole> console,
                                                      std::shared_ptr<IStatistics> statistics,
                                                      std::shared_ptr<IEnvironment> environment,
                                                      std::shared_ptr<IFilter> filter);
  virtual std::shared_ptr<IEnvironment> CreateEnvironment(std::shared_ptr<const Config> config);
  virtual std::shared_ptr<IAction> CreateDisplayVersion(std::shared_ptr<IConsole> console);
  virtual std::shared_ptr<IAction> CreateGenerate(const std::string& configPath, const std::string& manifestPath,
                                                  std::shared_ptr<IProcessor> processor,
                                                  std::shared_ptr<IStorage> storage,
                                                  std::shared_ptr<IEnvironment> environment);
  virtual std::shared_ptr<IAction> CreateVerify(const std::string& manifestPath, std::shared_ptr<IProcessor> processor,
                                                std::shared_ptr<IStorage> storage,
                                                std::shared_ptr<IEnvironment> environment);
  virtual std::shared_ptr<IAction> CreateNormalize(const std::string& manifestPath, std::shared_ptr<IStorage> storage);
  virtual std::shared_ptr<IAction> CreateCheckSingleFile(const Config::SingleFileCheck& check,
                                                         std::shared_ptr<IProcessor> processor,
                                                         std::shared_ptr<IConsole> console);

 private:
  // The one of the run, made for the first action that hashes ahead.
  std::shared_ptr<HashAhead> HashAheadOfRun();

  const std::size_t hashWorkers_;
  std::shared_ptr<HashAhead> hashAhead_;
};

}  // namespace ostinel
