#pragma once
// The product tasks of the host a console command runs on, which the interface set of that host
// hands out under "HOST_PRODUCT_TASKS": the tasks' names in order and each task's parameters.
// Errors are the library's QNERR::Error, thrown by pointer. The slots and the field name below are
// ours.

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <cstddef>
#include <cstdint>

namespace QNPlugin {

// The text value of a task's parameters that names its type ("devctl", ...).
inline constexpr const char16_t* kTaskTypeField = u"TASK_TYPE";

class IHostProductTasks : public QNSTD::QNBaseQI {
 public:
  // 3, 4: the number of tasks and the name of one (null past the end; the object keeps it).
  virtual std::size_t GetTaskCount() = 0;
  virtual const char16_t* GetTaskName(std::size_t index) = 0;
  // 5: a new reference to the named task's parameters; an unknown name throws.
  virtual void GetTaskParams(const char16_t* name, QNPAR::Params** out) = 0;
  // 6
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IHostProductTasks() = default;
};

}  // namespace QNPlugin
