/*
 * Puts the plug-in's GUI controller class on offer to COM clients and withdraws it again.
 * AttachGuiAutomationModule gives the COM module the object map; RegisterGuiControllerServer then
 * settles the CLSID, enters an apartment, registers the class objects and writes the registry, and
 * RevokeGuiControllerServer takes the server down. A controller comes from the Create named in the
 * map, and its GetObject passes the name on to GuiControllerGetObject. The CLSID, the marker and
 * the apartment flag are plain globals without a lock, so registering and revoking must not
 * overlap.
 */
#include <plugin/gui_automation_server.h>

#include <plugin/gui_controller.h>
#include <plugin/gui_item_accessor.h>

#include <tgbgui/root_exception_trace.h>

#include <new>
#include <span>
#include <utility>
#include <vector>

namespace plugin {

namespace {

// The object map holds this variable's address, so a CLSID read from the registry by
// RegisterGuiControllerServer reaches the map entry without the table being rebuilt.
CLSID g_controllerClsid = kGuiControllerClsid;
// No destructor: the loader's static, which revokes the server, may go after this file's statics.
std::string_view g_registeredMarker;
// Whether RevokeGuiControllerServer owes a CoUninitialize. S_FALSE, the answer on a thread already
// in a matching apartment, counts as success and needs the same balance.
bool g_apartmentEntered = false;

// The registry script of the controller class. The class key carries the built-in CLSID whatever
// CLSID the class object is registered under. No "Implemented Categories": an object that drives
// the administration GUI is not marked safe for scripting.
constexpr char kClassKey[] = "CLSID\\{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}";
// The CLSID key is shared by all COM classes, hence NoRemove: deleting it with the controller
// would take the other classes' registrations along.
constexpr com::RegistrarKey kControllerScript[] = {
    {"ZORIZARERUV.Ndp10Controller.1", u"ZORIZARERUV", com::KeyRule::Plain},
    {"ZORIZARERUV.Ndp10Controller.1\\CLSID", u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}", com::KeyRule::Plain},
    {"ZORIZARERUV.Ndp10Controller", u"ZORIZARERUV", com::KeyRule::Plain},
    {"ZORIZARERUV.Ndp10Controller\\CLSID", u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}", com::KeyRule::Plain},
    {"ZORIZARERUV.Ndp10Controller\\CurVer", u"ZORIZARERUV.Ndp10Controller.1", com::KeyRule::Plain},
    {"CLSID", nullptr, com::KeyRule::NoRemove},
    {kClassKey, u"ZORIZARERUV", com::KeyRule::ForceRemove},
    {"CLSID\\{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}\\ProgID", u"ZORIZARERUV.Ndp10Controller.1", com::KeyRule::Plain},
    {"CLSID\\{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}\\VersionIndependentProgID", u"ZORIZARERUV.Ndp10Controller",
     com::KeyRule::Plain},
    {"CLSID\\{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}\\Programmable", nullptr, com::KeyRule::ForceRemove},
    // Names no executable: the class is reachable only while the plug-in runs.
    {"CLSID\\{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}\\LocalServer32", u"", com::KeyRule::Plain},
    {"CLSID\\{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}\\TypeLib", u"{5B2F66E6-DF29-46a4-B74E-A9544D497D22}",
     com::KeyRule::Plain},
};

HRESULT UpdateControllerRegistry(bool doRegister) { return com::ApplyRegistrarScript(kControllerScript, doRegister); }

void ControllerObjectMain(bool) {}

com::ObjectMapEntry g_objectMap[] = {
    {&g_controllerClsid, &UpdateControllerRegistry, &CNdpAdminGUIController::Create, &ControllerObjectMain, nullptr,
     0},
};

// The type library as its registration reads it. One static object: its references count nothing.
class NdpAdminGuiTypeLibrary final : public ITypeLib {
 public:
  // Hands out the static object without counting a reference, in line with the fixed AddRef and
  // Release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = IsEqualGUID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
    return *object != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Lends a pointer to the member instead of allocating a copy, which is why ReleaseTLibAttr has
  // nothing to free.
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attributes) override {
    if (attributes == nullptr) return E_POINTER;
    *attributes = &attributes_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                             BSTR* helpFile) override {
    if (index != -1) return E_NOTIMPL;  // the library describes itself only
    // False means only that an allocation failed. A null out pointer is an output the caller does
    // not want, and a null text yields a null string; both count as success.
    const auto give = [](BSTR* out, const char16_t* text) {
      if (out == nullptr) return true;
      *out = text != nullptr ? SysAllocString(text) : nullptr;
      return text == nullptr || *out != nullptr;
    };
    if (helpContext != nullptr) *helpContext = 0;
    if (!give(name, u"NdpAdminGuiAtlLib") || !give(docString, u"admingui 1.0 Type Library") ||
        !give(helpFile, nullptr)) {
      if (name != nullptr) SysFreeString(std::exchange(*name, nullptr));
      if (docString != nullptr) SysFreeString(std::exchange(*docString, nullptr));
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override {}

 private:
  TLIBATTR attributes_{kNdpAdminGuiLibid, 0x409, SYS_WIN64, 1, 0, 0};
};

NdpAdminGuiTypeLibrary g_typeLibrary;

// The exports' exception boundary.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  // COM callers cannot take a C++ exception, so each one ends here as an HRESULT; memory shortage
  // keeps its own code.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The default value of "HKLM\SOFTWARE\Classes\<ProgID>\CLSID" as text; false when there is none.
bool ReadRegisteredClsid(std::u16string& text) {
  HKEY key = nullptr;
  const std::string path = std::string("SOFTWARE\\Classes\\") + kGuiControllerProgId + "\\CLSID";
  // Reads the machine-wide branch directly; HKEY_CLASSES_ROOT would let a per-user entry win over
  // it.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first query has no buffer and yields only type and byte size. Registry strings may be
  // stored without a terminator, so the buffer gets one zero unit more: a 38-character CLSID
  // stored bare is 76 bytes and gets 39 units. If the value outgrows the buffer in between, the
  // second query fails and so does the function.
  bool read = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
  if (read) {
    std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
    read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
           ERROR_SUCCESS;
    if (read) text.assign(buffer.data());  // up to the first terminator; the buffer ends with one
  }
  RegCloseKey(key);
  return read;
}

}  // namespace

const com::DispatchMember CNdpAdminGUIController::kMembers[] = {
    {u"GetObject", kGetObjectDispid, DISPATCH_METHOD,
     [] {
       // Static storage is needed because the span built from this array outlives the lambda call.
       static constexpr com::DispatchArgument kArguments[] = {{u"strName", VT_BSTR, false, 0, nullptr}};
       return std::span<const com::DispatchArgument>(kArguments);
     }(),
     [](IDispatch* self, const VARIANT* arguments, VARIANT* result) -> HRESULT {
       IDispatch* page = nullptr;
       const HRESULT found = static_cast<CNdpAdminGUIController*>(self)->GetObject(arguments[0].bstrVal, &page);
       // The result is typed as an object only when there is one. No reference is added: the one
       // from GetObject passes to the VARIANT, and clearing that releases it.
       if (page != nullptr) {
         result->vt = VT_DISPATCH;
         result->pdispVal = page;
       }
       return found;
     }},
};

HRESULT CNdpAdminGUIController::Create(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The smart pointer holds the object during the query. On success the caller's own reference
  // keeps it alive; an unsupported interface lets it go with the pointer.
  const uvo::iface_ptr_t<CNdpAdminGUIController> controller(new (std::nothrow) CNdpAdminGUIController);
  if (controller == nullptr) return E_OUTOFMEMORY;
  return controller->QueryInterface(riid, object);
}

HRESULT CNdpAdminGUIController::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  // All three ids give the same pointer, which keeps the IUnknown identity that COM compares
  // objects by.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
      IsEqualGUID(riid, IID_INdpAdminGUIController)) {
    *object = static_cast<INdpAdminGUIController*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CNdpAdminGUIController::AddRef() { return InternalAddRef(); }

ULONG CNdpAdminGUIController::Release() {
  // The count is kept in a local because no member may be read after the delete.
  const ULONG left = InternalRelease();
  if (left == 0) delete this;
  return left;
}

HRESULT CNdpAdminGUIController::GetObject(BSTR strName, IDispatch** pPage) {
  // Cleared up front, since GuiControllerGetObject writes the page only on success. A null pPage
  // is left for it to answer with E_POINTER.
  if (pPage != nullptr) *pPage = nullptr;
  return GuiControllerGetObject(strName, pPage);
}

const CLSID& GuiControllerClsid() noexcept { return g_controllerClsid; }

std::string_view GuiControllerRegisteredMarker() noexcept { return g_registeredMarker; }

HRESULT RegisterGuiAutomationServer() noexcept {
  return Guarded([] { return com::TheComModule().RegisterServer(g_typeLibrary); });
}

HRESULT UnregisterGuiAutomationServer() noexcept {
  return Guarded([] { return com::TheComModule().UnregisterServer(g_typeLibrary); });
}

bool RegisterGuiControllerServer() {
  // The marker is either empty or the ProgID, so a repeated call succeeds here without registering
  // twice.
  if (!g_registeredMarker.empty()) return g_registeredMarker == kGuiControllerProgId;
  std::u16string text;
  // A missing value leaves the CLSID as it is. A failed parse may already have overwritten the
  // variable, so the built-in one is put back.
  if (ReadRegisteredClsid(text) && FAILED(CLSIDFromString(text.c_str(), &g_controllerClsid))) {
    g_controllerClsid = kGuiControllerClsid;
  }
  g_apartmentEntered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  com::Module& module = com::TheComModule();
  if (FAILED(module.RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE))) return false;
  // The class objects are already live at this point, so a registry failure has to withdraw them
  // before reporting false.
  if (FAILED(RegisterGuiAutomationServer())) {
    module.RevokeClassObjects();
    return false;
  }
  g_registeredMarker = kGuiControllerProgId;
  return true;
}

void RevokeGuiControllerServer() {
  if (g_registeredMarker.empty()) return;
  try {
    // Class objects must be revoked while COM is still initialised, so the apartment is left after
    // them. Apartments belong to threads: call this on the thread that registered.
    UnregisterGuiAutomationServer();
    com::TheComModule().RevokeClassObjects();
    if (g_apartmentEntered) {
      CoUninitialize();
      g_apartmentEntered = false;
    }
    CGUIRootRegistry::Clear();
    g_registeredMarker = {};
  } catch (...) {
    // Stopping reports nothing to its caller.
    ManageCurrentExceptionWithRootTrace("RevokeGuiControllerServer");
  }
}

void AttachGuiAutomationModule() {
  // The accessor creator goes in here too; until then GuiControllerGetObject answers E_NOTIMPL
  // even for a root it finds.
  com::TheComModule().Init(g_objectMap, kNdpAdminGuiLibid);
  SetGuiItemAccessorCreator(&CComGUIItem::Create);
}

void DetachGuiAutomationModule() { com::TheComModule().Term(); }

}  // namespace plugin
