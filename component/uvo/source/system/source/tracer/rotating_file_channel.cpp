/*
 * Writes trace records to a series of log files and decides, record by record, when the next file
 * begins. Start lists the files already in the folder and may reopen the newest; after that Write
 * drives everything under one lock, calling Rotate when size, calendar period or a missing file
 * demands it. The list is kept newest first, and while the writer is open its first entry is the
 * file being written. Rotate closes that file before it names, opens and lists the next, then
 * hands surplus files back to Write, which deletes them once the lock is released.
 */
#include "tracer/rotating_file_channel.h"

#include "tracer/file_channel_classes.h"
#include "tracer/trace_file_header.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <component/uvo/system/security/windows/security_context.h>
#include <component/uvo/text/digits.h>

#include <pal/windows.h>

#include <algorithm>
#include <utility>

namespace uvo::trace {

namespace rotating {

namespace {

constexpr std::u16string_view kExtension = u".log";
// Local time "YYYY-MM-DDTHHMMSS".
constexpr std::size_t kTimeStampLength = 17;

bool IsDigit(char16_t c) noexcept {
  return c >= u'0' && c <= u'9';
}

// A file's name split into the part before its counter and the counter, if it has one.
struct NameKey {
  std::u16string_view stem;
  std::optional<std::uint64_t> counter;
};

// The views point into `path`, so a key must not outlive it. "C:\logs\app_0003.log" gives the stem
// "C:\logs\app" and counter 3, while "C:\logs\app_old.log" keeps "app_old" in its stem and has no
// counter.
NameKey KeyOf(std::u16string_view path) noexcept {
  std::u16string_view stem = path;
  if (stem.ends_with(kExtension)) stem.remove_suffix(kExtension.size());
  const std::size_t underscore = stem.rfind(u'_');
  if (underscore != std::u16string_view::npos) {
    const std::optional<std::uint64_t> counter = ReadCounter(stem.substr(underscore));
    if (counter) return {stem.substr(0, underscore), counter};
  }
  return {stem, std::nullopt};
}

}  // namespace

std::optional<std::uint64_t> ReadCounter(std::u16string_view text) noexcept {
  // A lone underscore has no digits and is refused here. "_0007" reads as 7, so leading zeros do
  // not matter.
  if (text.size() < 2 || text.front() != u'_') return std::nullopt;
  std::uint64_t value = 0;
  for (const char16_t c : text.substr(1)) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    // Checked per digit, so an over-long counter never wraps.
    if (value > kMaxCounter) return std::nullopt;
  }
  return value;
}

bool IsChannelFileName(std::u16string_view name, std::u16string_view prefix, bool counterNames) noexcept {
  // The length test comes first because the subtraction below would wrap on a name shorter than
  // prefix and extension together.
  if (name.size() < prefix.size() + kExtension.size() || !name.starts_with(prefix) || !name.ends_with(kExtension))
    return false;
  const std::u16string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - kExtension.size());
  // With the prefix "app", counter mode takes "app.log" and "app_0001.log" but not "app2.log",
  // whose middle part lacks the underscore.
  if (counterNames) return middle.empty() || ReadCounter(middle).has_value();
  // Only the length and the first character of the time stamp are checked. Past those 17
  // characters there may be nothing or a counter, as in "app2024-03-05T142530_0001.log".
  if (middle.size() < kTimeStampLength || !IsDigit(middle.front())) return false;
  return middle.size() == kTimeStampLength || ReadCounter(middle.substr(kTimeStampLength)).has_value();
}

void SortNewestFirst(FileList& files) {
  std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) {
    const NameKey left = KeyOf(a.path.view());
    const NameKey right = KeyOf(b.path.view());
    // Time stamps have fixed width and run from year to second, so comparing them as text also
    // orders them by time.
    if (left.stem != right.stem) return left.stem > right.stem;
    if (left.counter != right.counter) return left.counter > right.counter;  // no counter is the oldest
    // Reached when two names carry the same counter in different spelling, such as "_1" and
    // "_0001"; the larger file then goes first.
    return a.size > b.size;
  });
}

}  // namespace rotating

using rotating::FileEntry;
using rotating::FileList;

