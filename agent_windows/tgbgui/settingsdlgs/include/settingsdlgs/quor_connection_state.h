// What the policy pages need of the integration-server connection's sink, declared with the sink so
// that the sink does not include the pages.
#pragma once

#include <quindle/types.h>

namespace plugin {

// What the policy pages need of the integration-server connection's sink ("quorConnection"),
// which implements it.
class IQuorConnectionState {
 public:
  virtual ~IQuorConnectionState() = default;
  // Forgets that the connection settings were validated, under the sink's lock.
  virtual void ClearValidated() = 0;
  // Validates the connection settings; negative on failure.
  virtual tERROR ValidateSettings() = 0;
};

}  // namespace plugin
