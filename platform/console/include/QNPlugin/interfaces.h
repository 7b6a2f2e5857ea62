#pragma once
// The plug-in interfaces that QueryPluginInterface hands out by name. Each is a counted object
// that answers the query by name (slots 0 AddRef, 1 Release, 2 QueryInterface); its deleting
// destructor is its last slot. Untyped arguments are ones the plug-in does not use.

#include <QNPlugin/console.h>

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNPlugin {

// "QNPlugin::IDefaultsProvider": slots 3 to 6; no destructor of its own.
class IDefaultsProvider : public QNSTD::QNBaseQI {
 public:
  // 3: the set is borrowed.
  virtual void SetInterfaces(IQNInterfaceSet* set) = 0;
  // 4
  virtual void ApplyDefaultPolicySettings(std::int32_t kind) = 0;
  // 5: `taskType` may be null.
  virtual void ApplyDefaultTaskSettings(std::int32_t kind, const char16_t* taskType) = 0;
  // 6
  virtual void ApplyDefaultPackageSettings(const void*) = 0;

 protected:
  ~IDefaultsProvider() = default;
};

// "QNPlugin::IDefaultsProvider2": 7 SetMode, 8 the deleting destructor.
class IDefaultsProvider2 : public IDefaultsProvider {
 public:
  virtual void SetMode(std::int32_t mode) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IDefaultsProvider2() = default;
};

// "QNPlugin::IPropGrouping": 3 GetGrouping (a container with one reference for the caller), 4
// the deleting destructor.
class IPropGrouping : public QNSTD::QNBaseQI {
 public:
  virtual QNPAR::Params* GetGrouping(std::int32_t kind, const void*) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IPropGrouping() = default;
};

// "QNPlugin::INHTaskpadLinkGrouping": 3 GetGrouping (a container with one reference for the
// caller, or null), 4 the deleting destructor.
class INHTaskpadLinkGrouping : public QNSTD::QNBaseQI {
 public:
  virtual QNPAR::Params* GetGrouping(IQNInterfaceSet* set) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~INHTaskpadLinkGrouping() = default;
};

// "QNPlugin::ICompatibilityInfo": 3 IsCompatible, 4 the deleting destructor.
class ICompatibilityInfo : public QNSTD::QNBaseQI {
 public:
  virtual bool IsCompatible(std::int32_t kind, const char16_t* product, const char16_t* version, const void*) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~ICompatibilityInfo() = default;
};

// "QNPlugin::IContextMenuExtender": 3 SetContext (borrowed), 4 RunCommand, 5 the deleting
// destructor.
class IContextMenuExtender : public QNSTD::QNBaseQI {
 public:
  virtual void SetContext(IQNInterfaceSet* context) = 0;
  virtual void RunCommand(const void*, const char16_t* command) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IContextMenuExtender() = default;
};

// "QNPlugin::IFirstTimeProductSetup": 3 GetObjectsList (`*list` receives a container with one
// reference for the caller, for scope 0 only), 4 CreateObject (writes into the source's
// "TASK_PARAMS"), 5 Done, 6 the deleting destructor.
class IFirstTimeProductSetup : public QNSTD::QNBaseQI {
 public:
  virtual void GetObjectsList(std::int32_t scope, const void*, const void*, QNPAR::Params** list) = 0;
  virtual void CreateObject(const void*, std::int32_t id, IQNInterfaceSet* source) = 0;
  virtual void Done(const void*, const void*) = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IFirstTimeProductSetup() = default;
};

}  // namespace QNPlugin
