#include "action/generate.h"

#include "action/describe.h"
#include "environment.h"
#include "factory.h"
#include "hash_ahead.h"
#include "idata_object.h"
#include "iprocessor.h"
#include "istorage.h"
#include "ivalue_provider.h"
#include "utils/folder_walk.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/system/base/file_name.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/trace/trace_stream.h>

#include <boost/format.hpp>

#include <pal/windows.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ostinel::action {

namespace {

namespace m = manifest;

[[noreturn]] void ThrowCheckFailed(int line, const char* format, ItemKind kind, const std::string& key) {
  action::ThrowCheckFailed(UVO_SOURCE_FILE, line, format, kind, key);
}

[[noreturn]] void ThrowDuplicate(int line, ItemKind kind, const m::Text& key) {
  ThrowCheckFailed(line, "Duplicate %1% %2%", kind, utils::ToNarrow(key.view()));
}

[[noreturn]] void ThrowGenerationFailed(int line, ItemKind kind, const std::string& key) {
  ThrowCheckFailed(line, "Generation of %1% %2% failed", kind, key);
}

template <class Record, class Key>
bool Holds(const std::vector<Record>& records, Key Record::*key, const m::Text& value) {
  for (const Record& record : records)
    if (record.*key == value) return true;
  return false;
}

// The checks a generated file gets when the configuration gives it none.
const std::vector<m::CheckInfo>& DefaultChecks() {
  static const std::vector<m::CheckInfo> checks{m::CheckInfo{m::CheckType::Gost2012, {}}};
  return checks;
}

// Why a name found by the walk cannot go into the manifest; empty when it can. Either would name
// another file when the manifest is read: a "%" is expanded as a variable, a backslash separates.
std::string UnrepresentableReason(const m::Text& relative, std::string_view name) {
  if (name.find('\\') != std::string_view::npos) return "Name holding \"\\\" left out of the manifest: ";
  if (relative.find(u'%') != m::Text::npos) return "Name holding \"%\" left out of the manifest: ";
  return {};
}

// The manifest being written and the temporaries of its writing, which no walk may list: a
// manifest listing itself would fail its own verification once signed. Known by file identity,
// so that any path to them counts.
class ManifestFiles {
 public:
  explicit ManifestFiles(const m::Text& manifestPath) {
    const char16_t* first = manifestPath.data();
    const char16_t* nameStart = uvo::filesystem::FindFileNameStart(first, first + manifestPath.size());
    name_ = std::u16string_view(nameStart, static_cast<std::size_t>(first + manifestPath.size() - nameStart));
    manifest_ = Identity(manifestPath.view());
    const std::u16string_view folder(first, static_cast<std::size_t>(nameStart - first));
    folder_ = Identity(folder.empty() ? std::u16string_view(u".") : folder);
  }

  bool Holds(const utils::FolderWalk::Entry& entry) const {
    if (manifest_) {
      struct stat found = entry.status;
      // A link is the manifest when it leads to it.
      if (S_ISLNK(found.st_mode) && ::fstatat(entry.parent, entry.name.c_str(), &found, 0) != 0) return false;
      if (SameFile(found, *manifest_)) return true;
    }
    if (folder_ && uvo::file::ReplacementFile::IsTemporaryName(name_, NameOf(entry))) {
      struct stat holder {};
      if (::fstat(entry.parent, &holder) == 0 && SameFile(holder, *folder_)) return true;
    }
    return false;
  }

 private:
  static std::optional<struct stat> Identity(std::u16string_view path) {
    struct stat status {};
    if (::stat(utils::PosixPath(path).c_str(), &status) != 0) return std::nullopt;
    return status;
  }
  static bool SameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  static std::u16string_view NameOf(const utils::FolderWalk::Entry& entry) noexcept {
    const std::u16string_view relative = entry.relative.view();
    const std::size_t separator = relative.rfind(u'\\');
    return separator == std::u16string_view::npos ? relative : relative.substr(separator + 1);
  }

  std::u16string_view name_;
  std::optional<struct stat> manifest_;
  std::optional<struct stat> folder_;
};

}  // namespace

Generate::Generate(uvo::ITracer* tracer, std::string configPath, std::string manifestPath,
                   std::shared_ptr<IFactory> factory, std::shared_ptr<IProcessor> processor,
                   std::shared_ptr<IStorage> storage, std::shared_ptr<IEnvironment> environment,
                   std::shared_ptr<HashAhead> ahead)
    : uvo::TracerProvider(tracer),
      configPath_(std::move(configPath)),
      manifestPath_(std::move(manifestPath)),
      factory_(std::move(factory)),
      processor_(std::move(processor)),
      storage_(std::move(storage)),
      environment_(std::move(environment)),
      ahead_(std::move(ahead)) {
  if (!factory_ || !processor_ || !storage_ || !environment_)
    throw std::invalid_argument("Generate: a factory, processor, storage and environment are required");
}

