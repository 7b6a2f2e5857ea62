#include <product/common/date_time_value.h>

#include "export_cell.h"

#include <quindle/exports.h>

#include <atomic>

namespace {

std::atomic<QlFunction> g_dateTimeShift{nullptr};
std::atomic<QlFunction> g_dateTimeNow{nullptr};

}  // namespace

tDATETIME cDateTime::Advance() noexcept {
  const auto shift = reinterpret_cast<QlDateTimeShiftFunction>(
      product::ResolvedExport(g_dateTimeShift, quindle::kExportKindCore, quindle::kExportDateTimeShift));
  if (shift != nullptr) shift(&value_, 0, 0, 3);
  return value_;
}

tDATETIME CurrentDateTime() noexcept {
  tDATETIME value = 0;
  const auto now = reinterpret_cast<QlDateTimeNowFunction>(
      product::ResolvedExport(g_dateTimeNow, quindle::kExportKindTime, quindle::kExportDateTimeNow));
  if (now != nullptr) now(&value);
  return value;
}

void ResetDateTimeEntry() noexcept {
  g_dateTimeShift.store(nullptr, std::memory_order_relaxed);
  g_dateTimeNow.store(nullptr, std::memory_order_relaxed);
}
