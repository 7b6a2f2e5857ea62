#pragma once
// The agent's remote-services provider as the console's connection status view reads it: the
// protection server's address and state, the provider's settings (where the integration server's
// address is) and the integration-server discoverer's status. Each is a framework object whose
// own operations follow the three object slots.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>

namespace product {

// The provider task's settings record; defined with the GUI's settings
// (tgbgui/settings/remote_services_provider_settings.h).
struct RemoteServicesProviderSettings;

// Asked with the parameter 0; its QueryInterface also gives IRemoteServicesProviderSettings.
struct IRemoteServicesProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xD9644DC5;
  virtual uvo::result_t Reserved3() = 0;  // 3: not used by the console
  // 4: the address of the current protection server.
  virtual uvo::result_t GetRnhAddress(uvo::types::u16string_t& address) = 0;
  // 5: 0 while the connection is being restored, 1 when not, negative on failure.
  virtual uvo::result_t IsRnhConnectionRestoring() = 0;
  // 6: 0 when the current protection server is local, another non-negative value when not.
  virtual uvo::result_t IsRnhLocal() = 0;

 protected:
  ~IRemoteServicesProvider() = default;
};

struct IRemoteServicesProviderSettings : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xC0D3F51A;
  virtual uvo::result_t Reserved3() = 0;  // 3: not used by the console
  // 4: fills the record.
  virtual uvo::result_t GetSettings(RemoteServicesProviderSettings* settings) = 0;

 protected:
  ~IRemoteServicesProviderSettings() = default;
};

// Asked with the parameter 0.
struct IQuorDiscovererStatusProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xA08046C6;
  static constexpr std::uint32_t kConnected = 1;
  // 3
  virtual uvo::result_t GetStatus(std::uint32_t* status) = 0;

 protected:
  ~IQuorDiscovererStatusProvider() = default;
};

}  // namespace product
