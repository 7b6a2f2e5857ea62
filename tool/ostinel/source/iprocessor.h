#pragma once
// The frame every action puts around its per-record work: expansion, filter, the action's
// callback, console report, trace and counters.

#include "manifest/manifest.h"

#include <functional>
#include <string>

namespace ostinel {

template <class Record>
using ItemCallback = std::function<void(const Record&)>;

class IProcessor {
 public:
  virtual ~IProcessor() = default;
  // True when the record succeeded or was filtered out, false when it failed.
  virtual bool Process(const manifest::RegistryValueInfo& record,
                       const ItemCallback<manifest::RegistryValueInfo>& callback) = 0;
  virtual bool Process(const manifest::RegistryInfo& record, const ItemCallback<manifest::RegistryInfo>& callback) = 0;
  virtual bool Process(const manifest::Configuration& record, const ItemCallback<manifest::Configuration>& callback,
                       const std::string& name) = 0;
  virtual bool Process(const manifest::Manifest& record, const ItemCallback<manifest::Manifest>& callback,
                       const std::string& name) = 0;
  virtual bool Process(const manifest::FileDirInfo& record, const ItemCallback<manifest::FileDirInfo>& callback) = 0;
  virtual bool Process(const manifest::FileInfo& record, const ItemCallback<manifest::FileInfo>& callback) = 0;
  virtual bool Process(const manifest::EnvironmentInfo& record,
                       const ItemCallback<manifest::EnvironmentInfo>& callback) = 0;
};

}  // namespace ostinel
