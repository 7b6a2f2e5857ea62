/*
 * Passes the GUI's questions on to the installed stub, or answers with an empty value when there
 * is none. The stub is one atomic pointer, held without ownership. Each forwarder loads it once
 * and keeps that copy, so a removal between the check and the call cannot make it null; the stub
 * must therefore outlive calls already begun.
 */
#include <gui_runtime/gui_stub_access.h>

#include <atomic>

namespace plugin {

namespace {

std::atomic<GuiStubAccess*> g_installedStub{nullptr};

// Pairs with the release store in InstallGuiStub: a thread that sees the pointer also sees
// everything written to the stub before it was installed.
GuiStubAccess* Stub() noexcept { return g_installedStub.load(std::memory_order_acquire); }

}  // namespace

void InstallGuiStub(GuiStubAccess* stub) noexcept { g_installedStub.store(stub, std::memory_order_release); }

bool HasGuiStub() noexcept { return Stub() != nullptr; }

hOBJECT GuiStubObject() noexcept {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->GuiObject() : nullptr;
}

hOBJECT GuiStubCryptoHelper() noexcept {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->CryptoHelper() : nullptr;
}

hOBJECT GuiStubLazyService(std::string_view name) noexcept {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->LazyService(name) : nullptr;
}

tERROR GuiStubLazyServiceResult(std::string_view name) noexcept {
  GuiStubAccess* const stub = Stub();
  // An error code, so that a missing stub does not pass for a successful load.
  return stub != nullptr ? stub->LazyServiceResult(name) : quindle::kErrNotFound;
}

std::u16string GuiStubExpandRootMacro(std::u16string_view macro) {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->ExpandRootMacro(macro) : std::u16string();
}

uvo::CriticalSection* GuiStubLock() noexcept {
  GuiStubAccess* const stub = Stub();
  // Handed out as a pointer because the stub's reference could not express none.
  return stub != nullptr ? &stub->Lock() : nullptr;
}

CRootItem* GuiStubGuiRoot() noexcept {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->GuiRoot() : nullptr;
}

uvo::iface_ptr_t<uvo::IObject> GuiStubProvider(GuiProvider which) noexcept {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->Provider(which) : nullptr;
}

tDWORD GuiStubCurrentValue() noexcept {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->CurrentValue() : 0;
}

bool GuiStubBrowseLocation(std::u16string& path, tDWORD& kind) {
  GuiStubAccess* const stub = Stub();
  // Without a stub, path and kind keep the caller's values.
  return stub != nullptr && stub->BrowseLocation(path, kind);
}

void GuiStubSetBrowseLocation(std::u16string_view path, tDWORD kind) {
  if (GuiStubAccess* const stub = Stub()) stub->SetBrowseLocation(path, kind);
}

uvo::iface_ptr_t<uvo::IObject> GuiStubExecutor() noexcept {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->Executor() : nullptr;
}

const cSerializable* GuiStubProductState() noexcept {
  GuiStubAccess* const stub = Stub();
  return stub != nullptr ? stub->ProductState() : nullptr;
}

}  // namespace plugin
