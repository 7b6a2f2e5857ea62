#pragma once
// The first-in-first-out pool that the thread manager makes (created by
// CreateThreadPool2, declared with the worker engine), and what the pools and
// the thread provider share.

#include <component/uvo/rtl/object.h>

#include "threading/worker_engine.h"

#include <cstdint>

namespace uvo::threading {

// The most tasks a pool with these limits holds at once (its workers plus its
// queue, at most kThreadLimit), or eInvalidArgument for limits that no pool
// accepts. A queue length of kUnlimitedQueueLength is read as kThreadLimit.
result_t PoolCapacity(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t queueLength,
                      std::uint32_t* capacity) noexcept;

// The thread manager's task flag as the locator's manager reports it; false
// when the locator has no manager or the manager no such property.
bool ReadTaskFlag(IServiceLocator* locator) noexcept;

// Takes back a queued task whose worker could not be started: true when it was
// cancelled (and taken off the queue and out of the task count), false when a
// worker took it after all. The caller keeps its own reference.
bool WithdrawTask(WorkerSet& workers, TaskItem* item) noexcept;

// Gives the worker the task that a dispatcher handed to its idle node; false
// when the node carries none.
bool TakeAssigned(IdleNode* node, ThreadContext& context) noexcept;

}  // namespace uvo::threading
