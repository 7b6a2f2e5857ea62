/*
 * Obtains a service locator from the remote process's task manager. The path runs from the
 * plug-in's own locator to root access, to the remote root, to a table of remote functions, and
 * through that table to the task manager object, which is finally asked for the locator. Each step
 * needs the one before it, and a failure at any of them leaves as an exception, so a returned
 * locator is not null.
 */
#include <tgbgui/ql_uvo_remote.h>

#include <tgbgui/thread_task.h>

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>
#include <quindle/exports.h>
#include <quindle/remote.h>
#include <quindle/root.h>
#include <quindle/root_access.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <cstring>
#include <memory>

namespace {

constexpr const char* kSource = "ql_uvo_remote";
constexpr std::uint32_t kTaskManagerLocatorParameter = 0xB73AC558;

// The text lives on the remote root's heap for the lookup.
class RootText {
 public:
  // The root is held by reference and must outlive this object, because the destructor frees the
  // block through it. If allocation fails, Get returns null and the caller has to test for that.
  RootText(IQuindleRoot& root, const char* text) : root_(root) {
    const auto bytes = static_cast<tDWORD>(std::strlen(text) + 1);
    void* block = nullptr;
    if (root_.Alloc(&block, bytes) >= 0 && block != nullptr) {
      text_ = static_cast<char*>(block);
      std::memcpy(text_, text, bytes);
    }
  }
  ~RootText() {
    if (text_ != nullptr) root_.Free(text_);
  }
  // A copy would free the same block twice.
  RootText(const RootText&) = delete;
  RootText& operator=(const RootText&) = delete;

  const char* Get() const noexcept { return text_; }

 private:
  IQuindleRoot& root_;
  char* text_ = nullptr;
};

// A typed entry of the remote table (its entries are stored without their types).
template <class Function>
Function TableEntry(const CQLRemoteQuindle& remote, tDWORD index) noexcept {
  // The caller must name the function type that belongs to the index, as nothing here can check
  // it. An absent entry comes back as null.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(remote.Table(index)));
}

}  // namespace

uvo::iface_ptr_t<uvo::IServiceLocator> GetRemoteServiceLocator() {
  IQuindleRoot* const root = g_QuindleRoot;
  // Without a local root there is no locator, and the expression below turns that into
  // eNoInterface.
  auto* const pluginLocator =
      root != nullptr ? static_cast<uvo::IServiceLocator*>(root->System()->GetPropPtr(quindle::kPropServiceLocator))
                      : nullptr;
  uvo::iface_ptr_t<quindle::IRootAccess> access;
  const uvo::result_t accessed = pluginLocator != nullptr
                                     ? pluginLocator->GetInterface(quindle::IRootAccess::Iid, 0, access.put_void())
                                     : uvo::eNoInterface;
  if (UVO_FAILED(accessed) || !access) {
    // A call that reports success but delivers no pointer is raised as eNoInterface, so the
    // exception does not carry a success code.
    throw uvo::GetInterfaceException(quindle::IRootAccess::Iid, UVO_FAILED(accessed) ? accessed : uvo::eNoInterface);
  }

  IQuindleRoot* remoteRoot = nullptr;
  const uvo::result_t rooted = access->GetRoot(&remoteRoot);
  if (UVO_FAILED(rooted)) throw uvo::CheckResultFailedException(kSource, 93, rooted);

  CQLRemoteQuindle remote(remoteRoot);
  if (remote.Result() < 0) throw uvo::ResultCodeException(kSource, 78, QlErrorToUvoResult(remote.Result()));

  uvo::iface_ptr_t<uvo::IServiceLocator> taskManager;
  {
    hOBJECT found = nullptr;
    const auto find = TableEntry<quindle::RemoteFindObject>(remote, quindle::kRemoteFindObject);
    std::unique_ptr<RootText> name;
    if (remoteRoot != nullptr) name = std::make_unique<RootText>(*remoteRoot, quindle::kRemoteTaskManagerName);
    // The order of these tests matters: name is set only when remoteRoot is not null, so
    // name->Get() must come after that check, and find is called only with a usable name.
    if (remoteRoot == nullptr || find == nullptr || name->Get() == nullptr ||
        find(0xFFFFFFFFu, name->Get(), &found) < 0 || found == nullptr) {
      throw uvo::ResultCodeException(kSource, 82, uvo::eUnspecified);
    }
    const auto frameworkInterface =
        TableEntry<quindle::RemoteObjectInterface>(remote, quindle::kRemoteObjectInterface);
    const auto release = TableEntry<quindle::RemoteReleaseObject>(remote, quindle::kRemoteReleaseObject);
    void* object = nullptr;
    const tERROR got = frameworkInterface != nullptr ? frameworkInterface(found, &object) : quindle::kErrNoTable;
    // The untyped pointer is first read as IObject and then cast down to the locator interface.
    taskManager.attach(static_cast<uvo::IServiceLocator*>(static_cast<uvo::IObject*>(object)));
    // The name is no longer needed after the lookup, so its remote memory is given back here.
    name.reset();
    // The found object is released before the outcome is tested, so the failing path releases it
    // too.
    if (release != nullptr) release(found);
    if (got < 0 || !taskManager) {
      // If the call succeeded but gave a null interface, kErrNoTable stands in as the error.
      throw uvo::ResultCodeException(kSource, 56, QlErrorToUvoResult(got < 0 ? got : quindle::kErrNoTable));
    }
  }

  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  const uvo::result_t located =
      taskManager->GetInterface(uvo::IServiceLocator::Iid, kTaskManagerLocatorParameter, locator.put_void());
  if (UVO_FAILED(located) || !locator) {
    throw uvo::GetInterfaceException(uvo::IServiceLocator::Iid, UVO_FAILED(located) ? located : uvo::eNoInterface);
  }
  return locator;
}
