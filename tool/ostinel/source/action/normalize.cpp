#include "action/normalize.h"

#include "exception.h"
#include "istorage.h"
#include "manifest/manifest.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/conversion.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace ostinel::action {

namespace {

namespace m = manifest;

// Ordinal: UTF-16 code units as unsigned numbers, no case folding, no locale.
template <class Record, class Key>
void SortBy(std::vector<Record>& records, Key Record::*key) {
  std::sort(records.begin(), records.end(),
            [key](const Record& a, const Record& b) { return (a.*key).compare(b.*key) < 0; });
}

// A signed manifest ends with the signature's armour, which starts with CR LF ":!" and holds
// neither "<" nor ">": so the marker after the last ">" of the file.
bool CarriesSignature(const std::string& path) {
  const uvo::types::u16string_t wide = uvo::text::MultiByteToWide(path);
  uvo::iface_ptr_t<uvo::IIO> io;
  UVO_CHECK_RESULT(uvo::CreateFileIO(wide.c_str(), uvo::file::kOpenRead, uvo::file::kOpenExisting, 0, io));
  const uvo::types::byte_vector_t content = utils::ReadAll(*io);
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  const std::size_t end = text.rfind('>');
  const std::string_view tail = end == std::string_view::npos ? text : text.substr(end + 1);
  return tail.find("\r\n:!") != std::string_view::npos;
}

}  // namespace

Normalize::Normalize(uvo::ITracer* tracer, std::string manifestPath, std::shared_ptr<IStorage> storage)
    : uvo::TracerProvider(tracer), manifestPath_(std::move(manifestPath)), storage_(std::move(storage)) {}

bool Normalize::Run() {
  utils::RefuseManifestLink(manifestPath_);
  m::Manifest manifest;
  storage_->LoadManifest(manifestPath_, manifest);
  // Storing would write the document without its signature: the file would silently stop being
  // signed.
  if (CarriesSignature(manifestPath_)) {
    throw Exception(
        UVO_SOURCE_FILE, __LINE__,
        "Can't normalize manifest " + manifestPath_ + ": it carries a signature, which normalizing would remove");
  }
  SortBy(manifest.environment, &m::EnvironmentInfo::key);
  SortBy(manifest.files, &m::FileInfo::path);
  SortBy(manifest.fileDirs, &m::FileDirInfo::path);
  for (m::FileDirInfo& directory : manifest.fileDirs) SortBy(directory.files, &m::FileInfo::path);
  SortBy(manifest.registries, &m::RegistryInfo::path);
  for (m::RegistryInfo& registry : manifest.registries) SortBy(registry.values, &m::RegistryValueInfo::name);
  storage_->StoreManifest(manifestPath_, manifest);
  return true;
}

}  // namespace ostinel::action
