/*
 * Renders a parameter container as an indented text tree on a trace stream, one "+---name" line
 * per value. The entry point wraps the container in a root value and hands it to the node printer,
 * which writes plain values on the spot and passes containers and arrays on to WriteChildren. That
 * calls the node printer again for each child with a longer indent, so the indent string alone
 * carries the depth of the recursion.
 */
#include <plugin/params_dump.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace plugin {
namespace {

using uvo::trace::TraceStream;

// The float field's scientific bit, in the standard stream layout.
constexpr std::uint32_t kScientific = 0x1000;

// Formats with the stream's own width and precision, then sets the width to 0, so that the padding
// already applied by snprintf is not still pending when the finished text is inserted.
void WriteFloating(TraceStream& stream, double value) {
  char text[128];
  const char* const format = (stream.flags() & kScientific) != 0 ? "%*.*e" : "%*.*f";
  const int written = std::snprintf(text, sizeof text, format, stream.width(), stream.precision(), value);
  stream.width(0);
  // snprintf answers with the length the whole text would have had, which can exceed the buffer:
  // 1e200 in fixed form with precision 6 needs 208 characters, of which 127 are stored and
  // written. A negative answer writes nothing.
  if (written > 0) stream << std::string_view(text, static_cast<std::size_t>(written) < sizeof text ? written : sizeof text - 1);
}

// UTC as "%d-%m-%Y %H:%M:%S"; a value before 1970 or one the C library cannot convert as
// "<null> (" the number ")".
void WriteDateTime(TraceStream& stream, std::int32_t seconds) {
  const auto wide = static_cast<std::time_t>(static_cast<std::int64_t>(seconds));
  std::tm calendar{};
  char text[256];
  // Zero is a valid time and gives "01-01-1970 00:00:00", while -1 fails the first test and gives
  // "<null> (-1)".
  if (seconds >= 0 && gmtime_r(&wide, &calendar) != nullptr) {
    const std::size_t length = std::strftime(text, sizeof text, "%d-%m-%Y %H:%M:%S", &calendar);
    if (length != 0) {
      stream << std::string_view(text, length);
      return;
    }
  }
  stream << "<null> (" << seconds << ")";
}

// The value must be an array or a container holding a non-null Params: whatever is not PARAMS_T is
// cast to an array unchecked. ParamsDumpNode keeps this rule by returning early for the other
// types and for a null container.
void WriteChildren(const std::u16string& indent, const QNPAR::Value* value, TraceStream& stream) {
  if (value->GetType() == QNPAR::Value::PARAMS_T) {
    const QNPAR::Params* const params = static_cast<const QNPAR::ParamsValue*>(value)->GetValue();
    QNSTD::WstrArray names;
    params->GetNames(names);
    // The name array is freed by hand, so an exception from reading a value or from a nested dump
    // has to free it here before it travels on.
    try {
      for (std::size_t i = 0; i < names.count; ++i) {
        uvo::iface_ptr_t<QNPAR::Value> child;
        params->GetValue(names.items[i], child.put());
        ParamsDumpNode(indent.c_str(), names.items[i], child.get(), i + 1 == names.count, stream);
      }
    } catch (...) {
      QNSTD_FreeArrayWSTR(names);
      throw;
    }
    QNSTD_FreeArrayWSTR(names);
    return;
  }
  const auto* const array = static_cast<const QNPAR::ArrayValue*>(value);
  const std::size_t count = array->GetSize();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string digits = std::to_string(i);
    const std::u16string index(digits.begin(), digits.end());
    ParamsDumpNode(indent.c_str(), index.c_str(), array->GetAtNoAddRef(i), i + 1 == count, stream);
  }
}

}  // namespace

TraceStream& ParamsDumpToText(TraceStream& stream, QNPAR::Params* params) {
  uvo::iface_ptr_t<QNPAR::ParamsValue> root;
  QNPAR::CreateValue(params, root.put());
  ParamsDumpNode(u"", u"", root.get(), true, stream);
  return stream;
}

void ParamsDumpNode(const char16_t* indent, const char16_t* name, const QNPAR::Value* value, bool isLast,
                    TraceStream& stream) {
  const std::u16string ownIndent = indent != nullptr ? indent : u"";
  // Only a node with an empty indent, such as the root, starts with a line break; the children's
  // indent is at least four characters long.
  if (ownIndent.empty()) stream << "\n";
  stream << std::u16string_view(ownIndent) << "+---" << name;
  if (value == nullptr) {
    stream << " = <null>\n";
    return;
  }
  switch (value->GetType()) {
    case QNPAR::Value::STRING_T:
      stream << " = (STRING_T)\"" << static_cast<const QNPAR::StringValue*>(value)->GetValue() << "\"\n";
      return;
    case QNPAR::Value::BOOL_T:
      stream << " = (BOOL_T)" << (static_cast<const QNPAR::BoolValue*>(value)->GetValue() ? "true" : "false") << "\n";
      return;
    case QNPAR::Value::INT_T:
      stream << " = (INT_T)" << static_cast<const QNPAR::IntValue*>(value)->GetValue() << "\n";
      return;
    case QNPAR::Value::LONG_T:
      stream << " = (LONG_T)" << static_cast<const QNPAR::LongValue*>(value)->GetValue() << "\n";
      return;
    case QNPAR::Value::DATE_TIME_T:
      stream << " = (DATE_TIME_T)";
      WriteDateTime(stream, static_cast<const QNPAR::DateTimeValue*>(value)->GetValue());
      stream << "\n";
      return;
    case QNPAR::Value::DATE_T: {
      const char* const text = static_cast<const QNPAR::DateValue*>(value)->GetValue();
      // A null date string becomes an empty one, since constructing std::string from null is
      // undefined.
      const std::string narrow = text != nullptr ? text : "";
      stream << " = (DATE_T)" << std::u16string_view(std::u16string(narrow.begin(), narrow.end())) << "\n";
      return;
    }
    case QNPAR::Value::BINARY_T:
      stream << " = BINARY_T (size = " << static_cast<const QNPAR::BinaryValue*>(value)->GetSize() << "): ...\n";
      return;
    case QNPAR::Value::FLOAT_T:
      stream << " = (FLOAT_T)";
      WriteFloating(stream, static_cast<const QNPAR::FloatValue*>(value)->GetValue());
      stream << "\n";
      return;
    case QNPAR::Value::DOUBLE_T:
      stream << " = (DOUBLE_T)";
      WriteFloating(stream, static_cast<const QNPAR::DoubleValue*>(value)->GetValue());
      stream << "\n";
      return;
    case QNPAR::Value::PARAMS_T:
      if (static_cast<const QNPAR::ParamsValue*>(value)->GetValue() == nullptr) {
        stream << " (PARAMS_T) <null> \n";
        return;
      }
      stream << " (PARAMS_T)\n";
      break;
    case QNPAR::Value::ARRAY_T:
      stream << " (ARRAY_T)\n";
      break;
    default:
      stream << " unknown Params Value type\n";
      return;
  }
  // The last child leaves blanks below itself, while an earlier one leaves a bar that leads down
  // to its next sibling. Under a root, which is passed as last, the children are indented by "
  // "; the children of a first child with siblings after it get "    |   ".
  WriteChildren(ownIndent + (isLast ? u"    " : u"|   "), value, stream);
}

}  // namespace plugin
