#pragma once
// The thread provider that the thread manager makes (created by
// CreateThreadProviderService, declared with the worker engine): it keeps a
// reserved number of threads for good and runs every runnable at once.

#include "threading/worker_engine.h"