bool Generate::Run() {
  m::Configuration configuration;
  const bool loaded = processor_->Process(
      m::Configuration{}, [&](const m::Configuration&) { storage_->LoadConfig(configPath_, configuration); },
      configPath_);
  if (!loaded) return false;

  m::Manifest manifest;
  GenerationContext context{manifest, environment_};
  return processor_->Process(
      m::Manifest{}, [&](const m::Manifest&) { GenerateManifest(context, configuration); }, manifestPath_);
}

void Generate::GenerateManifest(GenerationContext& context, const m::Configuration& configuration) {
  utils::RefuseManifestLink(manifestPath_);
  const m::Manifest& source = configuration.manifest;
  // All four run even after a failure, so that every record is reported.
  bool succeeded = GenerateList(source.environment, [&](const m::EnvironmentInfo& configured) {
    return processor_->Process(configured, [&](const m::EnvironmentInfo&) { AddEnvironment(context, configured); });
  });
  if (ahead_) {
    // The variables are known now: the environment came first.
    HashAhead::Batch batch(*ahead_);
    for (const m::FileInfo& configured : source.files)
      batch.Add(configured.path, configured.checks.empty() ? DefaultChecks() : configured.checks);
  }
  succeeded &= GenerateList(source.files, [&](const m::FileInfo& configured) {
    return processor_->Process(configured,
                               [&](const m::FileInfo& expanded) { AddFile(context, configured, expanded); });
  });
  succeeded &= GenerateList(source.fileDirs, [&](const m::FileDirInfo& configured) {
    return processor_->Process(
        configured, [&](const m::FileDirInfo& expanded) { EnumerateDirectory(context, configured, expanded); });
  });
  succeeded &= GenerateList(source.registries, [&](const m::RegistryInfo& configured) {
    return processor_->Process(configured,
                               [&](const m::RegistryInfo& expanded) { AddRegistry(context, configured, expanded); });
  });

  SetGenerationDateTime(context.manifest);
  if (!succeeded) ThrowGenerationFailed(__LINE__, ItemKind::Manifest, manifestPath_);
  storage_->StoreManifest(manifestPath_, context.manifest);
}

template <class Record, class Callback>
bool Generate::GenerateList(const std::vector<Record>& records, Callback callback) {
  bool succeeded = true;
  for (const Record& record : records) {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Processing " << Describe(record) << " ...");
    succeeded &= callback(record);
  }
  return succeeded;
}

void Generate::AddEnvironment(GenerationContext& context, const m::EnvironmentInfo& configured) {
  for (const m::EnvironmentInfo& known : context.manifest.environment)
    if (context.environment->IsSameVariable(configured.key, known.key))
      ThrowDuplicate(__LINE__, ItemKind::Environment, configured.key);
  // Known to the expansion of every record processed after this one.
  context.environment->AddVariable(configured.key, configured.value);
  context.manifest.environment.push_back(configured);
}

void Generate::AddFile(GenerationContext& context, const m::FileInfo& configured, const m::FileInfo& expanded) {
  std::vector<m::FileInfo>& files = context.manifest.files;
  if (Holds(files, &m::FileInfo::path, configured.path)) ThrowDuplicate(__LINE__, ItemKind::File, configured.path);
  // The manifest keeps the path as configured, its variables unexpanded.
  files.push_back(configured);
  CreateCheckers(files.back(), expanded);
}

void Generate::EnumerateDirectory(GenerationContext& context, const m::FileDirInfo& configured,
                                  const m::FileDirInfo& expanded) {
  std::vector<m::FileDirInfo>& directories = context.manifest.fileDirs;
  if (Holds(directories, &m::FileDirInfo::path, configured.path))
    ThrowDuplicate(__LINE__, ItemKind::FileDir, configured.path);
  directories.push_back(configured);
  // The walk adds files only, never directories, so the reference stays valid.
  m::FileDirInfo& target = directories.back();
  // Only the configured files can match a found one: the walk yields each relative path once.
  const std::size_t configuredCount = target.files.size();

  const std::string description = Describe(expanded);
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Begin enumeration of " << description);
  const m::Text manifestPath = uvo::text::MultiByteToWide(manifestPath_);
  const ManifestFiles manifestFiles(manifestPath);
  if (ahead_) RequestDirectoryHashes(target, configuredCount, expanded);
  utils::FolderWalk walk(expanded.path);

  // Fails the walk's item without stopping it: the rest of the tree is still reported.
  bool succeeded = true;
  const auto fail = [&](const m::Text& path, const std::string& text) {
    m::FileInfo named;
    named.path = path;
    succeeded &= processor_->Process(named, [&](const m::FileInfo&) { throw std::runtime_error(text); });
  };
  while (walk.Next()) {
    const utils::FolderWalk::Entry& entry = walk.Current();
    m::FileInfo child;
    child.path = entry.relative;
    m::FileInfo full(child);
    full.path = expanded.path;
    uvo::filesystem::AppendPathComponent(full.path, entry.relative);
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "File path " << entry.relative);
    if (entry.error == EILSEQ) {
      // Its name would be read back as another one.
      fail(expanded.path, "Name that is no UTF-8 text left out of the manifest: " + utils::ToNarrow(full.path.view()));
      continue;
    }
    if (entry.error != 0) {
      // A folder or file the walk cannot look into would leave its files out of the manifest.
      fail(expanded.path, utils::AccessFailureText(entry.folder, full.path.view(), entry.error));
      continue;
    }
    // Links to folders are not followed: they could leave the tree or walk in a circle. A folder
    // named with a backslash is not walked into and fails below, as its files cannot be listed.
    const std::string reason = UnrepresentableReason(child.path, entry.name);
    if ((entry.folder && reason.empty()) || manifestFiles.Holds(entry)) continue;
    if (!reason.empty()) {
      // Listing such a name would make verify read another file: it fails, reported under the
      // directory's path, and the walk goes on.
      fail(expanded.path, reason + utils::ToNarrow(full.path.view()));
      continue;
    }
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Processing child " << Describe(child) << " ...");
    succeeded &= processor_->Process(
        full, [&](const m::FileInfo& expandedFull) { AddDirectoryFile(target, configuredCount, child, expandedFull); });
  }
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "End enumeration of " << description);
  if (!succeeded) ThrowGenerationFailed(__LINE__, ItemKind::FileDir, utils::ToNarrow(expanded.path.view()));
}

