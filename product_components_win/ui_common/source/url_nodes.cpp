/*
 * Normalises, checks and shortens web addresses for GUI expressions. Argument text arrives as
 * UTF-16; normalising and checking turn it into UTF-8 for the host name encoder, while extracting
 * the domain parses the wide text directly. The normalising and extracting operators write their
 * text back into the argument it came from, and the checking one only sets its result. Failures
 * inside the operators are thrown, caught at the end of each Exec and handed to the GUI exception
 * handler, so Exec itself returns true.
 */
#include <ui_common/url_nodes.h>

#include <tgbgui/regex_helper.h>
#include <tgbgui/url_validation.h>

#include <gui_runtime/loader_tracer.h>
#include <tovrin/host_name_encoder.h>

#include <component/uvo/net/url.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <new>
#include <typeinfo>

namespace product::ui {
namespace {

using tgbgui::CRegex;

constexpr std::uint32_t kNoteLevel = 800;

const CRegex& IPv4SubnetExpression() {
  static const CRegex expression(
      uR"(^([01]?\d\d?|2[0-4]\d|25[0-5])(?:\.[01]?\d\d?|\.2[0-4]\d|\.25[0-5]){3}(?:/[0-2]\d|/3[0-2])?$)",
      CRegex::kCaseless);
  return expression;
}

// Labels start with a letter, and "*." is accepted only at the very start: "*.example.com"
// matches, "a.*.com" does not. A single label is enough.
const CRegex& DomainMaskA() {
  static const CRegex expression(
      uR"(^(^(\*\.)|(([a-zA-Z]|[a-zA-Z][a-zA-Z0-9-]*[a-zA-Z0-9])\.))*([A-Za-z]|[A-Za-z][A-Za-z0-9-]*[A-Za-z0-9])$)");
  return expression;
}

// Needs lookahead and lookbehind.
const CRegex& DomainMaskB() {
  // Wider than the first pattern in that labels may start with a digit, so "3d.example" passes
  // only here. It also limits labels to 63 characters and the whole to 253, and allows one dot at
  // the end.
  static const CRegex expression(
      uR"((?=^.{1,253}$)(^(((?!-)[a-zA-Z0-9-]{1,63}(?<!-))|((?!-)[a-zA-Z0-9-]{1,63}(?<!-)\.|^\*\.)+[a-zA-Z]{2,63})\.?$))");
  return expression;
}

// Stores the text into what the argument is bound to.
void AssignText(cNode* argument, cNodeContext* context, const std::u16string& text) {
  cNodeValue value(text.c_str());
  argument->Exec(value, context, false);
}

}  // namespace

// Strips blanks, tabs and quotes from both ends, then encodes the rest as a host name mask or as
// an address. There is no error return: a failed encoding leaves through the check, so callers
// need a try block around the call.
std::string NormalizeUrlText(std::string_view text, std::uint32_t mode, bool mask) {
  const uvo::iface_ptr_t<tovrin::IHostNameEncoder> encoder = GetHostNameEncoder();
  constexpr std::string_view kTrimmed = " \t\"'";
  const std::size_t last = text.find_last_not_of(kTrimmed);
  text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  // On empty text the search yields npos; the minimum keeps remove_prefix within the text.
  text.remove_prefix(std::min(text.find_first_not_of(kTrimmed), text.size()));

  const uvo::types::string_t trimmed(text);
  uvo::types::string_t normalised;
  const uvo::result_t answer = mask ? encoder->EncodeHostName(trimmed, uvo::types::string_t(""), &mode, normalised)
                                    : encoder->EncodeUrl(trimmed, &mode, normalised);
  UVO_CHECK_RESULT(answer);
  return std::string(normalised.view());
}

bool IsValidIPv4Subnet(std::u16string_view text) noexcept { return IPv4SubnetExpression().FullMatch(text); }

bool IsValidDomainMask(std::u16string_view text) noexcept {
  return DomainMaskA().FullMatch(text) || DomainMaskB().FullMatch(text);
}

bool cNodeNormalizeUrl::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeNormalizeUrl::Exec");
  // The result is 1 on all paths, whether or not the text was changed.
  result.SetUInt32(1);
  if (Argument(0) == nullptr || Argument(1) == nullptr || !execute) return true;
  try {
    const std::u16string entered = EvalArgWideText(Argument(1), context);
    std::string utf8;
    UVO_CHECK_RESULT(uvo::text::Utf16ToUtf8(entered, utf8));
    const std::string normalised =
        NormalizeUrlText(utf8, m_bMask ? tovrin::kEncodeUrlMask : tovrin::kEncodeUrl, m_bMask);
    std::u16string converted;
    UVO_CHECK_RESULT(uvo::text::Utf8ToUtf16(normalised.data(), static_cast<std::uint32_t>(normalised.size()), converted));
    // The comparison is with the text as entered, so removed outer blanks already count as a
    // change. For unchanged text the condition in argument 0 is not even evaluated.
    if (converted == entered) return true;
    cNodeValue condition;
    EvalArg(Argument(0), context, condition);
    if (condition.ToBool()) AssignText(Argument(1), context, converted);
  } catch (...) {
    ManageCurrentGuiException("gui\t");
  }
  return true;
}

