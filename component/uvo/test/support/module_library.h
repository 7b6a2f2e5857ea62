#pragma once
// A module's shared object loaded as the host loads it and reached only through its two exports,
// so that the module keeps its own copies of everything it links.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/module_lock.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <initializer_list>
#include <ios>
#include <span>

namespace uvo::test {

class ModuleLibrary {
 public:
  ModuleLibrary() = default;
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;
  ~ModuleLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }

  // Fails fatally unless the file loads with both exports; `internalSymbol` (the module's class
  // table) must stay unexported.
  void Open(const char* file, const char* internalSymbol) {
    ASSERT_EQ(handle_, nullptr);
    handle_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    getFactory = reinterpret_cast<GetObjectFactoryFn>(dlsym(handle_, "uvoGetObjectFactory"));
    canUnload = reinterpret_cast<CanUnloadModuleFn>(dlsym(handle_, "uvoCanUnloadModule"));
    ASSERT_NE(getFactory, nullptr);
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(dlsym(handle_, internalSymbol), nullptr) << "only the entry pair is exported";
  }

  bool IsOpen() const { return handle_ != nullptr; }

  // Every id names no class of the module: eNotImplemented and a cleared out pointer.
  void ExpectNoClass(IServiceLocator* locator, std::initializer_list<clsid_t> classIds) const {
    for (clsid_t classId : classIds) {
      IObject* out = reinterpret_cast<IObject*>(&classId);
      EXPECT_EQ(getFactory(locator, classId, &out), eNotImplemented) << std::hex << classId;
      EXPECT_EQ(out, nullptr);
    }
  }

  // dlclose's answer.
  int Close() {
    void* handle = handle_;
    handle_ = nullptr;
    return dlclose(handle);
  }

  // Whether the file is still mapped in the process, as after a dlclose that could not unload it.
  static bool IsLoaded(const char* file) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  }

  GetObjectFactoryFn getFactory = nullptr;
  CanUnloadModuleFn canUnload = nullptr;

 private:
  void* handle_ = nullptr;
};

// Tests of a module linked into the test program: each starts and ends with none of the module's
// objects alive, and reaches a class's factory as the exported entry would.
template <std::span<const ModuleClassEntry> (*Classes)() noexcept>
class LinkedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(detail::ModuleLockCount(), 0) << "another object is alive"; }
  void TearDown() override { EXPECT_EQ(detail::ModuleLockCount(), 0); }

  static iface_ptr_t<IObjectFactory> Factory(clsid_t classId) {
    iface_ptr_t<IObject> created;
    EXPECT_EQ(DispatchModuleClass(Classes(), nullptr, classId, created.put()), sOk);
    return iface_ptr_t<IObjectFactory>(static_cast<IObjectFactory*>(created.get()));
  }
};

}  // namespace uvo::test
