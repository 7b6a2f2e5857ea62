#pragma once
// A response parser that accepts every answer as a document without elements: the real parser
// refuses such texts, yet a reader must still cope with an empty list.

#include "fake_session.h"
#include "internal_interfaces.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>

namespace quor_service::test {

class EmptyAnswerParser : public IQuorResponseParser {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorResponseParser>,
                                          uvo::InterfaceEntry<IQuorResponseParser::Iid, IQuorResponseParser>>;
  virtual ~EmptyAnswerParser() = default;

  static uvo::result_t Create(uvo::IServiceLocator* locator, uvo::iface_ptr_t<IQuorResponseParser>& parser) {
    return uvo::CreateObjectInstance<EmptyAnswerParser, uvo::SimpleObjectFactory>(locator, parser);
  }

  uvo::result_t ParseResponse(const uvo::types::u16string_t&, parsers::ResponseTree&) noexcept override {
    return uvo::sOk;
  }
};

// A fake session over `bench`'s REST client whose parser reads every answer as no elements.
inline uvo::result_t CreateEmptyAnswerSession(ServiceBench& bench, uvo::iface_ptr_t<IQuorClientSession>& session) {
  uvo::iface_ptr_t<IQuorResponseParser> parser;
  const uvo::result_t created = EmptyAnswerParser::Create(&bench.services.locator, parser);
  if (UVO_FAILED(created)) return created;
  return FakeSession::Create(&bench.services.locator, bench.restClient.get(), parser.get(), session);
}

}  // namespace quor_service::test
