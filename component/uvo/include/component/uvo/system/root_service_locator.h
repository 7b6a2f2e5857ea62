#pragma once
// The root service locator: the first object of a process that uses the
// framework. It owns the basic services (allocator, tracer, metainfo,
// proxy/stub and root factory registries, thread manager), the table of
// services that components register, the services it creates at start-up,
// and the chain of further locators.
//
//   uvo::iface_ptr_t<uvo::IObjectFactory> factory;
//   uvo::CreateRootServiceLocatorFactory(startup, nullptr, factory.put());    // see RootLocatorStartup
//   uvo::iface_ptr_t<uvo::IServiceLocator> root;
//   factory->CreateInstance(nullptr, uvo::IServiceLocator::Iid, root.put_void());   // no parent
//   ...
//   uvo::query_interface_cast<uvo::IShutdown>(root.get())->Shutdown();            // before the last Release
//
// Start-up services. After its own services, the start-up creates the
// thread manager, the services of a table of rows (module, interface id,
// class id, name) and registers the timer's factory; the timer service
// itself is created on first demand. Which compiled-in module dispatch
// serves a row is given by RootLocatorStartup, so the modules plug in
// without changes here.

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object.h>

#include <cstdint>
#include <span>

namespace uvo {

inline constexpr clsid_t kRootServiceLocatorClassId = 0x27C14243;

// The compiled-in module that serves a start-up service.
enum class StartupModule : std::uint8_t { Serialization, System };

struct StartupServiceRow {
  StartupModule module;
  iid_t iid;
  clsid_t classId;
  const char* name;
};

// The services of the start-up, in creation order.
inline constexpr StartupServiceRow kRootStartupServices[] = {
    {StartupModule::Serialization, 0x239FC1DB, 0x7BBEDF0D, "UVO Binary Serializer"},
    {StartupModule::Serialization, 0x16FB48D6, 0x79131E29, "UVO Storage Serializer"},
    {StartupModule::Serialization, 0x570372FA, 0x624D978F, "UVO XML Storage Factory"},
    {StartupModule::Serialization, 0x47EAA67D, 0x6332D8FD, "UVO XML Storage Factory 2"},
    {StartupModule::Serialization, 0x65507D11, 0x6DF6C1D8, "UVO Registry Storage Factory"},
    {StartupModule::System, 0x0BAD44EB, 0x1B494082, "UVO ThreadPool1"},
    {StartupModule::System, 0x4ECB4CA0, 0xCFC85774, "UVO Sync objects Factory"},
    {StartupModule::System, 0x8B877874, 0x50346620, "UVO Allocators Factory"},
};

// The settings the start-up constructs the thread manager with.
inline constexpr std::uint32_t kRootThreadManagerMaximumThreads = 10000000;
inline constexpr std::uint32_t kRootThreadManagerIdleTimeout = 60000;
// The thread pool's minimum threads and idle time-out while the locator runs.
inline constexpr std::uint32_t kRootThreadPoolMinimumThreads = 1;
inline constexpr std::uint32_t kRootThreadPoolIdleTimeout = 60000;

// Where the start-up services come from; the program's is DefaultRootLocatorStartup() of the
// system module (system/system_module.h). A row whose module has no dispatch
// fails as an unknown class (eNotImplemented). Without a system module no
// thread manager is created, no timer factory is registered and the timer
// id is looked up like any other id. The rows must outlive every factory
// and locator made with them.
struct RootLocatorStartup {
  GetObjectFactoryFn serializationModule = nullptr;
  GetObjectFactoryFn systemModule = nullptr;
  std::span<const StartupServiceRow> services;
};

// A new factory of the root locator (class id kRootServiceLocatorClassId)
// over `startup`. `traceLocator` (may be null) serves only the trace of a
// failed construction.
result_t CreateRootServiceLocatorFactory(const RootLocatorStartup& startup, IServiceLocator* traceLocator,
                                         IObjectFactory** out) noexcept;

}  // namespace uvo
