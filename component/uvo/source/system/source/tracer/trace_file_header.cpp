/*
 * Builds the text that opens and closes a trace file and sends it through the mapped writer. The
 * header takes one UTC moment, derives local time and zone offset from it, and adds the process id
 * and the caller's text. The footer has a fixed length, which is measured once so that the channel
 * can reserve room for it before each record. Building may throw; the two write functions turn
 * that into a result.
 */
#include "tracer/trace_file_header.h"

#include "tracer/mapped_file_writer.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/text/digits.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo::trace {
namespace {

constexpr char kTitle[] = "TGB TRACE FILE\t Tracer version: 30.593.0.650  UTC time: ";
constexpr char kLocalTime[] = "  Local time: ";
constexpr char kPid[] = "  PID: ";
constexpr char kFooter[] = "End of trace file, local time: ";
constexpr char kLineEnd[] = "\r\n";

// "YYYY-MM-DD hh:mm:ss" of a time value, without any zone conversion.
void AppendDateTime(types::string_t& text, const datetime::TimeStamp& time) {
  datetime::ExplodedTime fields{};
  time.Explode(fields);
  text::AppendDecimalPadded(text, static_cast<unsigned>(fields.year), 4);
  text.push_back('-');
  // Exploded months count from 0, so March arrives as 2 and is written as "03".
  text::AppendDecimalPadded(text, static_cast<unsigned>(fields.month + 1u), 2);
  text.push_back('-');
  text::AppendDecimalPadded(text, static_cast<unsigned>(fields.day), 2);
  text.push_back(' ');
  text::AppendDecimalPadded(text, static_cast<unsigned>(fields.hour), 2);
  text.push_back(':');
  text::AppendDecimalPadded(text, static_cast<unsigned>(fields.minute), 2);
  text.push_back(':');
  text::AppendDecimalPadded(text, static_cast<unsigned>(fields.second), 2);
}

struct LocalMoment {
  datetime::TimeStamp time;
  std::int64_t offset;  // local minus UTC, 100-ns units in whole seconds
};

LocalMoment ToLocal(const datetime::TimeStamp& utc) {
  SYSTEMTIME exploded{};
  bool daylight = false;
  datetime::UtcToLocal(utc, exploded, daylight);
  datetime::TimeStamp local;
  datetime::SystemTimeToFileTime(exploded, local);
  // Both times are cut to whole seconds before subtracting because the local one has passed
  // through SYSTEMTIME, which drops everything below a millisecond. For 12:00:00.1234567 UTC and
  // 14:00:00.123 local, this gives exactly 7200 seconds, not slightly less. The signed casts allow
  // for zones west of UTC.
  const auto seconds = static_cast<std::int64_t>(local.Value() / datetime::kTicksPerSecond) -
                       static_cast<std::int64_t>(utc.Value() / datetime::kTicksPerSecond);
  return {local, seconds * static_cast<std::int64_t>(datetime::kTicksPerSecond)};
}

void AppendOffset(types::string_t& text, std::int64_t offset) {
  if (offset == 0) {
    text.push_back('Z');
    return;
  }
  text.push_back(offset < 0 ? '-' : '+');
  // Negating as unsigned is defined for every value, even the smallest one. An offset of -12600
  // seconds gives 3 hours and 210 - 180 = 30 minutes, written "-03:30".
  const std::uint64_t magnitude = offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
  const std::uint64_t hours = magnitude / datetime::kTicksPerHour;
  const std::uint64_t minutes = magnitude / datetime::kTicksPerMinute - hours * 60;
  text::AppendDecimalPadded(text, static_cast<unsigned>(hours % 24), 2);
  text.push_back(':');
  text::AppendDecimalPadded(text, static_cast<unsigned>(minutes), 2);
}

}  // namespace

types::string_t BuildTraceFileHeader(const char* text, std::size_t length) {
  // Read once, so that both times in the header describe the same moment.
  const datetime::TimeStamp utc = datetime::TimeStamp::Now();
  const LocalMoment local = ToLocal(utc);
  types::string_t header;
  // The fixed parts come to about 150 characters at most, so the string need not grow while it is
  // built.
  header.reserve(static_cast<types::string_t::size_type>(160 + length));
  header.append(kTitle);
  AppendDateTime(header, utc);
  header.append(kLocalTime);
  AppendDateTime(header, local.time);
  AppendOffset(header, local.offset);
  header.append(kPid);
  const DWORD pid = GetCurrentProcessId();
  text::AppendDecimal(header, pid);
  header.append("(0x");
  text::AppendHex(header, pid, text::HexCase::Lower);
  header.push_back(')');
  header.append(kLineEnd);
  // Without caller text its line is left out; the empty line that ends the header is written
  // either way.
  if (text != nullptr && length != 0) {
    header.append(text, static_cast<types::string_t::size_type>(length));
    header.append(kLineEnd);
  }
  header.append(kLineEnd);
  return header;
}

types::string_t BuildTraceFileFooter() {
  const LocalMoment local = ToLocal(datetime::TimeStamp::Now());
  types::string_t footer;
  footer.append(kFooter);
  AppendDateTime(footer, local.time);
  footer.append(kLineEnd);
  return footer;
}

std::size_t TraceFileFooterLength() {
  // One measurement serves for all footers because every field is padded to a fixed width: 31
  // characters of text, 19 of date and time and 2 of line end make 52.
  static const std::size_t length = BuildTraceFileFooter().size();
  return length;
}

result_t WriteTraceFileHeader(MappedFileWriter& writer, const char* text, std::size_t length) noexcept {
  return Guarded([&] {
    const types::string_t header = BuildTraceFileHeader(text, length);
    return writer.Write(header.data(), header.size());
  });
}

result_t WriteTraceFileFooter(MappedFileWriter& writer) noexcept {
  return Guarded([&] {
    // The time is that of this call, so the footer belongs directly before the file is closed.
    const types::string_t footer = BuildTraceFileFooter();
    return writer.Write(footer.data(), footer.size());
  });
}

}  // namespace uvo::trace
