#pragma once
// Reads the XML answers of the integration server into response trees.

#include "internal_interfaces.h"
#include "response_tree.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <string_view>

namespace quor_service::parsers {

// Answers nested this deep or deeper are refused before the XML reader sees them.
inline constexpr int kMaxResponseDepth = 250;

// The nesting check on the answer's markup characters alone: a closing tag before any
// opening one or kMaxResponseDepth open levels fail it.
bool PassesNestingCheck(std::u16string_view text) noexcept;

// The same bound on the elements as the XML reader will see them in the UTF-8 text, with
// comments, CDATA sections, processing instructions and attribute values skipped: markup
// characters hidden there must not let the reader recurse without limit.
bool PassesElementDepthCheck(std::string_view utf8) noexcept;

class ResponseParser : public IQuorResponseParser {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorResponseParser>,
                                          uvo::InterfaceEntry<IQuorResponseParser::Iid, IQuorResponseParser>>;

  // Throws uvo::GetInterfaceException when the locator lacks the allocator or the tracer.
  explicit ResponseParser(uvo::IServiceLocator* locator);
  virtual ~ResponseParser();

  uvo::result_t ParseResponse(const uvo::types::u16string_t& text, ResponseTree& tree) noexcept override;

 private:
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
};

// A new parser on the general-purpose heap, counted among the module's live objects.
uvo::result_t CreateResponseParser(uvo::IServiceLocator* locator, uvo::iface_ptr_t<IQuorResponseParser>& parser) noexcept;

}  // namespace quor_service::parsers
