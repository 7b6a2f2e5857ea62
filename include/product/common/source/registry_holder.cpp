/*
 * Opens a registry object of the runtime and keys inside it, and closes them again. An object is
 * created in two steps: its properties are set first, and CreateObjectDone then completes it.
 */
#include <product/common/registry_holder.h>

#include <quindle/registry.h>
#include <quindle/root.h>

#include <cstring>

namespace {

using quindle::kErrInvalidArgument;

IQuindleRegistry& RegistryOf(hOBJECT object) noexcept { return *reinterpret_cast<IQuindleRegistry*>(object); }

}  // namespace

cRegistryHolder::cRegistryHolder(hOBJECT parent, const char* rootPath, tPID pid) noexcept {
  if (parent != nullptr) Create(parent, rootPath, pid);
}

tERROR cRegistryHolder::Create(hOBJECT parent, const char* rootPath, tPID pid) noexcept {
  if (parent == nullptr || rootPath == nullptr) return lastResult_ = kErrInvalidArgument;
  lastResult_ = parent->system->CreateObject(object_.Put(), quindle::kIidRegistry, pid, 0);
  if (lastResult_ < 0) {
    // A failed creation left no object to close, so the handle is let go and not closed.
    object_.Detach();
    return lastResult_;
  }
  IQuindleSystem* const system = object_.Get()->system;
  // The size counts the terminator: a path of 8 characters gives 9 bytes.
  const auto pathBytes = static_cast<tDWORD>(std::strlen(rootPath) + 1);
  lastResult_ = system->SetPropertyString(nullptr, quindle::kPropRegistryRootPath, rootPath, pathBytes, quindle::kCodePageNarrow);
  if (lastResult_ >= 0) {
    const tDWORD readOnly = 1;
    lastResult_ = system->SetProperty(nullptr, quindle::kPropRegistryReadOnly, &readOnly, sizeof readOnly);
  }
  if (lastResult_ >= 0 && pid == quindle::kPidWindowsRegistry) {
    lastResult_ = system->SetPropertyDword(quindle::kPropRegistryOption2, 0);
    if (lastResult_ >= 0) lastResult_ = system->SetPropertyDword(quindle::kPropRegistryOption3, 1);
  }
  if (lastResult_ >= 0) lastResult_ = system->CreateObjectDone();
  // A failure in one of the steps since CreateObject ends here, so a half-configured object is not
  // kept.
  if (lastResult_ < 0) object_.Close();
  return lastResult_;
}

tERROR cRegistryKeyHolder::Open(hOBJECT registry, tDWORD parentKey, const char* name, tDWORD create) noexcept {
  Close();
  if (registry == nullptr) return kErrInvalidArgument;
  const tERROR result = RegistryOf(registry).OpenKey(&key_, parentKey, name, create);
  // Close calls this registry to give the key back, so it must outlive the open key.
  if (result >= 0) registry_ = registry;
  return result;
}

tERROR cRegistryKeyHolder::Close() noexcept {
  if (registry_ == nullptr || key_ == 0 || key_ == kNoKey) return 0;
  const tERROR result = RegistryOf(registry_).CloseKey(key_);
  // Both fields are reset even when CloseKey fails, so the same key is not closed twice.
  registry_ = nullptr;
  key_ = kNoKey;
  return result;
}
