/*
 * Builds the objects of a run from its configuration. CreateAction collects the requested actions
 * in a composite, and most actions and the checkers are handed this factory as a shared pointer,
 * through which they can make further checkers, data objects and value providers. The factory must
 * therefore itself be owned by a shared_ptr before those methods are called. Generate and verify
 * also share one HashAhead, which is made on first demand; value providers created after that
 * carry it, while those created earlier hash for themselves.
 */
#include "factory.h"

#include "action/check_single_file.h"
#include "action/display_version.h"
#include "action/generate.h"
#include "action/normalize.h"
#include "action/verify.h"
#include "check/anyof.h"
#include "check/exists.h"
#include "check/hash.h"
#include "check/not_exists.h"
#include "check/value.h"
#include "composite.h"
#include "console.h"
#include "data_object/file.h"
#include "data_object/registry.h"
#include "data_object/value_provider.h"
#include "environment.h"
#include "exception.h"
#include "expander.h"
#include "filter.h"
#include "openssl/sha256.h"
#include "processor.h"
#include "statistics.h"
#include "storage.h"
#include "system_info.h"
#include "truv/gost2012.h"
#include "truv/signature_verifier.h"

#include <component/uvo/system/base/startup_statics.h>

#include <boost/format.hpp>

#include <iostream>
#include <stdexcept>

