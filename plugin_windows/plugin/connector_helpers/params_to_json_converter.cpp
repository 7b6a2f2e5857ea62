/*
 * Turns a set of named parameters into UTF-16 JSON text and hands it out as a BSTR. The object
 * writer emits one member per name and the value writer chooses the form by type tag; they call
 * each other for nested sets and arrays, appending to one shared string. Strings, booleans, ints
 * and arrays use plain JSON, while types that JSON cannot tell apart are wrapped in an object with
 * "type" and "value". The outermost function builds the whole text before allocating the result,
 * and reports exceptions instead of letting them out.
 */
#include "params_to_json_converter.h"

#include <plugin/error_text.h>

#include <tgbgui/root_exception_trace.h>

#include <component/uvo/rtl/ref.h>
#include <component/uvo/text/base64.h>
#include <component/uvo/text/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace product::connector::helpers {

namespace {

using QNPAR::Value;
using uvo::Ref;

constexpr const char* kSourceUnit = "params_to_json_converter";

// Widens each char to one unit, so the text must be ASCII; a byte from 0x80 up could be
// sign-extended into a wrong unit.
void AppendAscii(std::u16string& out, std::string_view text) {
  out.append(text.begin(), text.end());
}

// The code units written as a backslash and a letter (or themselves).
constexpr std::pair<char16_t, char16_t> kShortEscapes[] = {
    {u'\b', u'b'}, {u'\t', u't'}, {u'\n', u'n'}, {u'\f', u'f'}, {u'\r', u'r'}, {u'"', u'"'}, {u'\\', u'\\'},
};

// Quotation marks, backslashes and control characters escaped; everything else as it is.
void AppendQuoted(std::u16string& out, std::u16string_view text) {
  out.push_back(u'"');
  // Works on single code units, so both halves of a surrogate pair pass through unchanged.
  for (const char16_t unit : text) {
    const auto* const shortEscape =
        std::find_if(std::begin(kShortEscapes), std::end(kShortEscapes), [&](const auto& e) { return e.first == unit; });
    // Checked before the control-character range, which also contains tab and newline; those would
    // otherwise get the long form.
    if (shortEscape != std::end(kShortEscapes)) {
      out.push_back(u'\\');
      out.push_back(shortEscape->second);
    } else if (unit < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
      AppendAscii(out, escape);
    } else {
      out.push_back(unit);
    }
  }
  out.push_back(u'"');
}

// Keeps the caller's number type, which matters for the shortest text: a float 0.1 is written as
// 0.1, whereas widened to double it would become 0.10000000149011612.
template <class Number>
void AppendNumber(std::u16string& out, Number value) {
  if constexpr (std::is_floating_point_v<Number>) {
    // JSON has no notation for NaN or infinity, for which to_chars would write words such as nan
    // and inf.
    if (!std::isfinite(value)) {
      out += u"null";
      return;
    }
  }
  char buffer[64];
  // Floating-point numbers in the shortest text that reads back to the same value.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) {
    out += u"null";
    return;
  }
  AppendAscii(out, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// The standard-time offset of the local zone, as a sign and four digits.
std::string StandardOffset() {
  // Sets the global timezone that the next line reads, so it has to run first.
  tzset();
  // The global counts seconds west of UTC, hence the minus. A value of -19800 gives 19800 east,
  // then 330 minutes, then +0530; 18000 gives -0500.
  const long east = -timezone;
  // The sign is split off first, so the division and remainder do not produce negative parts.
  const long minutes = (east < 0 ? -east : east) / 60;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%c%02ld%02ld", east < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return buffer;
}

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, then the local standard offset.
void AppendTime(std::u16string& out, std::int32_t seconds) {
  const std::time_t time = seconds;
  std::tm parts{};
  if (gmtime_r(&time, &parts) == nullptr) {
    out += u"null";
    return;
  }
  char buffer[80];
  // The digits stay in UTC and are not shifted by the offset, which is only added behind them.
  // Second 0 in a zone one hour east gives 1970-01-01T00:00:00Z+0100.
  std::snprintf(buffer, sizeof buffer, "\"%04d-%02d-%02dT%02d:%02d:%02dZ%s\"", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, StandardOffset().c_str());
  AppendAscii(out, buffer);
}

// The library's narrow texts are UTF-8; bytes that are not are taken one unit each.
void AppendNarrowQuoted(std::u16string& out, const char* text) {
  const std::string_view narrow(text != nullptr ? text : "");
  std::u16string wide;
  if (UVO_FAILED(uvo::text::Utf8ToUtf16(narrow.data(), static_cast<std::uint32_t>(narrow.size()), wide))) {
    // Drops whatever a failed conversion may have left. The cast through unsigned char keeps byte
    // 0xE9 as unit 0x00E9 instead of 0xFFE9.
    wide.clear();
    for (const char byte : narrow) wide.push_back(static_cast<unsigned char>(byte));
  }
  AppendQuoted(out, wide);
}

// Leaves the object open: the caller appends the value and then the closing brace. The type name
// is not escaped, so it must be a plain literal.
void OpenTyped(std::u16string& out, std::u16string_view type) {
  out += u"{\"type\":\"";
  out += type;
  out += u"\",\"value\":";
}

}  // namespace

std::u16string& WriteJsonParamsObject(std::u16string& out, const QNPAR::Params& params) {
  QNSTD::OwnedWstrArray names;
  params.GetNames(names);
  out.push_back(u'{');
  for (std::size_t i = 0; i < names.count; ++i) {
    if (i != 0) out.push_back(u',');
    // A new reference for each name, so a name that yields no value stays null and is written as
    // null instead of repeating the previous one.
    Ref<Value> value;
    params.GetValue(names.items[i], value.put());
    // A view must not be built from a null pointer, so a null name becomes an empty key.
    AppendQuoted(out, names.items[i] != nullptr ? std::u16string_view(names.items[i]) : std::u16string_view());
    out.push_back(u':');
    WriteJsonValue(out, value.get());
  }
  out.push_back(u'}');
  return out;
}

// Cases that opened a typed object leave the switch with break to reach the closing brace at the
// end, while plain forms return directly. A new wrapped type has to use break, or its object stays
// open.
std::u16string& WriteJsonValue(std::u16string& out, const Value* value) {
  if (value == nullptr) {
    out += u"null";
    return out;
  }
  switch (value->GetType()) {
    case Value::STRING_T: {
      const char16_t* const text = static_cast<const QNPAR::StringValue*>(value)->GetValue();
      // The view runs to the first null unit, and a null pointer is written as an empty string.
      AppendQuoted(out, text != nullptr ? std::u16string_view(text) : std::u16string_view());
      return out;
    }
    case Value::BOOL_T:
      out += static_cast<const QNPAR::BoolValue*>(value)->GetValue() ? u"true" : u"false";
      return out;
    case Value::INT_T:
      AppendNumber(out, static_cast<const QNPAR::IntValue*>(value)->GetValue());
      return out;
    case Value::LONG_T:
      // For example, a long 5 becomes {"type":"long","value":5}, while an int 5 is just 5.
      OpenTyped(out, u"long");
      AppendNumber(out, static_cast<const QNPAR::LongValue*>(value)->GetValue());
      break;
    case Value::DATE_TIME_T:
      OpenTyped(out, u"datetime");
      AppendTime(out, static_cast<const QNPAR::DateTimeValue*>(value)->GetValue());
      break;
    case Value::DATE_T:
      OpenTyped(out, u"date");
      AppendNarrowQuoted(out, static_cast<const QNPAR::DateValue*>(value)->GetValue());
      break;
    case Value::BINARY_T: {
      const auto* const binary = static_cast<const QNPAR::BinaryValue*>(value);
      const auto* const bytes = static_cast<const unsigned char*>(binary->GetValue());
      OpenTyped(out, u"binary");
      // The quotes are written even without bytes, giving an empty string. Base64 text contains
      // nothing that JSON has to escape, so it is appended directly.
      out.push_back(u'"');
      if (bytes != nullptr && binary->GetSize() != 0)
        AppendAscii(out, uvo::text::EncodeBase64(bytes, binary->GetSize()).view());
      out.push_back(u'"');
      break;
    }
    case Value::FLOAT_T:
      OpenTyped(out, u"float");
      AppendNumber(out, static_cast<const QNPAR::FloatValue*>(value)->GetValue());
      break;
    case Value::DOUBLE_T:
      OpenTyped(out, u"double");
      AppendNumber(out, static_cast<const QNPAR::DoubleValue*>(value)->GetValue());
      break;
    case Value::PARAMS_T: {
      const QNPAR::Params* const nested = static_cast<const QNPAR::ParamsValue*>(value)->GetValue();
      OpenTyped(out, u"params");
      if (nested != nullptr) {
        WriteJsonParamsObject(out, *nested);
      } else {
        out += u"null";
      }
      break;
    }
    case Value::ARRAY_T: {
      const auto* const list = static_cast<const QNPAR::ArrayValue*>(value);
      out.push_back(u'[');
      for (std::size_t i = 0; i < list->GetSize(); ++i) {
        if (i != 0) out.push_back(u',');
        // The element is borrowed from the list, so there is nothing to release here; a null
        // element is written as null.
        WriteJsonValue(out, list->GetAtNoAddRef(i));
      }
      out.push_back(u']');
      return out;
    }
    default:
      out += u"null";
      return out;
  }
  out.push_back(u'}');
  return out;
}

// Writes to out only on success, so the caller's variable is untouched when false is returned. The
// caller owns the BSTR and frees it with SysFreeString.
bool WriteParamsAsJsonString(const QNPAR::Params* params, BSTR* out) noexcept {
  if (params == nullptr || out == nullptr) return false;
  try {
    std::u16string text;
    WriteJsonParamsObject(text, *params);
    // A BSTR stores its length in bytes as 32 bits, so at two bytes per unit the limit is
    // 4294967295 / 2 = 2147483647 units. The check also keeps the cast below from cutting the
    // size.
    if (text.size() > std::numeric_limits<UINT>::max() / sizeof(char16_t)) return false;
    const BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (result == nullptr) return false;
    *out = result;
    return true;
  } catch (QNERR::Error* error) {
    // A null pointer can be thrown as well; it is replaced by a new unexpected error, so that the
    // report has an object to describe.
    if (error == nullptr) QNERR_CreateError(&error, "QNSTD", QNSTD::STDE_UNEXPECTED, kSourceUnit, __LINE__, nullptr);
    plugin::ReportLibraryError(error, u"", kSourceUnit, __LINE__);
  } catch (...) {
    // Takes everything else, such as a failed allocation while the text grows. An exception
    // leaving a noexcept function would end the process.
    ManageCurrentExceptionWithRootTrace("product::connector::helpers::WriteParamsAsJsonString");
  }
  return false;
}

bool WriteParamsAsJsonFile() noexcept {
  return false;
}

}  // namespace product::connector::helpers
