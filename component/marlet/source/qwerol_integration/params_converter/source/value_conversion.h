#pragma once
// Framework tagged values to the management server's library values and back. A storage node
// answers a false result with "cannot convert value" and 0x8000004A.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/variant.h>

#include <mostrel/qnpar.h>

#include <cstdint>
#include <optional>

namespace params_converter {

// A new library value in `result` for an inline value of kinds Bool to DateTime, the two
// strings and the byte vector. False, with `result` left alone, for every other kind (the
// by-reference ones among them) and for a date-time DATE_TIME_T cannot hold. Throws
// std::bad_cast for narrow text the locale does not decode, std::bad_alloc and library errors.
bool ConvertToParamsValue(const uvo::types::variant_t& value, QNPAR::ValuesFactory& factory,
                          uvo::iface_ptr_t<QNPAR::Value>& result);

// Writes `source` into `value` in the kind already set there (inline, or through the
// reference of a by-reference kind). False, with nothing changed, for a pairing the library
// type does not fill. Throws std::bad_cast when a STRING_T must be narrowed and cannot be.
bool ConvertFromParamsValue(const QNPAR::Value& source, uvo::types::variant_t& value);

// DATE_TIME_T seconds of a framework time (100-ns ticks since 1601), truncated toward zero;
// empty when they do not fit 32 bits. The framework's "not set" gives 0xFFFFFFFF (-1).
std::optional<std::int32_t> TicksToDateTimeSeconds(std::uint64_t ticks) noexcept;
// Ticks of DATE_TIME_T seconds; every 32-bit value has some.
std::uint64_t DateTimeSecondsToTicks(std::int32_t seconds) noexcept;

}  // namespace params_converter
