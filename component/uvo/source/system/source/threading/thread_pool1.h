#pragma once
// The framework's priority thread pool (class kThreadPoolClassId), made by
// class id through the system module's table.

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/system/threading/thread_pool.h>

namespace uvo::threading {

// The table row of the pool's class.
ModuleClassEntry ThreadPool1Class() noexcept;

}  // namespace uvo::threading
