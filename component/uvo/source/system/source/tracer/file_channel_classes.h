#pragma once
// The system module's class-table rows of the file channels' creators.

#include <component/uvo/rtl/module_entry.h>

namespace uvo::trace {

ModuleClassEntry FileChannelClass() noexcept;
ModuleClassEntry RotatingFileChannelClass() noexcept;
ModuleClassEntry FileChannelExClass() noexcept;

}  // namespace uvo::trace
