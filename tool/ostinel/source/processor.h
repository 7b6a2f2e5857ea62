/*
 * Declares the processor that actions hand their records to, one overload per record type, each
 * with a callback for the real work. The processor shares ownership of its four helpers and keeps
 * no state about a record between calls. Failures of the callback come back as false, but those of
 * copying or expanding a record are thrown.
 */
#pragma once
// The item processor: the frame every action puts around its per-record work.

#include "console.h"
#include "expander.h"
#include "filter.h"
#include "iprocessor.h"
#include "item_kind.h"
#include "statistics.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <memory>
#include <string>

namespace ostinel {

class Processor : public IProcessor, public uvo::TracerProvider {
 public:
  // The console and the expander are required (std::invalid_argument otherwise). Without a filter
  // nothing is skipped; without statistics nothing is counted.
  Processor(uvo::ITracer* tracer, std::shared_ptr<IConsole> console, std::shared_ptr<IExpander> expander,
            std::shared_ptr<IFilter> filter, std::shared_ptr<IStatistics> statistics);

  bool Process(const manifest::RegistryValueInfo& record,
               const ItemCallback<manifest::RegistryValueInfo>& callback) override;
  bool Process(const manifest::RegistryInfo& record, const ItemCallback<manifest::RegistryInfo>& callback) override;
  // The name is used in messages only; it is a parameter because this record has no path or key to
  // show.
  bool Process(const manifest::Configuration& record, const ItemCallback<manifest::Configuration>& callback,
               const std::string& name) override;
  bool Process(const manifest::Manifest& record, const ItemCallback<manifest::Manifest>& callback,
               const std::string& name) override;
  bool Process(const manifest::FileDirInfo& record, const ItemCallback<manifest::FileDirInfo>& callback) override;
  bool Process(const manifest::FileInfo& record, const ItemCallback<manifest::FileInfo>& callback) override;
  bool Process(const manifest::EnvironmentInfo& record,
               const ItemCallback<manifest::EnvironmentInfo>& callback) override;

 private:
  // Defined in the source file and instantiated by the overloads there, so it can't be called from
  // elsewhere. A null `name` means that the record's own key is used.
  template <class Record>
  bool Run(ItemKind kind, const Record& record, const ItemCallback<Record>& callback, const std::string* name);

  std::shared_ptr<IConsole> console_;
  std::shared_ptr<IExpander> expander_;
  // May be null, like the statistics below, so test both before use.
  std::shared_ptr<IFilter> filter_;
  std::shared_ptr<IStatistics> statistics_;
};

}  // namespace ostinel
