/*
 * Decides whether a string given by a script is an acceptable URL, judging its scheme, host and
 * port. The node evaluates and unquotes its argument, splits the URL and tests the parts in turn,
 * stopping at the first that fails. The host tests combine regular expressions, each compiled once
 * on first use, with a host-name encoder service. An IP address is accepted only with ftp or ftps,
 * a domain name only with the other known schemes or with none.
 */
#include <tgbgui/url_validation.h>

#include <tgbgui/quoted_text.h>

#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/root_trace.h>
#include <tovrin/host_name_encoder.h>

#include <component/uvo/net/url.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tgbgui::url_expressions {

const CRegex& IPv4() {
  static const CRegex expression(
      uR"(^(([\d]|[1-9][\d]|1[\d]{2}|2[0-4][\d]|25[0-5])\.){3}([\d]|[1-9][\d]|1[\d]{2}|2[0-4][\d]|25[0-5])$)",
      CRegex::kCaseless);
  return expression;
}

// The alternatives differ in where the "::" stands. Only the last, which begins with it, takes a
// zone suffix, as in "::1%eth0".
const CRegex& IPv6() {
  static const CRegex expression(
      uR"(([[:xdigit:]]{0,4}:){7}[[:xdigit:]]{0,4}|::|([[:xdigit:]]{0,4}:){1,7}:|)"
      uR"([[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}::[[:xdigit:]]{0,4}|)"
      uR"([[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:(:[[:xdigit:]]{0,4}){1,2}|)"
      uR"([[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[0-9a-f]{0,4}:(:[[:xdigit:]]{0,4}){1,3}|)"
      uR"([[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:(:[[:xdigit:]]{0,4}){1,4}|)"
      uR"([[:xdigit:]]{0,4}:[[:xdigit:]]{0,4}:(:[[:xdigit:]]{0,4}){1,5}|)"
      uR"([[:xdigit:]]{0,4}:(:[[:xdigit:]]{0,4}){1,6}|)"
      uR"(:(:[[:xdigit:]]{0,4}){1,7}(%[a-z0-9]+)?)",
      CRegex::kCaseless);
  return expression;
}

// The lookahead limits the whole name to 4 to 253 characters. Each label before the last has up to
// 63 and neither begins nor ends with a hyphen; the last is 2 to 63 letters or asterisks. At least
// one dot is needed, so "a.co" matches and "localhost" does not.
const CRegex& HostName() {
  static const CRegex expression(uR"((?=^.{4,253}$)(^((?!-)[*a-zA-Z0-9_-]{0,62}[*a-zA-Z0-9]\.)+[*a-zA-Z]{2,63}$))");
  return expression;
}

const CRegex& AllDigits() {
  static const CRegex expression(uR"([\d]*)");
  return expression;
}

// Written with "{1,}": a blank inside the braces would be taken literally.
const CRegex& NumericLastLabel() {
  static const CRegex expression(uR"(^.*\.[\d]{1,}$)");
  return expression;
}

// Its nested repetition is what the match limit is for: a long host that fails at its end.
const CRegex& EncodedHost() {
  // An 8-bit pattern, unlike the others, because it is matched against the encoder's output. The
  // dot between labels is optional, so "localhost" matches here.
  static const CRegex expression(R"(\b((xn--)?[*a-z0-9]+(-[*a-z0-9]+)*(\.)?)+(xn--)?[*a-z0-9]+(-[*a-z0-9]+){0,})");
  return expression;
}

}  // namespace tgbgui::url_expressions

namespace {

namespace expressions = tgbgui::url_expressions;

constexpr std::uint32_t kFailureLevel = 300;
constexpr std::uint32_t kEntryLevel = 800;

// A signed 32-bit decimal number: an optional sign, digits only, no overflow.
std::optional<std::int32_t> ParseInt32(std::u16string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  // A lone sign ends up empty here and is refused like an empty text.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    // The limit is one above INT32_MAX so that "-2147483648" can still pass. Testing it after each
    // digit also keeps the 64-bit value from overflowing on long input.
    if (value > std::int64_t{0x80000000}) return std::nullopt;
  }
  if (negative) value = -value;
  // Only 2147483648 without a minus sign can still be too large here.
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool IsKnownScheme(std::u16string_view scheme) {
  // Exact names: "HTTP" is not "http".
  const std::array<std::u16string_view, 6> schemes = {u"http", u"https", u"ftp", u"ftps", u"ws", u"wss"};
  for (std::u16string_view known : schemes)
    if (scheme == known) return true;
  return false;
}

bool IsFtp(std::u16string_view scheme) noexcept { return scheme == u"ftp" || scheme == u"ftps"; }

}  // namespace

