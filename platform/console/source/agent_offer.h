#pragma once
// The managed agent the console offers the plug-in: a sample agent behind the host's root access
// (quindle::IRootAccess in the plug-in's service registry) and the task manager object of the
// plug-in's root, so that the agent's services answer as a managed agent's would. Offered after
// InitPlugin, withdrawn before DeinitPlugin and before the library goes.

#include <agent/sample_agent.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/service_registry.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct QlHostCalls;

namespace console {

class AgentOffer {
 public:
  AgentOffer();
  ~AgentOffer();
  AgentOffer(const AgentOffer&) = delete;
  AgentOffer& operator=(const AgentOffer&) = delete;

  // Offers the agent to the plug-in whose runtime (qlcore.so) the folder holds; a line says
  // what was offered or what is missing. Nothing changes when it cannot be offered, nor is
  // anything written when the plug-in has not loaded that runtime.
  void Offer(const std::string& pluginFolder, std::ostream& out);
  // Takes the offer back; nothing when there is none.
  void Withdraw(std::ostream& out);
  bool Offered() const noexcept { return static_cast<bool>(registry_); }

  // What one offer made; an offer still referenced when withdrawn is kept until the host ends.
  struct Parts;

 private:
  class RootAccess;

  std::unique_ptr<Parts> parts_;
  std::vector<std::unique_ptr<Parts>> retired_;
  uvo::iface_ptr_t<uvo::IServiceRegistry> registry_;
  const QlHostCalls* runtime_ = nullptr;
};

}  // namespace console
