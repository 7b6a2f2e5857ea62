// The lists the local settings dialogs show from the agent: the hosts it banned and its automatic
// SSL and traffic-decoding exclusions (the last two are feature_lists.h's classes).
#pragma once

#include <ui_common/list_view.h>

#include <tgbgui/ql_uvo_remote.h>

#include <agent/settings_services.h>
#include <product/common/gui_records.h>
#include <product/common/vector.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/iface_ptr.h>

#include <cstdint>
#include <string>

namespace product::ui {

using ::BannedHostData;

// The agent's service of that interface (asked with the parameter 0), or the framework's
// get-interface exception.
template <class Service>
uvo::iface_ptr_t<Service> AgentServiceOf() {
  const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
  uvo::iface_ptr_t<Service> service;
  const uvo::result_t got = locator->GetInterface(Service::Iid, 0, service.put_void());
  if (UVO_FAILED(got) || !service) {
    throw uvo::GetInterfaceException(Service::Iid, UVO_FAILED(got) ? got : uvo::eNoInterface);
  }
  return service;
}

// The address text of an IPv6 address given as its eight 16-bit groups, first group first: the
// first run of two or more zero groups is "::", embedded IPv4 forms end in dotted octets.
std::string FormatBannedHostIPv6(const std::uint16_t (&groups)[8]);
// The address text of a banned host's record; empty for an unknown family.
std::string FormatBannedHostAddress(const agent::BannedHostRecord& record);

// The agent's banned hosts, read-only, asked anew on every refresh.
class BannedHostsList : public CListViewSink {
 public:
  // Throws the framework's result-code exception when the agent has no banned-hosts service.
  BannedHostsList();
  ~BannedHostsList() override;

  void OnInitProps(CItemProps* props) override;  // 7
  bool GetInfo(tWord record) override;           // 48
  void* GetItem(tDWORD index) override;          // 49

  const cVector<BannedHostData>& Rows() const noexcept { return m_Rows; }

 private:
  uvo::iface_ptr_t<agent::IBannedHosts> m_pBannedHosts;
  cVector<BannedHostData> m_Rows;
};

// The sink factory's creator of the banned hosts list: none (traced) when the service is missing.
CItemSink* CreateBannedHostsListSink(CItemBase* item, void* context);

}  // namespace product::ui
