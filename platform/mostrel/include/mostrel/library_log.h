#pragma once
// What the library records for tests: its start-up calls and the tasks it serialized.

#include <cstdint>
#include <string>
#include <vector>

namespace mostrel {

struct StartupState {
  // Initialize calls not yet matched by Deinitialize (negative after an unmatched Deinitialize).
  std::int32_t std_count = 0;  // QNSTD_Initialize
  std::int32_t par_count = 0;  // QNPAR_Initialize
  // Every start-up call by its name ("QNSTD_Initialize", "QNPAR_Deinitialize" ...), oldest first.
  std::vector<std::string> calls;
};

StartupState GetStartupState();
// Empties the list of calls; the counts stay.
void ClearStartupCalls();

// One call of QNPRTS_SerializeTaskToParams, as it was made.
struct SerializedTask {
  std::u16string product;
  std::u16string version;
  std::u16string task_type;
  const void* task = nullptr;
  bool task_has_schedule = false;
  // The names of the two containers, in their order.
  std::vector<std::u16string> params_names;
  std::vector<std::u16string> info_names;
};

// The calls, oldest first (at most the newest 100).
std::vector<SerializedTask> GetSerializedTasks();
void ClearSerializedTasks();

}  // namespace mostrel
