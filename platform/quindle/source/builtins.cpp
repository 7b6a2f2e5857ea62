// The table of built-in classes by (interface id, plug-in id).
#include "internal.h"

namespace quindle::core {

const std::vector<const BuiltinClass*>& BuiltinClasses() {
  // Each built-in class adds its one instance here.
  static const std::vector<const BuiltinClass*> classes = {
      &TaskManagerClass(),
      &StringObjectClass(),
      &CorvaneServiceClass(),
      &RegistryClass(),
      &ThreadPoolClass(),
      &FileIoBuiltin(),
      &MemoryIoBuiltin(),
      &FileStorageBuiltin(),
      &XmlStorageBuiltin(),
      &CryptoHelperClass(),
      &GuiObjectClass(),
      &CurrentUserClass(),
      &ReportDbClass(),
      &DeviceControlServiceClass(),
      &WebControlTestAccessServiceClass(),
      &ProductServicesClass(),
      &IniBuiltin(),
      &AppActivityMonitorServiceClass(),
      &Md5HashClass(),
      &Base64DecoderClass(),
      &FileEnumeratorClass(),
  };
  return classes;
}

}  // namespace quindle::core
