/*
 * Checks the items of a signed manifest against the system. Run hands the whole job to the
 * processor as one item; within it the signature is verified, the returned bytes are parsed, and
 * four lists are walked in turn: variables, files, directories, registry keys. Each record goes
 * through the processor again, which hands its expanded form to the matching Verify method, and
 * directories and registry keys repeat this for their own entries. Results travel up as bools, and
 * a container with a failed entry throws once all its entries were tried. The variables set from
 * the first list are shared state that the later lists need.
 */
#include "action/verify.h"

#include "action/describe.h"
#include "environment.h"
#include "factory.h"
#include "hash_ahead.h"
#include "ichecker.h"
#include "iprocessor.h"
#include "istorage.h"
#include "truv/signature_verifier.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/vector.h>

#include <stdexcept>
#include <utility>

namespace ostinel::action {

namespace {

namespace m = manifest;

// The caller passes its own __LINE__, since one taken in here would give the same place for every
// failure.
[[noreturn]] void ThrowVerificationFailed(int line, ItemKind kind, const std::string& key) {
  ThrowCheckFailed(UVO_SOURCE_FILE, line, "Verification of %1% %2% failed", kind, key);
}

// The two lines around an item's work; the second only when the work returned.
template <class Record, class Work>
void Bracket(uvo::ITracer* tracer, const Record& record, Work work) {
  // Described only when traced: most runs trace nothing, and every file comes here.
  UVO_TRACE(tracer, uvo::trace::LevelDebug, "Verifying " << Describe(record) << " ...");
  work();
  UVO_TRACE(tracer, uvo::trace::LevelDebug, "Verification of " << Describe(record) << " completed");
}

}  // namespace

Verify::Verify(uvo::ITracer* tracer, std::string manifestPath, std::shared_ptr<IFactory> factory,
               std::shared_ptr<IProcessor> processor, std::shared_ptr<IStorage> storage,
               std::shared_ptr<IEnvironment> environment, std::shared_ptr<ISignatureVerifier> signatureVerifier,
               std::shared_ptr<HashAhead> ahead)
    : uvo::TracerProvider(tracer),
      manifestPath_(std::move(manifestPath)),
      factory_(std::move(factory)),
      processor_(std::move(processor)),
      storage_(std::move(storage)),
      environment_(std::move(environment)),
      signatureVerifier_(std::move(signatureVerifier)),
      ahead_(std::move(ahead)) {
  // The members are tested, not the parameters: those were moved from above and are null by now.
  // `ahead_` is left out because every use of it is guarded.
  if (!factory_ || !processor_ || !storage_ || !environment_ || !signatureVerifier_)
    throw std::invalid_argument(
        "Verify: a factory, processor, storage, environment and signature verifier are required");
}

bool Verify::Run() {
  m::Manifest manifest;
  // The manifest is still empty when Process is called, so an empty one is passed as the record
  // and the callback ignores its argument. VerifyManifest fills the local `manifest` through the
  // reference.
  return processor_->Process(
      m::Manifest{}, [&](const m::Manifest&) { VerifyManifest(manifest); }, manifestPath_);
}

void Verify::VerifyManifest(m::Manifest& manifest) {
  utils::RefuseManifestLink(manifestPath_);
  // Nothing of the file is read as a manifest before its signature holds.
  uvo::types::byte_vector_t content;
  // Kept in a named variable because view() refers to its storage during the call below.
  const m::Text wide = uvo::text::MultiByteToWide(manifestPath_);
  signatureVerifier_->Verify(wide.view(), &content);
  // Parses the bytes that the verifier filled in, not a second read of the file, whose content
  // could differ from what was verified.
  storage_->ParseManifest(content, manifest);

  // Variables first: the paths of the later lists are expanded with them. Every list runs, so
  // that every item is reported.
  bool succeeded = VerifyItems(manifest.environment, [this](const m::EnvironmentInfo& record) {
    return processor_->Process(record, [this](const m::EnvironmentInfo& expanded) { VerifyEnvironment(expanded); });
  });
  if (ahead_) {
    // The variables are known now: the environment came first.
    HashAhead::Batch batch(*ahead_);
    // The batch lives only in this block, so it is destroyed before the first file is processed.
    // It receives the paths as the manifest has them, not yet expanded.
    for (const m::FileInfo& record : manifest.files) batch.Add(record.path, record.checks);
  }
  succeeded &= VerifyItems(manifest.files, [this](const m::FileInfo& record) {
    return processor_->Process(record, [this](const m::FileInfo& expanded) { VerifyFile(expanded); });
  });
  succeeded &= VerifyItems(manifest.fileDirs, [this](const m::FileDirInfo& record) {
    return processor_->Process(record, [this](const m::FileDirInfo& expanded) { VerifyFileDir(expanded); });
  });
  succeeded &= VerifyItems(manifest.registries, [this](const m::RegistryInfo& record) {
    return processor_->Process(record, [this](const m::RegistryInfo& expanded) { VerifyRegistry(expanded); });
  });
  // Thrown only after all four lists have run, so a failure in the files doesn't hide one in the
  // registry.
  if (!succeeded) ThrowVerificationFailed(__LINE__, ItemKind::Manifest, manifestPath_);
}

template <class Record, class Callback>
bool Verify::VerifyItems(const std::vector<Record>& records, Callback callback) {
  bool succeeded = true;
  // `&=` evaluates the callback for every record, where `succeeded && callback(record)` would stop
  // at the first failure. With results true, false, true all three run and the answer is false; an
  // empty list gives true.
  for (const Record& record : records) succeeded &= callback(record);
  return succeeded;
}

void Verify::VerifyEnvironment(const m::EnvironmentInfo& record) {
  Bracket(Tracer(), record, [&] { environment_->AddVariable(record.key, record.value); });
}

void Verify::VerifyFile(const m::FileInfo& record) {
  // Nothing that Check may return is used, so a mismatch counts as a failure only when it arrives
  // as an exception.
  Bracket(Tracer(), record, [&] { factory_->CreateAnyOfFileChecker(record.checks)->Check(record.path); });
}

void Verify::VerifyFileDir(const m::FileDirInfo& record) {
  Bracket(Tracer(), record, [&] {
    // Only the listed files: the directory itself and files it does not list are not looked at.
    bool succeeded = true;
    if (ahead_) {
      HashAhead::Batch batch(*ahead_);
      // Must build the path exactly as the loop below does, or the digests asked for would belong
      // to other paths than the ones checked.
      for (const m::FileInfo& file : record.files) batch.Add(JoinDirectoryPath(record.path, file.path), file.checks);
    }
    for (const m::FileInfo& file : record.files) {
      // A copy is changed because the record is const. The joined record then goes through the
      // processor like a top-level file and ends in VerifyFile too.
      m::FileInfo joined(file);
      joined.path = JoinDirectoryPath(record.path, file.path);
      succeeded &= processor_->Process(joined, [this](const m::FileInfo& expanded) { VerifyFile(expanded); });
    }
    if (!succeeded) ThrowVerificationFailed(__LINE__, ItemKind::FileDir, utils::ToNarrow(record.path.view()));
  });
}

void Verify::VerifyRegistry(const m::RegistryInfo& record) {
  Bracket(Tracer(), record, [&] {
    bool succeeded = true;
    for (const m::RegistryValueInfo& value : record.values) {
      // `record` is the expanded key, so each value is checked under the expanded key path, while
      // the value itself is expanded by this call.
      succeeded &= processor_->Process(
          value, [this, &record](const m::RegistryValueInfo& expanded) { VerifyRegistryValue(record, expanded); });
    }
    if (!succeeded) ThrowVerificationFailed(__LINE__, ItemKind::Registry, utils::ToNarrow(record.path.view()));
  });
}

void Verify::VerifyRegistryValue(const m::RegistryInfo& key, const m::RegistryValueInfo& record) {
  Bracket(Tracer(), record,
          [&] { factory_->CreateAnyOfRegistryChecker(record.checks)->Check(key.path, record.name, record.type); });
}

m::Text JoinDirectoryPath(const m::Text& directory, const m::Text& file) {
  if (file.empty()) return directory;
  m::Text joined(directory);
  // Both separators count as an ending: "C:\App" and "bin\a.dll" give "C:\App\bin\a.dll", and
  // "C:/App/" gets no second separator. An empty directory leaves the file path as it is, since a
  // leading separator would change its meaning.
  if (!joined.empty() && joined.back() != u'\\' && joined.back() != u'/') joined.push_back(u'\\');
  joined.append(file);
  return joined;
}

}  // namespace ostinel::action