void Generate::RequestDirectoryHashes(const m::FileDirInfo& target, std::size_t configuredCount,
                                      const m::FileDirInfo& expanded) {
  // A walk of its own on a thread of its own, ahead of the one that reports: the files are hashed
  // while the records of the first ones are made. What it sees differently (a directory that
  // changes meanwhile) is hashed again by the reporting walk. The configured files are copied: the
  // reporting walk appends to the list.
  std::vector<m::FileInfo> configured(target.files.begin(),
                                      target.files.begin() + static_cast<std::ptrdiff_t>(configuredCount));
  HashAhead& ahead = *ahead_;
  ahead.Scout([&ahead, configured = std::move(configured), root = expanded.path] {
    utils::FolderWalk walk(root);
    HashAhead::Batch batch(ahead);
    while (walk.Next()) {
      const utils::FolderWalk::Entry& entry = walk.Current();
      if (entry.error != 0 || entry.folder || entry.name.find('\\') != std::string::npos) continue;
      m::Text full = root;
      uvo::filesystem::AppendPathComponent(full, entry.relative);
      const std::vector<m::CheckInfo>* checks = &DefaultChecks();
      for (const m::FileInfo& file : configured) {
        if (file.path == entry.relative) {
          if (!file.checks.empty()) checks = &file.checks;
          break;
        }
      }
      batch.Add(full, *checks);
    }
  });
}

void Generate::AddDirectoryFile(m::FileDirInfo& directory, std::size_t configuredCount, const m::FileInfo& child,
                                const m::FileInfo& full) {
  for (std::size_t i = 0; i < configuredCount; ++i) {
    if (directory.files[i].path == child.path) {
      CreateCheckers(directory.files[i], full);
      return;
    }
  }
  directory.files.push_back(child);
  CreateCheckers(directory.files.back(), full);
}

void Generate::AddRegistry(GenerationContext& context, const m::RegistryInfo& configured,
                           const m::RegistryInfo& expanded) {
  std::vector<m::RegistryInfo>& registries = context.manifest.registries;
  if (Holds(registries, &m::RegistryInfo::path, configured.path))
    ThrowDuplicate(__LINE__, ItemKind::Registry, configured.path);
  registries.push_back(configured);
  m::RegistryInfo& target = registries.back();
  target.values.clear();

  bool succeeded = true;
  for (const m::RegistryValueInfo& value : expanded.values) {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Processing " << Describe(value) << " ...");
    succeeded &= processor_->Process(value, [&](const m::RegistryValueInfo&) {
      if (Holds(target.values, &m::RegistryValueInfo::name, value.name))
        ThrowDuplicate(__LINE__, ItemKind::RegistryValue, value.name);
      // Registry values are not read: their checks reach the manifest as configured.
      target.values.push_back(value);
    });
  }
  if (!succeeded) ThrowGenerationFailed(__LINE__, ItemKind::Registry, utils::ToNarrow(expanded.path.view()));
}

void Generate::CreateCheckers(m::FileInfo& target, const m::FileInfo& source) {
  // Described only when traced: most runs trace nothing, and every file comes here.
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Creating checkers for " << Describe(source) << " ...");
  if (target.checks.empty()) target.checks.push_back(m::CheckInfo{m::CheckType::Gost2012, {}});
  for (m::CheckInfo& check : target.checks) {
    const std::shared_ptr<IValueProvider> provider = factory_->CreateValueProvider(check.type);
    provider->GetValue(factory_->CreateFile(source.path), check.value);
  }
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Checkers for " << Describe(source) << " created");
}

void SetGenerationDateTime(m::Manifest& manifest) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
    throw std::runtime_error("could not convert calendar time to local time");
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  if (length == 0) throw std::runtime_error("could not convert calendar time to local time");
  manifest.generationDateTime = uvo::text::MultiByteToWide(std::string_view(text, length));
}

}  // namespace ostinel::action
