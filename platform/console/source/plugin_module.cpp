/*
 * Loads plugin.so from a folder for as long as the object lives, reporting an export that is
 * missing but throwing when the library itself cannot be loaded.
 */
#include "plugin_module.h"

#include "text.h"

#include <stdexcept>

namespace console {

PluginModule::PluginModule(const std::string& folder, std::ostream& out) {
  std::string path = folder;
  // An empty folder stays empty, giving "plugin.so" rather than "/plugin.so".
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += "plugin.so";
  const std::optional<std::u16string> widePath = TryUtf16(path);
  if (!widePath) throw std::runtime_error("the path is not UTF-8: " + path);
  // Earlier failures are none of this library's.
  char why[2048];
  while (PalTakeLoadFailure(why, sizeof why)) {
  }
  module_ = LoadLibraryW(widePath->c_str());
  if (module_ == nullptr) {
    // Read first, before the string work below can change the thread's last error.
    const DWORD error = GetLastError();
    std::string message = "cannot load " + path + " (error " + std::to_string(error) + ")";
    if (PalTakeLoadFailure(why, sizeof why)) message += std::string(": ") + why;
    throw std::runtime_error(message);
  }
  for (const char* name : kExportNames) {
    if (GetProcAddress(module_, name) == nullptr) out << "missing export " << name << "\n";
  }
}

PluginModule::~PluginModule() {
  FreeLibrary(module_);
}

}  // namespace console
