// The administration UI: how the shared UI components reach the product in the console, through
// the one product::ui::IUi object that g_AdminUi owns while the older framework is loaded.
#pragma once

#include <tgbgui/gui_globals.h>

#include <product/common/ser_obj.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <quindle/types.h>

#include <cstdint>
#include <memory>
#include <string>

class CRootItem;
class CProfileAdm;

namespace product::ui {

class IUi {
 public:
  virtual ~IUi() = default;

  virtual tDWORD GetUiKind() = 0;
  virtual std::string GetUserName() = 0;
  virtual bool HandleRequest(tDWORD code, std::uintptr_t first, std::uintptr_t second, std::uintptr_t third,
                             std::uintptr_t fourth) = 0;
  // The GUI stub's messaging object.
  virtual hOBJECT GetGuiObject() = 0;
  // The calling thread's GUI root.
  virtual CRootItem* GetGuiRoot() = 0;
  virtual hOBJECT GetTaskManager() = 0;
  virtual hOBJECT GetReportDbService() = 0;
  virtual hOBJECT GetProductServices() = 0;
  virtual hOBJECT GetAvService() = 0;
  virtual CProfileAdm* GetProductProfile() = 0;
  virtual cGuiVariables& GetGuiVariables(cGuiVariables& variables) = 0;
  virtual const cGuiVariables& SetGuiVariables(const cGuiVariables& variables) = 0;
  virtual cGuiGlobals& GetGuiGlobals(cGuiGlobals& globals) = 0;
  // The stub's settings object (class 0x220200) copied into the holder.
  virtual tERROR GetStubSettings(cSerObj<cSerializable>& holder) = 0;
  // For an object based on 0x22d100: every bit of the field mask that class adds set.
  virtual bool SetAllFieldMaskBits(cSerializable* object) = 0;
  // The background executor: the object the thread manager made for the stub.
  virtual void GetStubService(uvo::iface_ptr_t<uvo::IObject>& holder) = 0;
  // The GUI stub's current value, which profiles hand to the owner's store (0 without a stub).
  virtual tDWORD GetCurrentValue() = 0;
};

// The console's IUi: no state of its own, a façade over the GUI stub and the loader's objects.
class AdminUi final : public IUi {
 public:
  static constexpr tDWORD kStubSettingsSerId = 0x220200;
  static constexpr tDWORD kMaskedSettingsSerId = 0x22d100;

  tDWORD GetUiKind() override { return 1; }
  std::string GetUserName() override { return ".DEFAULT"; }
  bool HandleRequest(tDWORD, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) override { return true; }
  hOBJECT GetGuiObject() override;
  CRootItem* GetGuiRoot() override;
  hOBJECT GetTaskManager() override;
  hOBJECT GetReportDbService() override;
  hOBJECT GetProductServices() override;
  hOBJECT GetAvService() override;
  CProfileAdm* GetProductProfile() override;
  cGuiVariables& GetGuiVariables(cGuiVariables& variables) override;
  const cGuiVariables& SetGuiVariables(const cGuiVariables& variables) override;
  cGuiGlobals& GetGuiGlobals(cGuiGlobals& globals) override;
  tERROR GetStubSettings(cSerObj<cSerializable>& holder) override;
  bool SetAllFieldMaskBits(cSerializable* object) override;
  void GetStubService(uvo::iface_ptr_t<uvo::IObject>& holder) override;
  tDWORD GetCurrentValue() override;
};

}  // namespace product::ui

// Set by the load after the GUI stub, reset first by the unload; console threads read it without
// a lock.
extern std::unique_ptr<product::ui::IUi> g_AdminUi;

// The "Product" profile store of the loaded older framework; null while there is none.
extern CProfileAdm* g_ProductProfile;
