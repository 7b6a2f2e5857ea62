/*
 * Decides whether a manifest record is skipped on the running system. The constructor copies five
 * system values and builds an ordered list of predicates, each answering true only when a
 * condition is set and does not match. Evaluate runs a record's conditions through that list,
 * stops at the first true and traces its name. An unset condition rules nothing out, so a record
 * with none applies everywhere.
 */
#include "filter.h"

#include <component/uvo/trace/trace_stream.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>

namespace ostinel {

using manifest::FilterInfo;

Filter::Filter(uvo::ITracer* tracer, const ISystemInfo& system)
    : uvo::TracerProvider(tracer),
      arch_(system.GetArch()),
      os_(system.GetOs()),
      edition_(system.GetOsEdition()),
      bitness_(system.GetBitness()),
      version_(system.GetVersion()) {
  uvo::BufferHolder holder;
  if (holder.Init(Tracer(), uvo::trace::LevelDebug) != nullptr) {
    boost::property_tree::ptree values;
    values.put("arch", manifest::ToString(arch_));
    values.put("os", manifest::ToString(os_));
    values.put("edition", manifest::ToString(edition_));
    values.put("bitness", manifest::ToString(bitness_));
    values.put("version", version_);
    std::ostringstream json;
    boost::property_tree::write_json(json, values, false);
    std::string text = json.str();
    // Boost's write_json ends its output with a newline even when not pretty-printing; it is cut
    // so that the trace text stays on one line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    uvo::trace::TraceStream stream(holder);
    stream << text;
    stream.Commit();
  }
  predicates_ = {
      {"arch", [this](const FilterInfo& f) { return f.arch && *f.arch != arch_; }},
      {"os", [this](const FilterInfo& f) { return f.os && *f.os != os_; }},
      {"osEdition", [this](const FilterInfo& f) { return f.osEdition && *f.osEdition != edition_; }},
      {"bitness", [this](const FilterInfo& f) { return f.bitness && *f.bitness != bitness_; }},
      {"linuxKernelVersion",
       [this](const FilterInfo& f) {
         return os_ == manifest::Os::Linux && f.linuxKernelVersion && *f.linuxKernelVersion != version_;
       }},
      {"minVersionNt",
       [this](const FilterInfo& f) {
         // Both bounds are inclusive: on version 10 a minimum of 10 passes, as 10 > 10 is false,
         // while a minimum of 11 filters the record out.
         return os_ == manifest::Os::Windows && f.minVersionNt && *f.minVersionNt > version_;
       }},
      {"maxVersionNt",
       [this](const FilterInfo& f) {
         return os_ == manifest::Os::Windows && f.maxVersionNt && *f.maxVersionNt < version_;
       }},
  };
}

bool Filter::Evaluate(const FilterInfo& conditions) const {
  // Works on a copy because the system may be filled in below. Without that step, a record with
  // only minVersionNt would apply on Linux, where the version predicates answer false; with it,
  // the "os" predicate filters the record.
  FilterInfo effective(conditions);
  // A Windows version range makes the record a Windows one.
  if (!effective.os && (effective.minVersionNt || effective.maxVersionNt)) effective.os = manifest::Os::Windows;
  for (const auto& [name, predicate] : predicates_) {
    if (!predicate(effective)) continue;
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Filtered by " << name << " predicate");
    return true;
  }
  return false;
}

bool Filter::IsFiltered(const manifest::RegistryValueInfo& record) {
  return Evaluate(record);
}

// Looks at the key's own conditions only; the values listed under it carry their own.
bool Filter::IsFiltered(const manifest::RegistryInfo& record) {
  return Evaluate(record);
}

bool Filter::IsFiltered(const manifest::Configuration&) {
  return false;
}

bool Filter::IsFiltered(const manifest::Manifest&) {
  return false;
}

bool Filter::IsFiltered(const manifest::FileDirInfo& record) {
  return Evaluate(record);
}

bool Filter::IsFiltered(const manifest::FileInfo& record) {
  return Evaluate(record);
}

bool Filter::IsFiltered(const manifest::EnvironmentInfo& record) {
  return Evaluate(record);
}

}  // namespace ostinel
