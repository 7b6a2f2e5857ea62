#include "agent_offer.h"

#include <agent/stand_in_object.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/tracer/tracer.h>

#include <quindle/exports.h>
#include <quindle/root.h>
#include <quindle/root_access.h>
#include <quindle/task_manager.h>
#include <quindle/host.h>

#include <dlfcn.h>


namespace console {

// The root the plug-in runs on, as the agent's root seen from the console.
class AgentOffer::RootAccess final : public agent::StandInObject<quindle::IRootAccess> {
 public:
  explicit RootAccess(IQuindleRoot* root) noexcept : root_(root) {}
  uvo::result_t GetRoot(IQuindleRoot** root) override {
    if (root == nullptr) return uvo::eInvalidArgument;
    *root = root_;
    return root_ != nullptr ? uvo::sOk : uvo::eNotFound;
  }

 private:
  IQuindleRoot* const root_;
};

// The agent's product events come from the plug-in folder's events dispatcher (module
// "pallimor.so", class 0x259670DD), made over the agent's locator as the agent makes it: it
// subscribes to the agent's connection and bases events and publishes the product events.
constexpr const char* kEventsModule = "pallimor.so";
constexpr uvo::clsid_t kEventsDispatcherClassId = 0x259670DD;
constexpr uvo::iid_t kProductEventsSubscriptionIid = 0xF97A7B45;
// The root access's key in the plug-in's service registry (ours).
constexpr uvo::clsid_t kRootAccessKey = 0xEF9425BB;

struct AgentOffer::Parts {
  explicit Parts(IQuindleRoot* root) : access(root) {}
  ~Parts() {
    EndEvents();
    if (eventsModule != nullptr) dlclose(eventsModule);
  }
  // The dispatcher goes first: it holds the agent's locator; the tracer and allocator are the
  // plug-in's, whose module goes with DeinitPlugin.
  void EndEvents() noexcept {
    dispatcher.reset();
    tracer.reset();
    allocator.reset();
  }
  bool Unreferenced() const noexcept {
    return agent.Unreferenced() && access.References() == 1;
  }

