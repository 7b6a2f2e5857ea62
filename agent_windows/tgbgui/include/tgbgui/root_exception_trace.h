// The GUI's exception boundary for work that has no tracer of its own: the exception in flight
// traced through the older framework's root.
#pragma once

#include <quindle/types.h>

// The exception being handled as a result code, traced at 300 with the catching function's name
// ("?\t%s: exception = ..." behind the application-control trace tag). Call only inside a catch.
tERROR ManageCurrentExceptionWithRootTrace(const char* function) noexcept;
