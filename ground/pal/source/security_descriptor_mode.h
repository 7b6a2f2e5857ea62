// The file mode a converted security descriptor stands for. Not installed.
#pragma once

#include <pal/windows.h>

#include <sys/types.h>

#include <optional>

namespace pal::detail {

// The mode bits of a descriptor made by ConvertStringSecurityDescriptorToSecurityDescriptorA;
// nothing for any other block.
std::optional<mode_t> ModeOfSecurityDescriptor(const void* descriptor) noexcept;

}  // namespace pal::detail
