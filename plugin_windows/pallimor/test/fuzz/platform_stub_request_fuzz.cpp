// Requests as a connection hands them to the stubs of the module's PS map: byte 0 picks the row
// (bits 0-1) and whether the connection exchanges null flags (bit 2), bytes 1-2 the method id,
// the rest is the request. Whatever the bytes, the stub answers a code and leaves no reference
// or memory behind.
#include "platform_ps.h"

#include <pallimor/platform_interfaces.h>
#include <pallimor/product_events.h>

#include "support/stub_fuzz_services.h"

#include <cstdint>

namespace {

using namespace uvo;
using namespace uvo::remoting;
using uvo::test::Require;

// Behind every interface of the map; it keeps nothing it is given.
class Product final : public modify_installation::IModifyTaskFacade,
                      public product::IJyProductEvents,
                      public product::IJyProductEventsSubscription,
                      public product::ILocalizationProvider {
 public:
  std::int32_t AddRef() override { return ++refs; }
  std::int32_t Release() override { return --refs; }
  result_t QueryInterface(iid_t iid, void** out) override {
    switch (iid) {
      case 0:
      case IModifyTaskFacade::Iid: *out = static_cast<IModifyTaskFacade*>(this); break;
      case IJyProductEvents::Iid: *out = static_cast<IJyProductEvents*>(this); break;
      case IJyProductEventsSubscription::Iid: *out = static_cast<IJyProductEventsSubscription*>(this); break;
      case ILocalizationProvider::Iid: *out = static_cast<ILocalizationProvider*>(this); break;
      default: *out = nullptr; return eNoInterface;
    }
    AddRef();
    return sOk;
  }
  result_t QueryState(bool& state) override {
    state = !state;
    return sOk;
  }
  result_t Execute() override { return sOk; }
  result_t OnRnhSwitch(bool) override { return sOk; }
  result_t OnRnhConnectionRestoring() override { return sOk; }
  result_t OnRnhConnectionRestored() override { return sOk; }
  result_t OnProductEventReserved() override { return sOk; }
  result_t Subscribe(product::IJyProductEvents*) override { return sOk; }
  result_t Unsubscribe(product::IJyProductEvents*) override { return sOk; }
  result_t GetLocalizedString(const types::u16string_t& section, const types::u16string_t& key,
                              types::u16string_t& text) override {
    text = section;
    text += key;
    return sOk;
  }

  std::int32_t refs = 1;
};

struct Services : uvo::test::PSMapFuzzServices {
  Product product;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Services& s = uvo::test::SharedFuzzServices<Services>();
  const uvo::remoting::detail::PSMapRow& row = meta_info::proxy_factory_ProductPsFactoryRegistry.rows[data[0] & 3];
  const std::uint32_t methodId = data[1] | (std::uint32_t{data[2]} << 8);
  const std::uint32_t flags = (data[0] & 4) != 0 ? context_flags::NullPointers : 0;
  s.Serve(row, flags, static_cast<modify_installation::IModifyTaskFacade*>(&s.product), methodId, data + 3, size - 3);
  Require(s.product.refs == 1);
  return 0;
}
