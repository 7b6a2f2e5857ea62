/*
 * Reads the current date and time, and shifts a stored one, through functions exported by the
 * root. Each kind of call has its own cell, which product::ResolvedExport fills on first success,
 * so later calls skip the lookup. ResetDateTimeEntry empties the cells, after which the next call
 * resolves again.
 */
#include <product/common/date_time_value.h>

#include "export_cell.h"

#include <quindle/exports.h>

#include <atomic>

namespace {

std::atomic<QlFunction> g_dateTimeShift{nullptr};
std::atomic<QlFunction> g_dateTimeNow{nullptr};
std::atomic<QlFunction> g_dateTimeNowOut{nullptr};

tDATETIME Now(std::atomic<QlFunction>& cell, tDWORD id) noexcept {
  tDATETIME value = 0;
  const auto now = reinterpret_cast<QlDateTimeNowFunction>(product::ResolvedExport(cell, quindle::kExportKindTime, id));
  // Without the export, value stays 0, so callers see 0 instead of an error.
  if (now != nullptr) now(&value);
  return value;
}

}  // namespace

tDATETIME cDateTime::Advance() noexcept {
  const auto shift = reinterpret_cast<QlDateTimeShiftFunction>(
      product::ResolvedExport(g_dateTimeShift, quindle::kExportKindCore, quindle::kExportDateTimeShift));
  // The shift works in place on value_; without the export the old value is returned unchanged.
  if (shift != nullptr) shift(&value_, 0, 0, 3);
  return value_;
}

tDATETIME CurrentDateTime() noexcept { return Now(g_dateTimeNow, quindle::kExportDateTimeNow); }

tDATETIME CurrentDateTimeOut() noexcept { return Now(g_dateTimeNowOut, quindle::kExportDateTimeNowOut); }

void ResetDateTimeEntry() noexcept {
  g_dateTimeShift.store(nullptr, std::memory_order_relaxed);
  g_dateTimeNow.store(nullptr, std::memory_order_relaxed);
  g_dateTimeNowOut.store(nullptr, std::memory_order_relaxed);
}
