#pragma once
// Per record type: how many items failed, were left out by the filter, and succeeded.

#include "item_kind.h"

#include <array>
#include <cstdint>
#include <memory>

namespace ostinel {

class IConsole;

class IStatistics {
 public:
  virtual ~IStatistics() = default;
  // A kind outside the enumeration throws std::out_of_range.
  virtual void Succeeded(ItemKind kind) = 0;
  virtual void Skipped(ItemKind kind) = 0;
  virtual void Failed(ItemKind kind) = 0;
  // The summary block, one Normal line per Write.
  virtual void PrintSummary(const std::shared_ptr<IConsole>& console) = 0;
};

class Statistics : public IStatistics {
 public:
  struct Counts {
    std::uint32_t failed = 0;
    std::uint32_t skipped = 0;
    std::uint32_t succeeded = 0;
  };

  void Succeeded(ItemKind kind) override;
  void Skipped(ItemKind kind) override;
  void Failed(ItemKind kind) override;
  void PrintSummary(const std::shared_ptr<IConsole>& console) override;

  // Throws std::out_of_range as the counting operations do.
  const Counts& CountsOf(ItemKind kind) const;

 private:
  Counts& At(ItemKind kind);

  std::array<Counts, kItemKindCount> counts_{};
};

}  // namespace ostinel
