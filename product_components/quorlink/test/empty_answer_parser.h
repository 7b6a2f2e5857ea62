#pragma once
// A response parser that accepts every answer as a document without elements: the real parser
// refuses such texts, yet a reader must still cope with an empty list.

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

}  // namespace quor_service::test
