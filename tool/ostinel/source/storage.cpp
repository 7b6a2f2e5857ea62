/*
 * Passes loads and stores on to the XML functions and traces each record once the operation has
 * succeeded. Storing a manifest also remembers its path, text and read-back form, which the next
 * LoadManifest may take instead of parsing. That memory serves one load at most.
 */
#include "storage.h"

#include "manifest/property_tree.h"
#include "xml/file.h"

#include <component/uvo/trace/trace_stream.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace ostinel {

namespace {

// Builds the tree only when the tracer takes level 800.
template <class Record>
void TraceRecord(uvo::ITracer* tracer, std::string_view before, const Record& record) {
  uvo::BufferHolder holder;
  // Leaves before any JSON is built, which would be wasted work for a large manifest.
  if (holder.Init(tracer, uvo::trace::LevelDebug) == nullptr) return;
  std::ostringstream json;
  boost::property_tree::write_json(json, manifest::ToPropertyTree(record), true);
  uvo::trace::TraceStream stream(holder);
  stream << before << std::string_view(json.str());
  stream.Commit();
}

}  // namespace

void Storage::LoadConfig(const std::string& path, manifest::Configuration& configuration) {
  xml::File().LoadConfig(path, configuration);
  TraceRecord(Tracer(), "Config " + path + " loaded: ", configuration);
}

void Storage::LoadManifest(const std::string& path, manifest::Manifest& manifest) {
  const std::string text = xml::ReadManifestText(path);
  std::optional<Written> written;
  // Empties the member whatever follows, so the remembered manifest can be moved from below and a
  // load of another path discards it.
  written.swap(written_);
  // Parsing into a manifest that has records would add to them.
  const bool empty = manifest.environment.empty() && manifest.files.empty() && manifest.fileDirs.empty() &&
                     manifest.registries.empty();
  // The file is read even when remembered, and its text compared, so a change made on disk since
  // the store leads to a real parse.
  if (written && empty && written->path == path && written->text == text) {
    manifest = std::move(written->manifest);
  } else {
    xml::ParseManifestText(text, manifest);
  }
  TraceRecord(Tracer(), "Manifest " + path + " loaded: ", manifest);
}

void Storage::ParseManifest(const uvo::types::byte_vector_t& content, manifest::Manifest& manifest) {
  xml::File().ParseManifest(content, manifest);
  TraceRecord(Tracer(), "Manifest loaded: ", manifest);
}

void Storage::StoreManifest(const std::string& path, const manifest::Manifest& manifest) {
  // Forgets the previous file first: if printing or writing throws, no older copy is left behind.
  written_.reset();
  std::string text = xml::PrintManifest(manifest);
  xml::WriteManifestText(path, text);
  // Without a read-back form nothing is remembered, and the next load parses the file. `text` may
  // be moved here because it has already been written.
  if (std::optional<manifest::Manifest> back = xml::ReadBack(manifest))
    written_ = Written{path, std::move(text), std::move(*back)};
  TraceRecord(Tracer(), "Manifest " + path + " stored: ", manifest);
}

}  // namespace ostinel