namespace {

// "folder\name" without doubling a separator the folder ends with.
types::u16string_t JoinPath(const types::u16string_t& folder, std::u16string_view name) {
  types::u16string_t path(folder);
  filesystem::AppendPathComponent(path, types::u16string_t(name));
  return path;
}

SYSTEMTIME LocalTimeOf(const datetime::TimeStamp& utc) {
  SYSTEMTIME local{};
  bool daylight = false;
  datetime::UtcToLocal(utc, local, daylight);
  return local;
}

// Monday-based week number of a local calendar date: 1601-01-01 was a Monday.
std::uint64_t WeekOf(const SYSTEMTIME& local) {
  // The time of day is cleared so that only the date counts. Day 6 (1601-01-07, a Sunday) divides
  // to week 0 and day 7 to week 1, and since the days run on without a break, a week across New
  // Year keeps one number.
  SYSTEMTIME midnight = local;
  midnight.wHour = midnight.wMinute = midnight.wSecond = midnight.wMilliseconds = 0;
  datetime::TimeStamp day;
  datetime::SystemTimeToFileTime(midnight, day);
  return day.Value() / datetime::kTicksPerDay / 7;
}

// Runs `work` as the process itself, also when the thread impersonates a client.
template <class Work>
result_t AsProcess(Work&& work) {
  // The context is constructed before the thread reverts and stays alive until `work` has
  // returned.
  security::SecurityContext context;
  RevertToSelf();
  return work();
}

}  // namespace

RotatingFileChannel::RotatingFileChannel(const RotatingFileChannelSettings& settings) : settings_(settings) {
  level_.Set(LevelAny);
  // Zero means no limit. Turning it into the largest value lets the comparisons in Write and
  // Rotate do without a special case; maximumTotalSize keeps its zero and is tested for it in
  // Rotate.
  if (settings_.options.maximumFileSize == 0) settings_.options.maximumFileSize = ~std::uint64_t{0};
  if (settings_.options.maximumFileCount == 0) settings_.options.maximumFileCount = ~std::uint32_t{0};
}

void RotatingFileChannel::Start() noexcept {
  static_cast<void>(Guarded([&] {
    CriticalSectionLock hold(lock_);
    types::u16string_t absolute;
    if (UVO_SUCCEEDED(filesystem::MakeAbsolutePath(settings_.options.folder, absolute)))
      static_cast<void>(filesystem::CreateDirectories(absolute));
    static_cast<void>(CollectFiles());
    // Without a file to continue, the writer stays closed and the first Write rotates to a new
    // one. The collected list is still needed then, for the next counter and for the limits.
    if (!settings_.options.continueNewestFile || files_.empty()) return sOk;
    // The period counts from the continued file's last write, so that a file of an earlier day
    // (month, week, hour) is not written on.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Must be read before OpenFile, which writes a header and so changes the last write time. With
    // daily rotation, a file last written yesterday is thus replaced at the first record of today.
    // If the time cannot be read, the period starts now.
    const datetime::TimeStamp lastWrite = GetFileAttributesExW(files_[0].path.c_str(), GetFileExInfoStandard, &data)
                                              ? datetime::TimeStamp(data.ftLastWriteTime)
                                              : datetime::TimeStamp::Now();
    const result_t opened = OpenFile(files_[0].path, writer_);
    if (UVO_SUCCEEDED(opened)) SetLastRotation(lastWrite);
    return opened;
  }));
}

void RotatingFileChannel::FinalRelease() noexcept {
  CriticalSectionLock hold(lock_);
  // Writes the footer, so a file ended by releasing the channel closes like one ended by rotation.
  CloseCurrentFile();
}

