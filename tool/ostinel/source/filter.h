#pragma once
// Whether a manifest record applies to the system at hand: its conditions against the values of
// the system information, read once.

#include "manifest/manifest.h"
#include "system_info.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace ostinel {

class IFilter {
 public:
  virtual ~IFilter() = default;
  // True: the record does not apply here and is skipped.
  virtual bool IsFiltered(const manifest::RegistryValueInfo& record) = 0;
  virtual bool IsFiltered(const manifest::RegistryInfo& record) = 0;
  virtual bool IsFiltered(const manifest::Configuration& record) = 0;
  virtual bool IsFiltered(const manifest::Manifest& record) = 0;
  virtual bool IsFiltered(const manifest::FileDirInfo& record) = 0;
  virtual bool IsFiltered(const manifest::FileInfo& record) = 0;
  virtual bool IsFiltered(const manifest::EnvironmentInfo& record) = 0;
};

class Filter : public IFilter, public uvo::TracerProvider {
 public:
  // Reads the five values of `system` now (so it throws what they throw) and keeps no reference.
  Filter(uvo::ITracer* tracer, const ISystemInfo& system);
  // The predicates hold this object.
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool IsFiltered(const manifest::RegistryValueInfo& record) override;
  bool IsFiltered(const manifest::RegistryInfo& record) override;
  // Never filtered.
  bool IsFiltered(const manifest::Configuration& record) override;
  bool IsFiltered(const manifest::Manifest& record) override;
  bool IsFiltered(const manifest::FileDirInfo& record) override;
  bool IsFiltered(const manifest::FileInfo& record) override;
  bool IsFiltered(const manifest::EnvironmentInfo& record) override;

 private:
  using Predicate = std::function<bool(const manifest::FilterInfo&)>;

  bool Evaluate(const manifest::FilterInfo& conditions) const;

  manifest::Arch arch_;
  manifest::Os os_;
  manifest::OsEdition edition_;
  manifest::Bitness bitness_;
  std::uint32_t version_;
  // Asked in this order; the first that answers true names the reason.
  std::vector<std::pair<std::string_view, Predicate>> predicates_;
};

}  // namespace ostinel
