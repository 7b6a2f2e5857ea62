/*
 * Runs one record through a common frame: copy and expand it, name it, ask the filter, call the
 * action's callback, then report and count the outcome. The public overloads only choose the item
 * kind and say where the name comes from; the work is in Run. An exception from the filter or the
 * callback ends that item alone and becomes a false result, so a caller can go on with its next
 * record.
 */
#include "processor.h"

#include "exception.h"
#include "utils/utils.h"

#include <component/uvo/trace/trace_stream.h>

#include <stdexcept>
#include <utility>

namespace ostinel {

namespace {

// These overloads also decide, by existing or not, which record types Run can name by itself.
// Manifest and Configuration have none, so their callers pass a name.
std::string KeyOf(const manifest::RegistryValueInfo& record) { return utils::ToNarrow(record.name); }
std::string KeyOf(const manifest::RegistryInfo& record) { return utils::ToNarrow(record.path); }
std::string KeyOf(const manifest::FileDirInfo& record) { return utils::ToNarrow(record.path); }
std::string KeyOf(const manifest::FileInfo& record) { return utils::ToNarrow(record.path); }
std::string KeyOf(const manifest::EnvironmentInfo& record) { return utils::ToNarrow(record.key); }

}  // namespace

Processor::Processor(uvo::ITracer* tracer, std::shared_ptr<IConsole> console, std::shared_ptr<IExpander> expander,
                     std::shared_ptr<IFilter> filter, std::shared_ptr<IStatistics> statistics)
    : uvo::TracerProvider(tracer),
      console_(std::move(console)),
      expander_(std::move(expander)),
      filter_(std::move(filter)),
      statistics_(std::move(statistics)) {
  if (!console_) throw std::invalid_argument("Processor: no console");
  if (!expander_) throw std::invalid_argument("Processor: no expander");
}

// True means succeeded or filtered out, false means that something inside the guard threw. A
// caller that must tell the first two apart has to look at the statistics.
template <class Record>
bool Processor::Run(ItemKind kind, const Record& record, const ItemCallback<Record>& callback,
                    const std::string* name) {
  // Copying, expanding and naming stay outside the guard: their failures are the caller's.
  Record expanded(record);
  // Works on the copy, so the caller's record keeps its variables.
  expander_->Expand(expanded);
  std::string itemName;
  if (name != nullptr) {
    itemName = *name;
  } else if constexpr (requires { KeyOf(expanded); }) {
    // Taken after expansion, so messages show the expanded path or key.
    itemName = KeyOf(expanded);
  }
  const char* word = KindWord(kind);
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Processing " << word << " " << itemName << " ...");
  const std::string prefix = utils::Capitalize(word) + " " + itemName;

  try {
    // The filter sees the record as given, while the callback below gets the expanded copy.
    if (filter_ && filter_->IsFiltered(record)) {
      console_->Write(ConsoleMessage::Verbose, prefix + " filtered\n");
      if (statistics_) statistics_->Skipped(kind);
    } else {
      callback(expanded);
      // Still inside the guard: if this write throws, the item is reported and counted as failed
      // although its callback finished. Counting comes last, so such an item is not counted twice.
      console_->Write(ConsoleMessage::Verbose, prefix + " succeeded\n");
      if (statistics_) statistics_->Succeeded(kind);
    }
    return true;
  } catch (...) {
    // Must run inside the handler, where the current exception still exists. What throws from here
    // on leaves Run.
    const std::string reason = GetCurrentExceptionText();
    UVO_TRACE(Tracer(), uvo::trace::LevelError, reason);
    console_->Write(ConsoleMessage::Error, prefix + " failed. Reason: " + reason + "\n");
    if (statistics_) statistics_->Failed(kind);
    return false;
  }
}

bool Processor::Process(const manifest::RegistryValueInfo& record,
                        const ItemCallback<manifest::RegistryValueInfo>& callback) {
  return Run(ItemKind::RegistryValue, record, callback, nullptr);
}

bool Processor::Process(const manifest::RegistryInfo& record, const ItemCallback<manifest::RegistryInfo>& callback) {
  return Run(ItemKind::Registry, record, callback, nullptr);
}

bool Processor::Process(const manifest::Configuration& record, const ItemCallback<manifest::Configuration>& callback,
                        const std::string& name) {
  return Run(ItemKind::Configuration, record, callback, &name);
}

bool Processor::Process(const manifest::Manifest& record, const ItemCallback<manifest::Manifest>& callback,
                        const std::string& name) {
  return Run(ItemKind::Manifest, record, callback, &name);
}

bool Processor::Process(const manifest::FileDirInfo& record, const ItemCallback<manifest::FileDirInfo>& callback) {
  return Run(ItemKind::FileDir, record, callback, nullptr);
}

bool Processor::Process(const manifest::FileInfo& record, const ItemCallback<manifest::FileInfo>& callback) {
  return Run(ItemKind::File, record, callback, nullptr);
}

bool Processor::Process(const manifest::EnvironmentInfo& record,
                        const ItemCallback<manifest::EnvironmentInfo>& callback) {
  return Run(ItemKind::Environment, record, callback, nullptr);
}

}  // namespace ostinel