uvo::iface_ptr_t<tovrin::IHostNameEncoder> GetHostNameEncoder() {
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  locator.attach(GetPluginServiceLocator());
  uvo::iface_ptr_t<tovrin::IHostNameEncoder> encoder;
  uvo::GetInterface(encoder, locator.get());
  return encoder;
}

bool IsValidIPv4(std::u16string_view text) { return expressions::IPv4().FullMatch(text); }

bool IsValidIPv6(std::u16string_view text) { return expressions::IPv6().FullMatch(text); }

// Every step that may throw stays inside the try block: an exception leaving a noexcept function
// would end the program. A failure is reported and the name counts as invalid.
bool IsValidHostName(std::u16string_view text) noexcept {
  try {
    if (text.empty() || text.back() == u'.' || text.find_first_of(u"^|~,?") != std::u16string_view::npos)
      return false;
    uvo::types::string_t utf8;
    UVO_CHECK_RESULT(uvo::text::Utf16ToUtf8(text, utf8));
    const uvo::iface_ptr_t<tovrin::IHostNameEncoder> encoder = GetHostNameEncoder();
    const std::uint32_t mode = tovrin::kEncodeUrl;
    uvo::types::string_t encoded;
    UVO_CHECK_RESULT(encoder->EncodeHostName(utf8, uvo::types::string_t("*"), &mode, encoded));
    // The encoded name is parsed again to get its host part. Matching either form is enough, so a
    // name in another script, which HostName refuses, can still pass once encoded.
    uvo::network::UrlParts parts;
    uvo::network::ParseUrl(encoded.view(), parts);
    const bool acceptable =
        expressions::HostName().FullMatch(text) || expressions::EncodedHost().FullMatch(parts.host.view());
    return acceptable && !expressions::AllDigits().FullMatch(text) && !expressions::NumericLastLabel().FullMatch(text);
  } catch (...) {
    ManageCurrentGuiException("gui\t");
    return false;
  }
}

namespace product::ui {

bool NodeIsValidUrl::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  uvo::ITracer* const tracer = GetTracer();
  UVO_TRACE(tracer, kEntryLevel, "product::ui::NodeIsValidUrl::Exec");
  try {
    UVO_CHECK(Argument(0) != nullptr);
    UVO_CHECK(execute);
    // The answer is false from here on, so the early returns and an exception need not set it. It
    // turns true only as the last step, after the port.
    result.SetBool(false);
    const std::u16string url = EvalArgWideText(Argument(0), context);
    std::u16string_view view = url;
    if (IsQuotedText(view)) view = UnquoteText(view);

    uvo::network::WideUrlParts parts;
    uvo::network::ParseUrl(view, parts);
    const std::u16string_view scheme = parts.scheme.view();
    const std::u16string_view host = parts.host.view();
    // A missing scheme is let through and counts as non-ftp in the host tests.
    if (!scheme.empty() && !IsKnownScheme(scheme)) {
      UVO_TRACE(tracer, kFailureLevel, "Url validation failed, unknown scheme:" << scheme);
      return true;
    }
    if (host.empty()) {
      UVO_TRACE(tracer, kFailureLevel, "Url validation failed, host is empty");
      return true;
    }
    if (IsValidIPv4(host) || IsValidIPv6(host)) {
      if (!IsFtp(scheme)) {
        UVO_TRACE(tracer, kFailureLevel, "Url validation failed, ip address cannot be used as host with scheme:" << scheme);
        return true;
      }
    } else {
      if (!IsValidHostName(host)) {
        UVO_TRACE(tracer, kFailureLevel, "Url validation failed, domain name is invalid:" << host);
        return true;
      }
      if (IsFtp(scheme)) {
        UVO_TRACE(tracer, kFailureLevel, "Url validation failed, fqdn cannot be used as host with scheme:" << scheme);
        return true;
      }
    }
    if (const std::u16string_view port = parts.port.view(); !port.empty()) {
      // A URL without a port skips this. "80a" does not parse, while "0" and "65536" parse and are
      // stopped by the range.
      const std::optional<std::int32_t> number = ParseInt32(port);
      if (!number || *number < 1 || *number > 65535) {
        UVO_TRACE(tracer, kFailureLevel, "Url validation failed, port is invalid:" << port);
        return true;
      }
    }
    result.SetBool(true);
  } catch (...) {
    ManageCurrentGuiException("gui\t");
  }
  return true;
}

bool NodeIsValidUrl::Query() { return false; }

}  // namespace product::ui