  agent::SampleAgent agent;
  RootAccess access;
  uvo::iface_ptr_t<uvo::ITracer> tracer;
  uvo::iface_ptr_t<uvo::IAllocator> allocator;
  void* eventsModule = nullptr;
  uvo::iface_ptr_t<uvo::IObject> dispatcher;
};

namespace {

// The host calls of the runtime the plug-in loaded from its folder; null when it is not loaded.
const QlHostCalls* LoadedRuntime(const std::string& pluginFolder) {
  void* const module = dlopen((pluginFolder + "/qlcore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return nullptr;
  const auto calls = reinterpret_cast<QlHostCallsFunction>(dlsym(module, "QuindleHostCalls"));
  // The plug-in keeps the runtime loaded until DeinitPlugin; the offer ends before that.
  dlclose(module);
  return calls != nullptr ? calls() : nullptr;
}

// The product events dispatcher over the agent, registered with it; a line when it cannot be made
// (the connection status view then fails to subscribe, as without an agent).
void OfferProductEvents(AgentOffer::Parts& parts, const std::string& pluginFolder, uvo::IServiceLocator& pluginLocator,
                        std::ostream& out) {
  // An out pointer's holder takes the answer when the call's full expression ends.
  const uvo::result_t traced = pluginLocator.GetInterface(uvo::ITracer::Iid, 0, parts.tracer.put_void());
  const uvo::result_t allocated = pluginLocator.GetInterface(uvo::IAllocator::Iid, 0, parts.allocator.put_void());
  if (UVO_FAILED(traced) || !parts.tracer || UVO_FAILED(allocated) || !parts.allocator) {
    out << "  agent without product events: the plug-in's locator has no tracer or allocator\n";
    return;
  }
  parts.agent.Add(uvo::ITracer::Iid, 0, *parts.tracer);
  parts.agent.Add(uvo::IAllocator::Iid, 0, *parts.allocator);
  parts.eventsModule = dlopen((pluginFolder + "/" + kEventsModule).c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto factoryOf = parts.eventsModule != nullptr
                             ? reinterpret_cast<uvo::GetObjectFactoryFn>(dlsym(parts.eventsModule, "uvoGetObjectFactory"))
                             : nullptr;
  uvo::iface_ptr_t<uvo::IObject> factoryObject;
  uvo::result_t made = factoryOf != nullptr ? factoryOf(&pluginLocator, kEventsDispatcherClassId, factoryObject.put())
                                            : uvo::eNotFound;
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  if (UVO_SUCCEEDED(made) && factoryObject) {
    made = factoryObject->QueryInterface(uvo::IObjectFactory::Iid, factory.put_void());
  }
  if (UVO_SUCCEEDED(made) && factory) {
    made = factory->CreateInstance(&parts.agent.TaskManagerInterface(), kProductEventsSubscriptionIid,
                                   parts.dispatcher.put_void());
  }
  if (UVO_FAILED(made) || !parts.dispatcher) {
    out << "  agent without product events: " << kEventsModule << " makes no events dispatcher\n";
    return;
  }
  parts.agent.Add(kProductEventsSubscriptionIid, 0, *parts.dispatcher);
}

}  // namespace

AgentOffer::AgentOffer() = default;

AgentOffer::~AgentOffer() {
  if (registry_) {
    registry_->Unregister(kRootAccessKey);
    registry_.reset();
  }
  if (runtime_ != nullptr) runtime_->SetTaskManagerInterface(nullptr);
}

void AgentOffer::Offer(const std::string& pluginFolder, std::ostream& out) {
  if (Offered()) return;
  const QlHostCalls* const runtime = LoadedRuntime(pluginFolder);
  // A plug-in that runs no runtime of its own (the tests' plug-in) has no use for an agent.
  if (runtime == nullptr) return;
  IQuindleRoot* const root = runtime->CurrentRoot();
  if (root == nullptr) {
    out << "  agent not offered: the plug-in's runtime (qlcore.so) holds no root\n";
    return;
  }
  auto* const pluginLocator = static_cast<uvo::IServiceLocator*>(root->System()->GetPropPtr(quindle::kPropServiceLocator));
  uvo::iface_ptr_t<uvo::IServiceRegistry> registry;
  const uvo::result_t found = pluginLocator != nullptr
                                  ? pluginLocator->GetInterface(uvo::IServiceRegistry::Iid, 0, registry.put_void())
                                  : uvo::eNoInterface;
  if (UVO_FAILED(found) || !registry) {
    out << "  agent not offered: the plug-in's locator has no service registry\n";
    return;
  }
  auto parts = std::make_unique<Parts>(root);
  OfferProductEvents(*parts, pluginFolder, *pluginLocator, out);
  const uvo::iid_t accessIid = quindle::IRootAccess::Iid;
  if (UVO_FAILED(registry->Register(kRootAccessKey, &accessIid, &accessIid + 1, &parts->access))) {
    out << "  agent not offered: the plug-in's service registry refused the root access\n";
    return;
  }
  runtime->SetTaskManagerInterface(&parts->agent.TaskManagerInterface());
  parts_ = std::move(parts);
  registry_ = std::move(registry);
  runtime_ = runtime;
  out << "  agent offered: root access 0xEF9425BB, task manager \"TaskManager\"\n";
}

void AgentOffer::Withdraw(std::ostream& out) {
  if (!Offered()) return;
  registry_->Unregister(kRootAccessKey);
  registry_.reset();
  runtime_->SetTaskManagerInterface(nullptr);
  runtime_ = nullptr;
  parts_->EndEvents();
  const bool unreferenced = parts_->Unreferenced();
  out << "  agent withdrawn after " << parts_->agent.Requests() << " requests"
      << (unreferenced ? "" : ", still referenced") << "\n";
  // What is still referenced stays until the host ends: the plug-in may yet release it.
  if (!unreferenced) retired_.push_back(std::move(parts_));
  parts_.reset();
}

}  // namespace console