result_t RotatingFileChannel::CollectFiles() {
  files_.clear();
  const types::u16string_t& folder = settings_.options.folder;
  const std::u16string_view prefix = settings_.options.prefix.view();
  const types::u16string_t pattern = JoinPath(folder, u"*");
  WIN32_FIND_DATAW found{};
  const HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return ResultFromLastWin32Error();
  result_t result = sOk;
  // A `continue` in this loop jumps to the FindNextFileW condition, so skipped entries still move
  // the search on.
  do {
    // Folders and links are never the channel's files: neither continued, renamed nor deleted.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::u16string_view name(found.cFileName);
    if (!rotating::IsChannelFileName(name, prefix, CounterNames())) continue;
    FileEntry entry{JoinPath(folder, name), 0};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The size is asked of the file itself because a directory listing can lag behind a file that
    // is still being written. On failure the scan ends with an error, but the entries found so far
    // are kept and sorted.
    if (!GetFileAttributesExW(entry.path.c_str(), GetFileExInfoStandard, &data)) {
      result = ResultFromLastWin32Error();
      break;
    }
    entry.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    files_.push_back(std::move(entry));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  rotating::SortNewestFirst(files_);
  // In counter mode the live file is "prefix.log", which the order puts behind its older copies.
  if (CounterNames() && !files_.empty() && !rotating::KeyOf(files_.back().path.view()).counter) {
    // Moves the last entry to the front: app_0002, app_0001, app becomes app, app_0002, app_0001.
    // Rotate relies on this order when it looks for the live file at index 0.
    std::rotate(files_.begin(), files_.end() - 1, files_.end());
  }
  return result;
}

void RotatingFileChannel::SetLastRotation(const datetime::TimeStamp& time) {
  // The two fields describe the same moment and must change together: PeriodHasPassed takes
  // validity from one and the calendar fields from the other.
  lastRotationLocal_ = LocalTimeOf(time);
  lastRotation_ = time;
}

// Compares calendar fields, not elapsed time: after a rotation at 23:59, a record at 00:01 has
// entered a new day and a new hour. A period outside the known range means no rotation by time, as
// does a missing last rotation.
bool RotatingFileChannel::PeriodHasPassed(const datetime::TimeStamp& time) const {
  const std::uint32_t period = settings_.options.period;
  if (period < kRotateMonthly || period > kRotateHourly || !lastRotation_.IsValid()) return false;
  const SYSTEMTIME now = LocalTimeOf(time);
  const SYSTEMTIME& last = lastRotationLocal_;
  // Weeks are compared by number because they can cross the end of a month or year.
  if (period == kRotateWeekly) return WeekOf(now) != WeekOf(last);
  const bool monthly = now.wMonth != last.wMonth || now.wYear != last.wYear;
  if (period == kRotateMonthly) return monthly;
  // Each finer period includes the coarser ones, so the same hour on another day still counts as a
  // new hour.
  const bool daily = monthly || now.wDay != last.wDay;
  if (period == kRotateDaily) return daily;
  return daily || now.wHour != last.wHour;
}

result_t RotatingFileChannel::Write(const tracer::TraceRecord* record) noexcept {
  if (record == nullptr) return eInvalidArgument;
  // Filtered records leave before the lock is taken and can neither open nor rotate a file.
  if (level_.Drops(*record)) return sFalse;
  const std::string_view prefix = RecordPrefix(*record);
  const std::string_view message = RecordMessage(*record);
  const datetime::TimeStamp time(record->time);
  // The 2 is for the line end written after the message.
  const std::uint64_t needed = std::uint64_t{prefix.size()} + message.size() + 2;

  FileList doomed;
  result_t result = sOk;
  {
    CriticalSectionLock hold(lock_);
    result = Guarded([&] {
      lock_.AssertHeld();
      bool rotate = false;
      if (writer_.IsOpen()) {
        files_[0].size = writer_.DataEnd();
        // Room for the footer is counted in, so that closing the file does not push it past the
        // limit. With a limit of 1000, 900 bytes written and a 52-byte footer, a 40-byte line fits
        // (992) and a 70-byte line rotates (1022). A line larger than the whole limit is still
        // handed to the fresh file, as no second check follows.
        rotate = files_[0].size + needed + TraceFileFooterLength() > settings_.options.maximumFileSize ||
                 PeriodHasPassed(time);
      } else {
        // One attempt per second after a failure; a clock set back ends the wait.
        rotate = !lastFailure_.IsValid() || time < lastFailure_ ||
                 time.Value() - lastFailure_.Value() > datetime::kTicksPerSecond;
      }
      if (rotate) {
        // Has its own guard so that an exception in Rotate also arrives as a failed result and
        // starts the wait; the outer guard alone would skip setting lastFailure_.
        const result_t rotated = Guarded([&] {
          lock_.AssertHeld();
          return Rotate(time, doomed);
        });
        if (UVO_FAILED(rotated)) {
          lastFailure_ = time;
          return rotated;
        }
        SetLastRotation(time);
      } else if (!writer_.IsOpen()) {
        return eNotReady;
      }
      static constexpr char kLineEnd[] = "\r\n";
      const ByteSpan ranges[] = {{prefix.data(), prefix.size()}, {message.data(), message.size()}, {kLineEnd, 2}};
      return writer_.WriteRanges(ranges);
    });
  }
  // Runs outside the lock so that slow deletions do not hold up other threads' records.
  DeleteFiles(doomed);
  return result;
}

result_t RotatingFileChannel::Rotate(const datetime::TimeStamp& time, FileList& doomed) {
  // Comes first because it writes the footer, records the final size used by the limits below, and
  // releases the file before it may be renamed.
  CloseCurrentFile();

  types::u16string_t absolute;
  result_t result = filesystem::MakeAbsolutePath(settings_.options.folder, absolute);
  if (UVO_SUCCEEDED(result)) result = filesystem::CreateDirectories(absolute);
  if (UVO_FAILED(result)) return result;

  types::u16string_t base = JoinPath(settings_.options.folder, settings_.options.prefix.view());
  // The pieces add up to the 17 characters that IsChannelFileName expects. Changing this format
  // without kTimeStampLength would make the channel overlook its own files.
  if (!CounterNames()) {
    const SYSTEMTIME local = LocalTimeOf(time);
    text::AppendDecimalPadded(base, local.wYear, 4);
    base.push_back(u'-');
    text::AppendDecimalPadded(base, local.wMonth, 2);
    base.push_back(u'-');
    text::AppendDecimalPadded(base, local.wDay, 2);
    base.push_back(u'T');
    text::AppendDecimalPadded(base, local.wHour, 2);
    text::AppendDecimalPadded(base, local.wMinute, 2);
    text::AppendDecimalPadded(base, local.wSecond, 2);
  }
  const types::u16string_t plainName = base + rotating::kExtension;

  // The next counter after those of the two newest files, when they carry this base.
  std::optional<std::uint64_t> newest;
  // Two entries are enough given the list's order. In counter mode they are the live file, counted
  // as 0, and the highest numbered copy: app.log and app_0002.log give 3 as the next counter. In
  // time mode a match means a second rotation within the same second, which yields "_0001".
  for (std::uint32_t i = 0; i < files_.size() && i < 2; ++i) {
    const std::u16string_view path = files_[i].path.view();
    std::optional<std::uint64_t> counter;
    if (path == plainName.view()) {
      counter = 0;
    } else if (path.starts_with(base.view()) && path.ends_with(rotating::kExtension)) {
      counter = rotating::ReadCounter(
          path.substr(base.size(), path.size() - base.size() - rotating::kExtension.size()));
    }
    if (counter && (!newest || *counter > *newest)) newest = counter;
  }
  const std::uint64_t next = newest ? *newest + 1 : 0;
  types::u16string_t name = plainName;
  if (next != 0) {
    name = base;
    name.push_back(u'_');
    text::AppendDecimalPadded(name, next, 4);
    name.append(rotating::kExtension);
  }

  if (CounterNames() && next != 0) {
    // The live file keeps the plain name; its predecessor takes the counter.
    if (!files_.empty() && files_[0].path == plainName) {
      // An existing target makes the move fail, and the rotation ends with the list unchanged.
      if (!MoveFileW(plainName.c_str(), name.c_str())) return ResultFromLastWin32Error();
      // Updated at once, so that the list still matches the folder if opening the new file fails.
      files_[0].path = name;
    }
    name = plainName;
  }

  // A local writer keeps writer_ closed if opening or the insertion below fails. The list entry is
  // added before writer_ is replaced, which keeps an open writer paired with the first entry.
  MappedFileWriter writer;
  result = OpenFile(name, writer);
  if (UVO_FAILED(result)) return result;
  files_.insert(files_.begin(), FileEntry{name, 0});
  writer_ = std::move(writer);
  // A file opened again (a clock set back) must not stay listed as an older one.
  for (std::uint32_t i = 1; i < files_.size();) {
    if (files_[i].path == name)
      files_.erase(files_.begin() + i);
    else
      ++i;
  }

  // The newest files within the count and total size stay; the current one always does.
  const std::uint64_t maximumTotal = settings_.options.maximumTotalSize;
  // The new file enters with size 0, so the sum weighs the older ones. With a total of 100 and
  // older sizes 40, 50 and 30, the sums are 40, 90 and 120: the third goes, and so does everything
  // older, however small.
  std::uint64_t total = files_[0].size;
  for (std::uint32_t i = 1; i < files_.size(); ++i) {
    total += files_[i].size;
    if (i + 1 > settings_.options.maximumFileCount || (maximumTotal != 0 && total > maximumTotal)) {
      // Reserving first means the pushes need no allocation, which could otherwise fail with half
      // of the entries already moved out.
      doomed.reserve(files_.size() - i);
      for (std::uint32_t j = i; j < files_.size(); ++j) doomed.push_back(std::move(files_[j]));
      files_.erase(files_.begin() + i, files_.end());
      break;
    }
  }
  return sOk;
}

// Serves both Start and Rotate, so a continued file receives a new header as well.
result_t RotatingFileChannel::OpenFile(const types::u16string_t& path, MappedFileWriter& writer) {
  return AsProcess([&]() -> result_t {
    lock_.AssertHeld();
    windows::FileHandle file;
    const result_t created = OpenTraceFile(path.c_str(), settings_.securityDescriptor.c_str(), file);
    if (UVO_FAILED(created)) return created;

    // Set explicitly in both cases because a new NTFS file takes over its folder's compression.
    // The result is ignored: a file system without compression refuses the request, and the file
    // is used as it is.
    USHORT format = settings_.compression == kCompressFiles ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    static_cast<void>(DeviceIoControl(file.Get(), FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0,
                                      &returned, nullptr));

    const result_t attached = writer.Attach(std::move(file));
    if (UVO_FAILED(attached)) return attached;
    // A failed header does not fail the opening; the file can still take records.
    static_cast<void>(WriteTraceFileHeader(writer, settings_.headerText.data(), settings_.headerText.size()));
    return sOk;
  });
}

// The order matters: the footer goes in first, then the size including it is taken from the
// writer, and only then is the writer closed.
void RotatingFileChannel::CloseCurrentFile() noexcept {
  if (writer_.IsOpen()) static_cast<void>(WriteTraceFileFooter(writer_));
  // A writer that lost its window still holds the file, which is cut back all the same.
  if (writer_.File() != INVALID_HANDLE_VALUE && !files_.empty()) files_[0].size = writer_.DataEnd();
  writer_.Close();
}

// A file that cannot be deleted has already left the list, so this channel does not try it again;
// a later channel's Start can find it in the folder.
void RotatingFileChannel::DeleteFiles(const FileList& files) noexcept {
  if (files.empty()) return;
  static_cast<void>(Guarded([&] {
    return AsProcess([&] {
      for (const FileEntry& file : files) DeleteFileW(file.path.c_str());
      return sOk;
    });
  }));
}

result_t RotatingFileChannel::SetHeaderText(const char* text) noexcept {
  return Guarded([&] {
    CriticalSectionLock hold(lock_);
    // Takes effect with the next file opened; the header of the current one stays.
    settings_.headerText.assign(text);
    return sOk;
  });
}

result_t RotatingFileChannel::Flush() noexcept {
  CriticalSectionLock hold(lock_);
  // Does not try to open a file; that is left to Write.
  if (!writer_.IsOpen()) return eInvalidState;
  return writer_.Flush();
}

result_t RotatingFileChannelCreator::CreateRotatingChannel(const RotatingFileChannelSettings* settings,
                                                           tracer::IChannel** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (settings == nullptr) return eInvalidArgument;
  using Channel = Object<RotatingFileChannel, SimpleObjectFactory>;
  Channel* channel = nullptr;
  const result_t created = Channel::Create(nullptr, &channel, *settings);
  if (UVO_FAILED(created)) return created;
  // Start cannot report failure, so the caller gets a channel even when no file could be opened,
  // and Write then makes the next attempt.
  channel->Start();
  *out = static_cast<tracer::IChannel*>(channel);
  return sOk;
}

result_t RotatingFileChannelCreator::CreateRotatingChannelFromOptions(const RotatingFileOptions* options,
                                                                      const char* headerText,
                                                                      tracer::IChannel** out) noexcept {
  const std::uint64_t reserved = 0;
  return CreateRotatingChannelFromOptionsEx(options, headerText, &reserved, out);
}

result_t RotatingFileChannelCreator::CreateRotatingChannelFromOptionsEx(const RotatingFileOptions* options,
                                                                        const char* headerText,
                                                                        const std::uint64_t* /*reserved*/,
                                                                        tracer::IChannel** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (options == nullptr) return eInvalidArgument;
  return Guarded([&] {
    // Callers of this shorter form get fixed naming and compression modes; other choices need
    // CreateRotatingChannel. The local settings may go out of scope afterwards because the channel
    // holds its own copy.
    RotatingFileChannelSettings settings;
    settings.reserved = 700;
    settings.options = *options;
    settings.headerText.assign(headerText);
    settings.namingMode = 0;
    settings.compression = 0;
    return CreateRotatingChannel(&settings, out);
  });
}

ModuleClassEntry RotatingFileChannelClass() noexcept {
  return ModuleHeapClass<RotatingFileChannelCreator>(kRotatingFileChannelClassId);
}

}  // namespace uvo::trace
