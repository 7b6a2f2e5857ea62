/*
 * Keeps three counters per item kind and prints them as a table. The counting methods and the
 * lookup index one array by the kind's numeric value, with a bounds check that throws. Printing
 * reads the counters without resetting them, so a second summary would include the first one's
 * items.
 */
#include "statistics.h"

#include "console.h"

#include <boost/format.hpp>

#include <string>

namespace ostinel {
namespace {

constexpr const char* kSeparator = "===============================================>\n";

struct SummaryRow {
  const char* label;
  ItemKind kind;
};

// Configurations are counted but have no row.
constexpr SummaryRow kRows[] = {
    {"\tManifests: ", ItemKind::Manifest},  {"\tEnvironment: ", ItemKind::Environment},
    {"\tFiles: ", ItemKind::File},          {"\tFile dirs: ", ItemKind::FileDir},
    {"\tRegistries: ", ItemKind::Registry}, {"\tRegistry values: ", ItemKind::RegistryValue},
};

}  // namespace

void Statistics::Succeeded(ItemKind kind) {
  ++At(kind).succeeded;
}

void Statistics::Skipped(ItemKind kind) {
  ++At(kind).skipped;
}

void Statistics::Failed(ItemKind kind) {
  ++At(kind).failed;
}

// `console` must not be null. With 1 failed, 0 skipped and 12 succeeded files the row reads
// "Files: 1 / 0 / 12" after its tab.
void Statistics::PrintSummary(const std::shared_ptr<IConsole>& console) {
  console->Write(ConsoleMessage::Normal, kSeparator);
  console->Write(ConsoleMessage::Normal, "Summary( failed / skipped / succeeded ):\n");
  for (const SummaryRow& row : kRows) {
    const Counts& counts = CountsOf(row.kind);
    console->Write(ConsoleMessage::Normal,
                   row.label +
                       (boost::format("%1% / %2% / %3%") % counts.failed % counts.skipped % counts.succeeded).str() +
                       "\n");
  }
  console->Write(ConsoleMessage::Normal, kSeparator);
}

const Statistics::Counts& Statistics::CountsOf(ItemKind kind) const {
  return counts_.at(static_cast<std::uint32_t>(kind));
}

Statistics::Counts& Statistics::At(ItemKind kind) {
  // The array needs a slot for each kind, so kItemKindCount must grow with the enumeration.
  return counts_.at(static_cast<std::uint32_t>(kind));
}

}  // namespace ostinel
