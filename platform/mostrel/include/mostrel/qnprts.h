#pragma once
// The management server library's task serialization. Failures throw a QNERR::Error by pointer.

#include <mostrel/qnpar.h>
#include <mostrel/qnsch.h>

// The task's parameters for the server: a new container (one reference for the caller) with a
// deep copy of every value of `params`, then of `info` (a name in both takes `info`'s value).
// Product, version and task type name are UTF-16; no argument may be null.
QNPAR::Params* QNPRTS_SerializeTaskToParams(const char16_t* product, const char16_t* version, const char16_t* task_type,
                                            QNSCH::Task* task, QNPAR::Params* params, QNPAR::Params* info);
