#pragma once
// Test doubles of the thread services (thread manager, thread pool, timer)
// and of the other services that the root service locator creates at
// start-up, with the two module dispatch functions that serve them.
//
//   uvo::test::ThreadServiceDoubles::Reset();            // in SetUp
//   uvo::RootLocatorStartup startup{&uvo::test::SerializationModuleDouble,
//                                   &uvo::test::SystemModuleDouble, uvo::kRootStartupServices};
//
// The doubles are real framework objects (live-object counter, memory from
// the locator's allocator) and keep the locator they were created with, as
// the system module's classes do. What they see is recorded in the shared
// state below; a test can make the creation of any class id fail.

#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/thread_settings.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace uvo::test {

// The record of what the doubles saw, shared by all of them.
class ThreadServiceDoubles {
 public:
  struct PoolEvent {
    std::string operation;  // "Construct", "SetParams", "Shutdown", "Destroyed"
    ThreadPoolParams params;
  };

  // Forgets everything and clears every injected failure.
  static void Reset();

  // CreateInstance of `classId` fails with `code` (its final step refuses).
  static void FailCreation(clsid_t classId, result_t code);
  // The dispatch does not know `classId` (eNotImplemented).
  static void HideClass(clsid_t classId);
  // Construct of the thread manager answers `code`.
  static void FailThreadManagerConstruct(result_t code);

  // Objects of `classId` created so far.
  static int Creations(clsid_t classId);
  static std::vector<ThreadManagerSettings> ManagerSettings();
  static std::vector<PoolEvent> PoolEvents();

  // Used by the doubles.
  static result_t CreationFailure(clsid_t classId);
  static bool IsHidden(clsid_t classId);
  static result_t ManagerConstructResult();
  static void RecordCreation(clsid_t classId);
  static void RecordManagerSettings(const ThreadManagerSettings& settings);
  static void RecordPoolEvent(const char* operation, const ThreadPoolParams& params);

 private:
  static std::mutex mutex_;
  static std::map<clsid_t, result_t> failures_;
  static std::vector<clsid_t> hidden_;
  static result_t managerConstructResult_;
  static std::map<clsid_t, int> creations_;
  static std::vector<ThreadManagerSettings> managerSettings_;
  static std::vector<PoolEvent> poolEvents_;
};

// The start-up rows of the serialization module (binary and storage
// serializers, storage factories).
result_t SerializationModuleDouble(IServiceLocator* locator, clsid_t classId, IObject** out);
// The thread manager, the thread pool, the sync-objects and allocators
// factories and both timer classes.
result_t SystemModuleDouble(IServiceLocator* locator, clsid_t classId, IObject** out);

}  // namespace uvo::test
