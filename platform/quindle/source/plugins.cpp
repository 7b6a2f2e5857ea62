// Plug-ins: LoadPlugin, module objects and their references, unloading.
#include "internal.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/text/utf8.h>

#include <algorithm>
#include <cstdlib>

namespace quindle::core {

// Loads plug-ins by name, keeps a Module for each and unloads it when its last reference is
// released. LoadPlugin reduces the name to a lower-case base name, reuses a module found by
// FindModule or lets OpenModule load the library, then calls the entry point, which can refuse.
// References are counted only for callers that ask for the module object. Root's mutex_ guards the
// module list and the counts, and is not held while an entry point runs.
std::u16string CoreFolder() {
  HMODULE self = nullptr;
  // This function's own address tells the system which library is meant. The reference count stays
  // unchanged, so the handle must not be freed.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&CoreFolder), &self)) {
    return {};
  }
  std::u16string path(4096, u'\0');
  const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
  // A length that fills the buffer means the path was cut off, which counts as failure too.
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  const std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

namespace {

// The one name without a library: OpenModule gives it a module with null library and entry.
constexpr char kParamsModule[] = "params";

// Where plug-ins are: $QUINDLE_PLUGIN_DIR, else the core's folder.
std::u16string PluginFolder() {
  const char* folder = std::getenv("QUINDLE_PLUGIN_DIR");
  // An empty variable counts as unset, and a value that cannot be decoded falls back to the core's
  // folder as well.
  if (folder != nullptr && folder[0] != '\0') {
    std::u16string converted;
    if (DecodeText(folder, kToTerminator, kCodePageUtf8, converted) >= 0) return converted;
  }
  return CoreFolder();
}

}  // namespace

Module::Module(Root& root, std::string name, HMODULE library, QlPluginEntry entry)
    : root_(root), name_(std::move(name)), library_(library), entry_(entry) {}

tERROR Module::Unused0() {
  return kErrNotImplemented;
}

tERROR Module::Unused1() {
  return kErrNotImplemented;
}

// Releasing the last reference destroys this module, so it must not be used after the call.
tERROR Module::Release(tDWORD /*reserved*/) {
  return root_.ReleaseModule(*this);
}

// The caller holds mutex_ and passes a lower-case name, as the comparison is exact. Modules being
// unloaded are skipped.
Module* Root::FindModule(std::string_view base) {
  for (const auto& module : modules_) {
    if (module->name_ == base && !module->unloading_) return module.get();
  }
  return nullptr;
}

tERROR Root::ReleaseModule(Module& module) {
  {
    tsa::Lock lock(mutex_);
    // A module loaded by callers that passed no out pointer has no references, so it cannot be
    // released here.
    if (Find(module.Header()) == nullptr || module.unloading_ || module.references_ == 0) {
      return kErrInvalidArgument;
    }
    if (--module.references_ > 0) return kOk;
    // Set in the same locked section as the last decrement, so FindModule cannot hand the module
    // out again while it unloads.
    module.unloading_ = true;
  }
  UnloadModule(module);
  return kOk;
}

// The order matters: the plug-in is told while its registrations still stand, then those and the
// record go, then the Module, and the library last, because its code may be unmapped by
// FreeLibrary.
void Root::UnloadModule(Module& module) {
  if (module.entry_ != nullptr) module.entry_(static_cast<IQuindleRoot*>(this), QL_PLUGIN_UNLOAD, nullptr);
  const HMODULE library = module.library_;
  std::unique_ptr<Module> owned;
  {
    tsa::Lock lock(mutex_);
    DropRegistrations(&module);
    DropDescriptors(&module);
    if (module.record_ != nullptr) Forget(*module.record_);
    const auto it = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == &module; });
    if (it != modules_.end()) {
      // Moved out so that the Module is destroyed after the lock is released.
      owned = std::move(*it);
      modules_.erase(it);
    }
  }
  owned.reset();
  if (library != nullptr) FreeLibrary(library);
}

