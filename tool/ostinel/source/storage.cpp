#include "storage.h"

#include "manifest/property_tree.h"
#include "xml/file.h"

#include <component/uvo/trace/trace_stream.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>

namespace ostinel {

namespace {

// Builds the tree only when the tracer takes level 800.
template <class Record>
void TraceRecord(uvo::ITracer* tracer, std::string_view before, const Record& record) {
  uvo::BufferHolder holder;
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
  xml::File().LoadManifest(path, manifest);
  TraceRecord(Tracer(), "Manifest " + path + " loaded: ", manifest);
}

void Storage::ParseManifest(const uvo::types::byte_vector_t& content, manifest::Manifest& manifest) {
  xml::File().ParseManifest(content, manifest);
  TraceRecord(Tracer(), "Manifest loaded: ", manifest);
}

void Storage::StoreManifest(const std::string& path, const manifest::Manifest& manifest) {
  xml::File().StoreManifest(path, manifest);
  TraceRecord(Tracer(), "Manifest " + path + " stored: ", manifest);
}

}  // namespace ostinel
