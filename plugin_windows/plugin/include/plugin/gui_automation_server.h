// The GUI automation server: the controller class that an automation client creates, its class
// object registered with COM on the loader's message-loop thread, and the registry keys and type
// library registration that go with it.
#pragma once

#include <plugin/com_module.h>
#include <plugin/dispatch_table.h>

#include <pal/windows.h>

#include <string>
#include <string_view>

namespace plugin {

// The type library NdpAdminGuiAtlLib 1.0.
inline constexpr GUID kNdpAdminGuiLibid{0x5B2F66E6u, 0xDF29u, 0x46A4u, {0xB7, 0x4E, 0xA9, 0x54, 0x4D, 0x49, 0x7D, 0x22}};
// CNdpAdminGUIController's built-in CLSID.
inline constexpr CLSID kGuiControllerClsid{
    0x386FD6A6u, 0xB2ABu, 0x4624u, {0x84, 0xD2, 0x5B, 0xDA, 0x8F, 0xE8, 0x1E, 0x99}};
inline constexpr IID IID_INdpAdminGUIController{
    0xAF607AB6u, 0x628Bu, 0x4497u, {0x9C, 0x03, 0x77, 0xDC, 0xC9, 0xB9, 0xDE, 0x9D}};
inline constexpr char kGuiControllerProgId[] = "ZORIZARERUV.Ndp10Controller";
inline constexpr char kGuiControllerVersionedProgId[] = "ZORIZARERUV.Ndp10Controller.1";
inline constexpr DISPID kGetObjectDispid = 0x60020000;

struct INdpAdminGUIController : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetObject(BSTR strName, IDispatch** pPage) = 0;

 protected:
  ~INdpAdminGUIController() = default;
};

// The creatable class: GetObject finds a GUI root by name and hands out its accessor.
class CNdpAdminGUIController final : public com::ObjectRoot,
                                     public com::DispatchImpl<INdpAdminGUIController, CNdpAdminGUIController> {
 public:
  static const com::DispatchMember kMembers[];

  // A new controller with one reference, asked for riid.
  static HRESULT Create(REFIID riid, void** object);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetObject(BSTR strName, IDispatch** pPage) override;

 private:
  CNdpAdminGUIController() = default;
  ~CNdpAdminGUIController() = default;
};

// The CLSID in force for the controller's class object (the built-in one until the registry
// names another at start-up).
const CLSID& GuiControllerClsid() noexcept;
// "ZORIZARERUV.Ndp10Controller" while the server is registered, else empty.
std::string_view GuiControllerRegisteredMarker() noexcept;

// On the loader's message-loop thread, before its loop: the CLSID registered for the ProgID under
// "HKLM\SOFTWARE\Classes", a single-threaded apartment, the class object registered with COM, the
// server's keys and type library written. False when the class object or the keys could not be
// registered; a second call while registered answers true and does nothing.
bool RegisterGuiControllerServer();
// After the loop, on the same thread: the keys and the type library's registration removed, the
// class object revoked, the apartment left, the GUI root registry emptied. Nothing while not
// registered; failures are swallowed.
void RevokeGuiControllerServer();

// The library entry's duties for the COM module: at attach the LIBID and the object map (each
// entry's hook run with true); at detach each cached class factory released (hooks with false)
// and the module terminated.
void AttachGuiAutomationModule();
void DetachGuiAutomationModule();

// The work of DllRegisterServer and DllUnregisterServer: each class's keys, then the type library.
HRESULT RegisterGuiAutomationServer() noexcept;
HRESULT UnregisterGuiAutomationServer() noexcept;

}  // namespace plugin