// Loads the library and lists its Module, but neither calls the entry point nor adds a reference.
// On failure no library stays loaded.
tERROR Root::OpenModule(const std::string& base, Module*& module) {
  HMODULE library = nullptr;
  QlPluginEntry entry = nullptr;
  if (base != kParamsModule) {
    std::u16string path = PluginFolder();
    std::u16string name;
    if (DecodeText(base.c_str(), kToTerminator, kCodePageUtf8, name) < 0) return kErrInvalidArgument;
    if (!path.empty()) path += u'/';
    path += name;
    // Folder "plug" and base "viewer" give "plug/viewer.so"; with an empty folder the bare
    // "viewer.so" is left to the loader's search.
    path += u".so";
    library = LoadLibraryW(path.c_str());
    if (library == nullptr) return GetLastError() == ERROR_MOD_NOT_FOUND ? kErrNotFound : kErrBadType;
    entry = reinterpret_cast<QlPluginEntry>(GetProcAddress(library, "DllMain"));
    if (entry == nullptr) {
      FreeLibrary(library);
      return kErrBadType;
    }
  }
  auto made = std::make_unique<Module>(*this, base, library, entry);
  tsa::Lock lock(mutex_);
  made->record_ = NewRecord(ObjectKind::Module, made->Header(), 0, 0, self_);
  made->record_->module_ = made.get();
  made->Attach(made->record_);
  module = made.get();
  modules_.push_back(std::move(made));
  return kOk;
}

tERROR Root::LoadPlugin(hOBJECT* out, const char* name, tDWORD length, tCODEPAGE codePage) {
  if (out != nullptr) *out = nullptr;
  if (const tERROR injected = hooks::InjectedFailure("LoadPlugin")) return injected;
  if (name == nullptr) return kErrInvalidArgument;
  return uvo::Guarded([&]() -> tERROR {
    std::u16string text;
    // Length 0 means the name runs to its terminator.
    tERROR result = DecodeText(name, length == 0 ? kToTerminator : length, codePage, text);
    if (result < 0) return result;
    std::string base;
    result = uvo::text::Utf16ToUtf8(text, base);
    if (result < 0) return result;
    // A name is one file of the plug-in folder: no folder part.
    if (base.empty() || base.find_first_of("/\\") != std::string::npos) return kErrInvalidArgument;
    std::transform(base.begin(), base.end(), base.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::size_t dot = base.rfind('.');
    // "Viewer.Dll" becomes "viewer" and "a.b.dll" becomes "a.b", while ".dll" stays whole because
    // its only dot comes first.
    if (dot != std::string::npos && dot != 0) base.resize(dot);

    Module* module = nullptr;
    {
      tsa::Lock lock(mutex_);
      module = FindModule(base);
      if (module != nullptr) {
        if (out != nullptr) {
          ++module->references_;
          *out = module->Header();
        }
        return kOk;
      }
    }
    result = OpenModule(base, module);
    if (result < 0) return result;
    if (module->entry_ != nullptr) {
      tERROR loadResult = kOk;
      // Saved and put back, so a plug-in that loads another from its entry point is again the
      // loading one afterwards.
      const Module* outer = t_loadingModule;
      t_loadingModule = module;
      const std::int32_t entered = module->entry_(static_cast<IQuindleRoot*>(this), QL_PLUGIN_LOAD, &loadResult);
      t_loadingModule = outer;
      if (entered == 0) {
        // Refused: unloaded without being told.
        const HMODULE library = module->library_;
        std::unique_ptr<Module> owned;
        {
          tsa::Lock lock(mutex_);
          // Takes back whatever the entry point registered before it refused.
          DropRegistrations(module);
          DropDescriptors(module);
          Forget(*module->record_);
          const auto it =
              std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == module; });
          owned = std::move(*it);
          modules_.erase(it);
        }
        owned.reset();
        FreeLibrary(library);
        return loadResult < 0 ? loadResult : kErrUnexpected;
      }
      // Entered but failed: the plug-in stays loaded, the caller gets no module.
      if (loadResult < 0) return loadResult;
    }
    tsa::Lock lock(mutex_);
    if (out != nullptr) {
      ++module->references_;
      *out = module->Header();
    }
    return kOk;
  });
}

}  // namespace quindle::core
