/*
 * Converts single values between the framework's variant and the library's typed values. Writing
 * picks the library type from the variant's kind; reading starts from the library type and
 * succeeds only if the variant already has a matching kind, so the caller must set that kind
 * beforehand. Both directions return false for a pair they don't support, leaving the output as it
 * was. Integers travel as unsigned bit patterns and date-times as 32-bit seconds from 1970, so
 * fractions of a second are lost.
 */
#include "value_conversion.h"

#include <component/uvo/serialization/storage.h>
#include <component/uvo/text/conversion.h>

#include <limits>
#include <type_traits>

namespace params_converter {

namespace {

namespace kind = uvo::types::value_kind;
using uvo::iface_ptr_t;
using uvo::types::variant_t;

// One tick is 100 nanoseconds.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
// The product, 116444736000000000, needs 64-bit arithmetic.
constexpr std::int64_t kEpochTicks = kEpochSeconds * kTicksPerSecond;
// Ticks relative to 1970 whose truncated seconds still fit 32 bits.
constexpr std::int64_t kLowestDelta =
    static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min()) * kTicksPerSecond - (kTicksPerSecond - 1);
// The extra kTicksPerSecond - 1 admits the last partial second: 2147483647.9999999 seconds still
// truncates to 2147483647. kLowestDelta mirrors this below zero, because division truncates
// towards zero.
constexpr std::int64_t kHighestDelta =
    static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) * kTicksPerSecond + (kTicksPerSecond - 1);

// A new empty library value of type T, set through `set`, handed to `result`.
template <class T, class Set>
bool Make(QNPAR::ValuesFactory& factory, void (QNPAR::ValuesFactory::*create)(T**), iface_ptr_t<QNPAR::Value>& result,
          Set&& set) {
  // The new value is held locally until it is set, so if creation or `set` throws it is released
  // and `result` stays unchanged. The detach and attach pair then hands over the one reference
  // without adding another.
  iface_ptr_t<T> value;
  (factory.*create)(value.put());
  set(*value);
  result.attach(value.detach());
  return true;
}

// T must be the unsigned type of the source's width, or a negative number would be sign-extended.
// A 32-bit pattern is kept whole: 4294967295 is stored as -1, and PutInt gives the same bits back
// on reading.
template <class T>
bool MakeInt(QNPAR::ValuesFactory& factory, iface_ptr_t<QNPAR::Value>& result, T bits) {
  // Narrow fields are zero-extended: a signed -1 of 8 bits is stored as 255.
  const auto word = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return Make(factory, &QNPAR::ValuesFactory::CreateIntValue, result,
              [word](QNPAR::IntValue& value) { value.SetValue(word); });
}

// Stores `bits` into the target's integer of the asked width, whatever its signedness.
template <class T>
bool PutInt(variant_t& value, T bits) {
  // A variant has one kind, so at most one of the two lookups below finds a target. False means
  // that the variant is not an integer of this width, and nothing has been written.
  static_assert(std::is_unsigned_v<T>);
  using Signed = std::make_signed_t<T>;
  if (T* target = value.Get<T>()) {
    *target = bits;
    return true;
  }
  if (Signed* target = value.Get<Signed>()) {
    *target = static_cast<Signed>(bits);
    return true;
  }
  return false;
}

// The cast is unchecked: call it only after GetType has confirmed the matching type.
template <class T>
const T& As(const QNPAR::Value& source) {
  return static_cast<const T&>(source);
}

}  // namespace

// Gives whole seconds from 1970, or no value if they don't fit 32 bits. The unset mark becomes -1,
// which is also the result for a real time one second before 1970. Truncation goes towards zero,
// so half a second before 1970 gives 0. Tick counts above the signed 64-bit range turn negative in
// the cast and fail the lower bound.
std::optional<std::int32_t> TicksToDateTimeSeconds(std::uint64_t ticks) noexcept {
  if (ticks == uvo::datetime::TimeStamp::kNotSet) return -1;
  const auto signedTicks = static_cast<std::int64_t>(ticks);
  // Compared before subtracting so that no tick count overflows the difference.
  if (signedTicks < kEpochTicks + kLowestDelta || signedTicks > kEpochTicks + kHighestDelta) return std::nullopt;
  return static_cast<std::int32_t>((signedTicks - kEpochTicks) / kTicksPerSecond);
}

// Widening before the addition keeps every 32-bit input in range. There is no special case for -1:
// it becomes 116444735990000000 ticks, one second before 1970.
std::uint64_t DateTimeSecondsToTicks(std::int32_t seconds) noexcept {
  return static_cast<std::uint64_t>((static_cast<std::int64_t>(seconds) + kEpochSeconds) * kTicksPerSecond);
}

