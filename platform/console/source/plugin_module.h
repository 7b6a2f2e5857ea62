#pragma once
// The plug-in library as the console loads it: plugin.so from a folder, its exports resolved by
// name. A missing export is reported and its commands refuse to run.

#include <pal/windows.h>

#include <ostream>
#include <string>

namespace console {

// The exports the console calls, by the names the library exports them under.
inline constexpr const char* kExportNames[] = {
    "InitPlugin",
    "DeinitPlugin",
    "GetAccessor",
    "QueryPluginInterface",
    "ExportDefaultPolicyToJsonString",
    "ExportDefaultPolicyToJsonFile",
    "_Z9GetTracerv",  // GetTracer(), a C++ name
};

class PluginModule {
 public:
  // Loads `folder`/plugin.so and writes a line for each export it lacks. Throws
  // std::runtime_error naming the library, the system's error and the loader's reason when it cannot be loaded.
  PluginModule(const std::string& folder, std::ostream& out);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // The export, or null when the library lacks it.
  template <class Function>
  Function* Find(const char* name) const noexcept {
    return reinterpret_cast<Function*>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace console
