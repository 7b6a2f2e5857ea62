// An exported function of the root resolved once into a process-wide cell.
#pragma once

#include <quindle/types.h>

#include <atomic>

namespace product {

// The cell's function, resolved through the root on first use. Filled without a lock: threads
// that race resolve and store the same address, and the address is all they share. Null without
// a root or when the root does not export (kind, id); the next call asks again.
QlFunction ResolvedExport(std::atomic<QlFunction>& cell, tDWORD kind, tDWORD id, tDWORD flag = 0) noexcept;

}  // namespace product
