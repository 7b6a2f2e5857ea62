/*
 * Keeps a process-wide record of initialize and deinitialize calls: one running count per library
 * and a list of call names in order. The four entry points pass their name, counter and step to
 * one recorder, and readers get a copy taken under the same lock.
 */
#include <mostrel/library_log.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <thread_safety/thread_safety.h>

#include <string>
#include <utility>
#include <vector>

namespace mostrel {
namespace {

struct Startup {
  tsa::Mutex lock;
  StartupState state TSA_GUARDED_BY(lock);
};

Startup& TheStartup() {
  static Startup startup;
  return startup;
}

// Counts the call in `count` (+1 or -1) and logs it.
bool Record(const char* call, std::int32_t StartupState::*count, std::int32_t step) {
  Startup& startup = TheStartup();
  const tsa::Lock guard(startup.lock);
  // The member pointer picks the counter, so one function serves both libraries; a deinitialize
  // without an earlier initialize takes it from 0 to -1.
  startup.state.*count += step;
  startup.state.calls.emplace_back(call);
  return true;
}

}  // namespace

StartupState GetStartupState() {
  Startup& startup = TheStartup();
  const tsa::Lock guard(startup.lock);
  return startup.state;
}

void ClearStartupCalls() {
  Startup& startup = TheStartup();
  const tsa::Lock guard(startup.lock);
  // Empties the list only; both counts keep their values.
  startup.state.calls.clear();
}

}  // namespace mostrel

bool QNSTD_Initialize() {
  return mostrel::Record("QNSTD_Initialize", &mostrel::StartupState::std_count, 1);
}

bool QNSTD_Deinitialize() {
  return mostrel::Record("QNSTD_Deinitialize", &mostrel::StartupState::std_count, -1);
}

bool QNPAR_Initialize() {
  return mostrel::Record("QNPAR_Initialize", &mostrel::StartupState::par_count, 1);
}

bool QNPAR_Deinitialize() {
  return mostrel::Record("QNPAR_Deinitialize", &mostrel::StartupState::par_count, -1);
}
