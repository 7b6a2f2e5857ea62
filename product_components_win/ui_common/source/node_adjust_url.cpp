/*
 * Script node that normalizes a URL in place: it parses the text of its argument, composes it
 * again from the parts and writes it back to the same argument. The script result is just true.
 */
#include <ui_common/node_adjust_url.h>

#include <ui_common/node_entry_trace.h>

#include <tgbgui/quoted_text.h>

#include <component/uvo/net/url.h>
#include <component/uvo/rtl/error_handling/check.h>

#include <string>

namespace product::ui {
namespace {

constexpr const char* kSource = "product_components_win/ui_common/source/node_adjust_url";

}  // namespace

bool NodeAdjustUrl::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::NodeAdjustUrl::Exec");
  UVO_CHECK_AT(Argument(0) != nullptr, kSource, __LINE__);
  UVO_CHECK_AT(execute, kSource, __LINE__);
  UVO_CHECK_AT(context != nullptr && context->item != nullptr, kSource, __LINE__);

  const std::u16string entered = EvalArgWideText(Argument(0), context);
  // This view points into entered, which must therefore outlive it.
  std::u16string_view url = entered;
  const bool quoted = IsQuotedText(url);
  // Quotes would otherwise be parsed as part of the URL; they are put back after composing.
  if (quoted) url = UnquoteText(url);

  uvo::network::Url parts;
  uvo::network::ParseUrl(url, parts);
  const uvo::types::u16string_t composed = uvo::network::ComposeUrl(parts);
  std::u16string adjusted(composed.view());
  if (quoted) adjusted = u"\"" + adjusted + u"\"";

  std::string utf8;
  WideToUtf8(adjusted.c_str(), static_cast<std::int32_t>(adjusted.size()), utf8);
  cNodeValue assigned;
  assigned.SetString(utf8);
  // The argument node receives the new text through its own Exec, called with execute off.
  Argument(0)->Exec(assigned, context, false);
  result.SetBool(true);
  return true;
}

}  // namespace product::ui