namespace ostinel {
namespace {

// Refused before anything is made for it.
void CheckKnown(manifest::CheckType type, int line) {
  // The bound is the number of names, so enumerators must count up from zero without gaps and each
  // needs its name: with five names, 4 passes and 5 is refused.
  if (static_cast<std::uint32_t>(type) >= manifest::EnumNames<manifest::CheckType>::kNames.size())
    throw Exception(UVO_SOURCE_FILE, line,
                    (boost::format("Unknown check type %1%") % static_cast<std::uint32_t>(type)).str());
}

// The checker of one known check type, as either of its interfaces.
template <class Interface>
std::shared_ptr<Interface> MakeChecker(uvo::ITracer* tracer, std::shared_ptr<IFactory> factory,
                                       const manifest::CheckInfo& entry) {
  switch (entry.type) {
    case manifest::CheckType::Exists:
      return std::make_shared<check::Exists>(tracer, std::move(factory));
    case manifest::CheckType::NotExists:
      return std::make_shared<check::NotExists>(tracer, std::move(factory));
    case manifest::CheckType::Gost2012:
    case manifest::CheckType::Sha256: {
      // Both digest types share one checker class, and the provider decides the algorithm. It has
      // to be made while `factory` still holds its pointer, as the next statement gives that away.
      std::shared_ptr<IValueProvider> provider = factory->CreateValueProvider(entry.type);
      return std::make_shared<check::Hash>(tracer, std::move(factory), std::move(provider), entry.type, entry.value);
    }
    case manifest::CheckType::Value: {
      std::shared_ptr<IValueProvider> provider = factory->CreateValueProvider(entry.type);
      return std::make_shared<check::Value>(tracer, std::move(factory), std::move(provider), entry.value);
    }
  }
  // Both callers run CheckKnown first. The throw keeps an unhandled type from running off the end
  // of a function that must return a value, which would be undefined behaviour.
  throw std::invalid_argument("MakeChecker: unknown check type");
}

}  // namespace

// The options are tested independently, so several may be set at once. Their actions are appended
// in the order display version, generate, verify, normalize, single-file check; with none set the
// composite comes back empty.
std::shared_ptr<IAction> Factory::CreateAction(std::shared_ptr<const Config> config) {
  // Verbosity counts only when the run generates or verifies: with isVerbose and just a
  // single-file check, this is false and that check's console is made non-verbose.
  const bool verbose = (config->generate || config->isVerifyAction) && config->isVerbose;
  const std::shared_ptr<Composite> composite = std::make_shared<Composite>();

  // One storage serves generate, verify and normalize. It stays null in other runs, where no
  // branch passes it on.
  std::shared_ptr<IStorage> storage;
  if (config->generate || config->isVerifyAction || config->isNormalizeAction) storage = CreateStorage();

  if (config->isDisplayVersion) {
    std::shared_ptr<IConsole> console = CreateConsole(verbose);
    // The composite gets a copy before the action takes the pointer; in the other order it would
    // be given null.
    composite->SetConsole(console);
    composite->Append(CreateDisplayVersion(std::move(console)));
  }

  // The console, statistics and processor of a generate or verify run.
  struct Frame {
    std::shared_ptr<IEnvironment> environment;
    std::shared_ptr<IProcessor> processor;
  };
  // Each call makes a fresh set, so a generate and a verify in the same run share no console,
  // statistics, filter or environment, only the storage and the factory's HashAhead.
  const auto frame = [&] {
    std::shared_ptr<IConsole> console = CreateConsole(verbose);
    std::shared_ptr<IStatistics> statistics = CreateStatistics();
    composite->SetConsole(console);
    composite->SetStatistics(statistics);
    std::shared_ptr<IFilter> filter = CreateFilter(config);
    Frame made;
    made.environment = CreateEnvironment(config);
    // The environment is copied, not moved, because the action receives it too. A variable added
    // through the action's pointer is then known when the processor's expander rewrites a record.
    made.processor = CreateProcessor(std::move(console), std::move(statistics), made.environment, std::move(filter));
    return made;
  };

  if (config->generate) {
    Frame made = frame();
    composite->Append(
        CreateGenerate(config->generate->configPath, config->manifest, made.processor, storage, made.environment));
  }
  if (config->isVerifyAction) {
    Frame made = frame();
    composite->Append(CreateVerify(config->manifest, made.processor, storage, made.environment));
  }
  if (config->isNormalizeAction) composite->Append(CreateNormalize(config->manifest, storage));
  if (config->singleFileCheck) {
    std::shared_ptr<IConsole> console = CreateConsole(verbose);
    composite->SetConsole(console);
    // With no environment the expander leaves paths alone, so a "%" in a file's name stays an
    // ordinary character. Statistics and filter are null as well, which Processor has to accept.
    std::shared_ptr<IProcessor> processor = CreateProcessor(console, nullptr, nullptr, nullptr);
    composite->Append(CreateCheckSingleFile(*config->singleFileCheck, std::move(processor), std::move(console)));
  }
  return composite;
}

std::shared_ptr<IFileChecker> Factory::CreateFileChecker(const manifest::CheckInfo& check) {
  // The line is passed from here so that the exception points at the method that was called rather
  // than at the shared helper.
  CheckKnown(check.type, __LINE__);
  return MakeChecker<IFileChecker>(Tracer(), shared_from_this(), check);
}

std::shared_ptr<IRegistryChecker> Factory::CreateRegistryChecker(const manifest::CheckInfo& check) {
  CheckKnown(check.type, __LINE__);
  return MakeChecker<IRegistryChecker>(Tracer(), shared_from_this(), check);
}

// The types in the list are not tested here. An unknown one is refused when this factory is asked
// for a checker or a provider of that type.
std::shared_ptr<IFileChecker> Factory::CreateAnyOfFileChecker(const std::vector<manifest::CheckInfo>& checks) {
  return std::make_shared<check::AnyOf>(Tracer(), shared_from_this(), checks);
}

std::shared_ptr<IRegistryChecker> Factory::CreateAnyOfRegistryChecker(const std::vector<manifest::CheckInfo>& checks) {
  return std::make_shared<check::AnyOf>(Tracer(), shared_from_this(), checks);
}

std::shared_ptr<IDataObject> Factory::CreateFile(const manifest::Text& path) {
  return std::make_shared<File>(path);
}

std::shared_ptr<IDataObject> Factory::CreateRegistry(const manifest::Text& keyPath, const manifest::Text& valueName,
                                                     manifest::RegistryType type) {
  return std::make_shared<Registry>(keyPath, valueName, type);
}

std::shared_ptr<IValueProvider> Factory::CreateValueProvider(manifest::CheckType type) {
  CheckKnown(type, __LINE__);
  switch (type) {
    case manifest::CheckType::Exists:
    case manifest::CheckType::NotExists:
      // An existence check has no bytes to compare, so its provider clears the value without
      // opening the object.
      return std::make_shared<value_provider::Empty>();
    case manifest::CheckType::Gost2012:
      // `hashAhead_` is copied as it stands now, and a null one makes the provider hash the stream
      // itself. `type` is part of the lookup, so it must be the type under which the digest was
      // requested.
      return std::make_shared<value_provider::Hash>(truv::GetGost2012(Tracer()), hashAhead_, type);
    case manifest::CheckType::Sha256:
      return std::make_shared<value_provider::Hash>(openssl::GetSha256(), hashAhead_, type);
    case manifest::CheckType::Value:
      return std::make_shared<value_provider::Raw>();
  }
  return nullptr;  // CheckKnown has refused every other type
}

std::shared_ptr<IStorage> Factory::CreateStorage() {
  return std::make_shared<Storage>(Tracer());
}

std::shared_ptr<IStatistics> Factory::CreateStatistics() {
  return std::make_shared<Statistics>();
}

std::shared_ptr<IFilter> Factory::CreateFilter(std::shared_ptr<const Config> config) {
  // `system` ends with this call, so Filter must take what it needs from it while being
  // constructed.
  const ConfiguredSystemInfo system(std::make_shared<SystemInfo>(), std::move(config));
  return std::make_shared<Filter>(Tracer(), system);
}

std::shared_ptr<IConsole> Factory::CreateConsole(bool verbose) {
  return std::make_shared<Console>(verbose, std::cout, std::cerr);
}

std::shared_ptr<IProcessor> Factory::CreateProcessor(std::shared_ptr<IConsole> console,
                                                     std::shared_ptr<IStatistics> statistics,
                                                     std::shared_ptr<IEnvironment> environment,
                                                     std::shared_ptr<IFilter> filter) {
  auto expander = std::make_shared<Expander>(Tracer(), std::move(environment));
  return std::make_shared<Processor>(Tracer(), std::move(console), std::move(expander), std::move(filter),
                                     std::move(statistics));
}

std::shared_ptr<IEnvironment> Factory::CreateEnvironment(std::shared_ptr<const Config> config) {
  // `config` must not be null. An empty manifest path throws here, while the actions are still
  // being built, since the environment refuses empty values. For "app\m.xml" %ProductRoot% becomes
  // "app"; for "C:\m.xml" it keeps its separator, "C:\".
  return std::make_shared<Environment>(Tracer(), *config);
}

std::shared_ptr<IAction> Factory::CreateDisplayVersion(std::shared_ptr<IConsole> console) {
  return std::make_shared<action::DisplayVersion>(std::move(console));
}

std::shared_ptr<IAction> Factory::CreateGenerate(const std::string& configPath, const std::string& manifestPath,
                                                 std::shared_ptr<IProcessor> processor,
                                                 std::shared_ptr<IStorage> storage,
                                                 std::shared_ptr<IEnvironment> environment) {
  // HashAheadOfRun also fills `hashAhead_`, so the providers this factory makes from then on can
  // take the digests requested on the object the action receives.
  return std::make_shared<action::Generate>(Tracer(), configPath, manifestPath, shared_from_this(),
                                            std::move(processor), std::move(storage), std::move(environment),
                                            HashAheadOfRun());
}

std::shared_ptr<IAction> Factory::CreateVerify(const std::string& manifestPath, std::shared_ptr<IProcessor> processor,
                                               std::shared_ptr<IStorage> storage,
                                               std::shared_ptr<IEnvironment> environment) {
  const uvo::system::SignatureKeyRegistries& registries = uvo::system::GetSignatureKeyRegistries();
  // Verify is the one action given a signature verifier. It takes both key registries of the
  // process-wide pair.
  auto verifier = std::make_shared<truv::Gost2012SignatureVerifier>(truv::GetGost2012(Tracer()), registries.first,
                                                                    registries.second);
  return std::make_shared<action::Verify>(Tracer(), manifestPath, shared_from_this(), std::move(processor),
                                          std::move(storage), std::move(environment), std::move(verifier),
                                          HashAheadOfRun());
}

std::shared_ptr<IAction> Factory::CreateNormalize(const std::string& manifestPath, std::shared_ptr<IStorage> storage) {
  return std::make_shared<action::Normalize>(Tracer(), manifestPath, std::move(storage));
}

std::shared_ptr<IAction> Factory::CreateCheckSingleFile(const Config::SingleFileCheck& check,
                                                        std::shared_ptr<IProcessor> processor,
                                                        std::shared_ptr<IConsole> console) {
  // No HashAhead is requested for this action. When it is the only one in the run, `hashAhead_`
  // stays null and its digest is computed directly from the file's stream.
  return std::make_shared<action::CheckSingleFile>(Tracer(), check.path, check.type, shared_from_this(),
                                                   std::move(processor), std::move(console));
}

// Made once and returned again on later calls, so a verify built after a generate gets the same
// object. With zero workers the result is null, and digests are computed when a check asks for
// them.
std::shared_ptr<HashAhead> Factory::HashAheadOfRun() {
  if (!hashAhead_ && hashWorkers_ != 0) {
    // The factory outlives every request: the actions that make them hold it.
    hashAhead_ = std::make_shared<HashAhead>(hashWorkers_, [this](manifest::CheckType type) -> std::shared_ptr<IHash> {
      // Every type other than Gost2012 ends up with Sha256, so only the two digest types may be
      // requested: a request under Value would yield a Sha256 digest, not raw bytes.
      if (type == manifest::CheckType::Gost2012) return truv::GetGost2012(Tracer());
      return openssl::GetSha256();
    });
  }
  return hashAhead_;
}

}  // namespace ostinel
