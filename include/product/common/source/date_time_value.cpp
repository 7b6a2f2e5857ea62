#include <product/common/date_time_value.h>

#include "export_cell.h"

#include <quindle/exports.h>

#include <atomic>

namespace {

std::atomic<QlFunction> g_dateTimeShift{nullptr};

}  // namespace

tDATETIME cDateTime::Advance() noexcept {
  const auto shift = reinterpret_cast<QlDateTimeShiftFunction>(
      product::ResolvedExport(g_dateTimeShift, quindle::kExportKindCore, quindle::kExportDateTimeShift));
  if (shift != nullptr) shift(&value_, 0, 0, 3);
  return value_;
}

void ResetDateTimeEntry() noexcept { g_dateTimeShift.store(nullptr, std::memory_order_relaxed); }
