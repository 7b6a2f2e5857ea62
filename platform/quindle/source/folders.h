// The folder export (io.cpp), which the export table hands out.
#pragma once

#include <quindle/serializable.h>

namespace quindle::core {

// The folder the string names: 0 when it was made or was there already.
tERROR CreateFolder(const QlWString* path) noexcept;

}  // namespace quindle::core