// Works even when execute is false. A missing argument, empty text or text that cannot be
// normalised ends in the catch block and gives false.
bool cNodeIsValidUrlMask::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeIsValidUrlMask::Exec");
  result.Clear();
  try {
    UVO_CHECK(Argument(0) != nullptr);
    const std::u16string entered = EvalArgWideText(Argument(0), context);
    UVO_CHECK(!entered.empty());
    std::string utf8;
    UVO_CHECK_RESULT(uvo::text::Utf16ToUtf8(entered, utf8));
    const std::string normalised = NormalizeUrlText(utf8, tovrin::kEncodeUrl, false);
    uvo::network::UrlParts parts;
    uvo::network::ParseUrl(normalised, parts);
    // Provisional: the last branch below sets it back to false when no form matches, and so does
    // the catch block.
    result.SetBool(true);

    std::u16string host;
    const std::string_view hostPart = parts.host.view();
    if (const uvo::result_t converted =
            uvo::text::Utf8ToUtf16(hostPart.data(), static_cast<std::uint32_t>(hostPart.size()), host);
        UVO_FAILED(converted)) {
      // A failed conversion is turned into an exception, with lack of memory kept distinct, so
      // that it takes the same way out as the other failures.
      if (converted == uvo::eOutOfMemory) throw std::bad_alloc();
      throw std::bad_cast();
    }
    uvo::ITracer* const tracer = GetTracer();
    // The domain test looks at the host of the normalised address, whereas both IPv4 tests look at
    // the text as it was entered.
    if (IsValidDomainMask(host)) {
      UVO_TRACE(tracer, kNoteLevel, " Valid domain detected");
    } else if (IsValidIPv4(entered)) {
      UVO_TRACE(tracer, kNoteLevel, " Valid ipv4 detected");
    } else if (IsValidIPv4Subnet(entered)) {
      UVO_TRACE(tracer, kNoteLevel, " Valid ipv4 subnet detected");
    } else {
      result.SetBool(false);
    }
  } catch (...) {
    ManageCurrentGuiException("gui\t");
    result.SetBool(false);
  }
  return true;
}

bool cNodeExtractDomainFromUrl::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeExtractDomainFromUrl::Exec");
  if (!execute) return true;
  try {
    UVO_CHECK(Argument(0) != nullptr);
    const std::u16string url = EvalArgWideText(Argument(0), context);
    UVO_CHECK(!url.empty());
    // A plain IPv4 address is caught here as well, since the prefix length is optional. The
    // argument and the result both stay as they were.
    if (IsValidIPv4Subnet(url)) {
      UVO_TRACE(GetTracer(), kNoteLevel, "Don't need to extact domain, ip subnet entered");
      return true;
    }
    uvo::network::WideUrlParts parts;
    uvo::network::ParseUrl(std::u16string_view(url), parts);
    UVO_CHECK(!parts.host.empty());
    // Replaces the whole address in the argument by its host. The result becomes true only after
    // that, and an address without a host has already failed the check above.
    AssignText(Argument(0), context, std::u16string(parts.host.view()));
    result.SetBool(true);
  } catch (...) {
    ManageCurrentGuiException("gui\t");
    result.SetBool(false);
  }
  return true;
}

}  // namespace product::ui
