#pragma once
// The application core's entry as the console plug-in calls it: the module marlet_legacy.so hands
// out class 0x97E38358, whose object starts the core from a start-up record.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

namespace marlet {

inline constexpr uvo::clsid_t kApplicationCoreClassId = 0x97E38358;

// The start-up record, in the order the plug-in fills it.
struct ApplicationCoreStartup {
  uvo::types::u16string_t servicesModule;         // the services module's path, without extension
  uvo::types::u16string_t servicesModuleAgain;    // the same path
  uvo::types::u16string_t reserved3;              // empty
  uvo::types::u16string_t reserved4;              // empty
  uvo::types::u16string_t dataFolder;             // "%Data%" expanded
  uvo::types::u16string_t settingsName;           // "settings"
  uvo::types::u16string_t dataName;               // "data"
  uvo::types::vector_t<uvo::types::u16string_t> configurationFiles;
};

struct IApplicationCoreEntry : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xEEDD28EE;
  // Starts the core over `locator`; on success *instance is the running core with one reference,
  // and its last Release stops it.
  virtual uvo::result_t Start(uvo::IServiceLocator* locator, const ApplicationCoreStartup& startup,
                              uvo::IObject** instance) = 0;

 protected:
  ~IApplicationCoreEntry() = default;
};

}  // namespace marlet