bool ConvertToParamsValue(const variant_t& value, QNPAR::ValuesFactory& factory, iface_ptr_t<QNPAR::Value>& result) {
  using Factory = QNPAR::ValuesFactory;
  switch (value.GetKind()) {
    case kind::Bool:
      return Make(factory, &Factory::CreateBoolValue, result,
                  [&value](QNPAR::BoolValue& target) { target.SetValue(value.GetBool()); });
    // Signed kinds go through the unsigned getter as well, so that MakeInt receives the bare bits
    // of the field's own width.
    case kind::Int8:
    case kind::UInt8:
      return MakeInt(factory, result, value.GetUInt8());
    case kind::Int16:
    case kind::UInt16:
      return MakeInt(factory, result, value.GetUInt16());
    case kind::Int32:
    case kind::UInt32:
      return MakeInt(factory, result, value.GetUInt32());
    // An unsigned number above the signed range is stored as a negative one with the same bits,
    // which PutInt restores on reading.
    case kind::Int64:
    case kind::UInt64:
      return Make(factory, &Factory::CreateLongValue, result,
                  [&value](QNPAR::LongValue& target) { target.SetValue(value.GetInt64()); });
    case kind::Double:
      return Make(factory, &Factory::CreateDoubleValue, result,
                  [&value](QNPAR::DoubleValue& target) { target.SetValue(value.GetDouble()); });
    case kind::DateTime: {
      const std::optional<std::int32_t> seconds = TicksToDateTimeSeconds(value.GetDateTime()->Value());
      // A time outside the 32-bit range is refused rather than clamped, before any library value
      // is created.
      if (!seconds) return false;
      return Make(factory, &Factory::CreateDateTimeValue, result,
                  [&seconds](QNPAR::DateTimeValue& target) { target.SetValue(*seconds); });
    }
    case kind::String: {
      const uvo::types::string_t& text = *value.GetString();
      const uvo::types::u16string_t wide = uvo::text::MultiByteToWide(text.data(), text.size());
      return Make(factory, &Factory::CreateStringValue, result,
                  [&wide](QNPAR::StringValue& target) { target.SetValue(wide.c_str()); });
    }
    case kind::WideString:
      return Make(factory, &Factory::CreateStringValue, result,
                  [&value](QNPAR::StringValue& target) { target.SetValue(value.GetWideString()->c_str()); });
    case kind::ByteVector: {
      const uvo::types::byte_vector_t& bytes = *value.GetByteVector();
      return Make(factory, &Factory::CreateBinaryValue, result, [&bytes](QNPAR::BinaryValue& target) {
        // An empty vector leaves the new library value as created, with no SetValue call.
        if (!bytes.empty()) target.SetValue(bytes.data(), bytes.size());
      });
    }
    default:
      return false;
  }
}

bool ConvertFromParamsValue(const QNPAR::Value& source, variant_t& value) {
  switch (source.GetType()) {
    case QNPAR::Value::STRING_T: {
      const char16_t* text = As<QNPAR::StringValue>(source).GetValue();
      // A wide target takes the text directly; only other targets pay for the narrowing below.
      if (uvo::types::u16string_t* target = value.GetWideString()) {
        target->assign(text);
        return true;
      }
      // Narrowed before the kind is looked at, as the library's own callers expect.
      uvo::types::string_t narrow = uvo::text::WideToMultiByte(text);
      if (uvo::types::string_t* target = value.GetString()) {
        target->assign(narrow.data(), narrow.size());
        return true;
      }
      return false;
    }
    case QNPAR::Value::BOOL_T:
      if (bool* target = value.Get<bool>()) {
        *target = As<QNPAR::BoolValue>(source).GetValue();
        return true;
      }
      return false;
    case QNPAR::Value::INT_T: {
      // The three widths are tried in turn, and the variant's kind lets at most one succeed.
      // Narrower targets keep the low bits: a stored 255 read into a signed 8-bit field gives -1
      // again, and 300 read into an 8-bit field gives 44.
      const auto word = static_cast<std::uint32_t>(As<QNPAR::IntValue>(source).GetValue());
      // Only LONG_T fills a 64-bit field.
      return PutInt(value, word) || PutInt(value, static_cast<std::uint16_t>(word)) ||
             PutInt(value, static_cast<std::uint8_t>(word));
    }
    case QNPAR::Value::LONG_T:
      return PutInt(value, static_cast<std::uint64_t>(As<QNPAR::LongValue>(source).GetValue()));
    case QNPAR::Value::DATE_TIME_T:
      if (uvo::datetime::TimeStamp* target = value.Get<uvo::datetime::TimeStamp>()) {
        *target = uvo::datetime::TimeStamp(DateTimeSecondsToTicks(As<QNPAR::DateTimeValue>(source).GetValue()));
        return true;
      }
      return false;
    case QNPAR::Value::BINARY_T:
      if (uvo::types::byte_vector_t* target = value.GetByteVector()) {
        const auto& binary = As<QNPAR::BinaryValue>(source);
        const auto* data = static_cast<const std::uint8_t*>(binary.GetValue());
        // A null pointer means no bytes, so the target is emptied; otherwise it would keep its
        // earlier content.
        if (data == nullptr) {
          target->clear();
        } else {
          target->AssignRange(data, data + binary.GetSize());
        }
        return true;
      }
      return false;
    case QNPAR::Value::FLOAT_T:
    case QNPAR::Value::DOUBLE_T:
      if (double* target = value.Get<double>()) {
        *target = source.GetType() == QNPAR::Value::FLOAT_T ? As<QNPAR::FloatValue>(source).GetValue()
                                                             : As<QNPAR::DoubleValue>(source).GetValue();
        return true;
      }
      return false;
    // Containers and arrays end up here too, as they have no case above; a caller has to handle
    // them itself.
    default:
      return false;
  }
}

}  // namespace params_converter
