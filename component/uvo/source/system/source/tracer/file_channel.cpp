// The mapped trace file channel and its creator.
#include "tracer/file_channel_classes.h"
#include "tracer/mapped_file_writer.h"
#include "tracer/trace_file_header.h"

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/channel_support.h>
#include <component/uvo/tracer/file_channels.h>

#include <cstring>
#include <utility>

namespace uvo::trace {
namespace {

// The level a new channel starts with, until SetLevel replaces it.
constexpr std::uint32_t kFileChannelLevel = 1000;

// Writes records as lines into a mapped file. The creator writes the header before it hands the
// channel out, and the last release adds the footer, so a file's lines lie between the two.
// Everything that touches the writer after construction does so under lock_.
class FileChannel : public tracer::IChannelLevel, public tracer::IChannel, public tracer::IChannelFlush {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, tracer::IChannelLevel>,
                                     InterfaceEntry<tracer::IChannelLevel::Iid, tracer::IChannelLevel>,
                                     InterfaceEntry<tracer::IChannel::Iid, tracer::IChannel>,
                                     InterfaceEntry<tracer::IChannelFlush::Iid, tracer::IChannelFlush>>;

  // Takes over a writer that the creator has already attached to the open file.
  explicit FileChannel(MappedFileWriter&& writer) noexcept : writer_(std::move(writer)) {
    level_.Set(kFileChannelLevel);
  }
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  void SetLevel(std::uint32_t level) noexcept override { level_.Set(level); }
  std::uint32_t GetLevel() noexcept override { return level_.Get(); }

  result_t Write(const tracer::TraceRecord* record) noexcept override {
    if (record == nullptr) return eInvalidArgument;
    // Tested before the lock, so dropped records do not wait for other threads' writes.
    if (level_.Drops(*record)) return sFalse;
    const std::string_view prefix = RecordPrefix(*record);
    const std::string_view message = RecordMessage(*record);
    // The three pieces go to the writer in one call under one lock, so lines of different threads
    // do not mix.
    const ByteSpan ranges[] = {{prefix.data(), prefix.size()}, {message.data(), message.size()}, {"\r\n", 2}};
    CriticalSectionLock hold(lock_);
    return writer_.WriteRanges(ranges);
  }

  // Writes nothing of its own: every line is in the mapped view already.
  result_t Flush() noexcept override { return sOk; }

  result_t WriteHeader(const char* text) noexcept {
    CriticalSectionLock hold(lock_);
    // A null text counts as empty, since std::strlen must not be given null.
    return WriteTraceFileHeader(writer_, text, text != nullptr ? std::strlen(text) : 0);
  }

  void FinalRelease() noexcept {
    CriticalSectionLock hold(lock_);
    // The footer needs the writer still open, so it precedes Close. Its result is ignored because
    // a release has no caller to report it to.
    static_cast<void>(WriteTraceFileFooter(writer_));
    writer_.Close();
  }

 protected:
  ~FileChannel() = default;

 private:
  ChannelLevel level_;
  MappedFileWriter writer_ TSA_GUARDED_BY(lock_);
  CriticalSection lock_;
};

// Makes FileChannel objects; the other creating methods fill in the missing arguments and end in
// CreateChannelEx.
class FileChannelCreator : public tracer::IFileChannelFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, tracer::IFileChannelFactory>,
                                     InterfaceEntry<tracer::IFileChannelFactory::Iid, tracer::IFileChannelFactory>>;

  FileChannelCreator() noexcept = default;
  FileChannelCreator(const FileChannelCreator&) = delete;
  FileChannelCreator& operator=(const FileChannelCreator&) = delete;

  result_t CreateChannel(const char16_t* path, tracer::IChannel** out) noexcept override {
    return CreateChannelEx(path, nullptr, nullptr, out);
  }

  result_t CreateChannelReserved() noexcept override { return eNotImplemented; }

  result_t CreateChannelWithText(const char16_t* path, const char* headerText, tracer::IChannel** out) noexcept override {
    return CreateChannelEx(path, headerText, nullptr, out);
  }

  result_t CreateChannelEx(const char16_t* path, const char* headerText, const tracer::MaskRange* /*mask*/,
                           tracer::IChannel** out) noexcept override {
    // The output pointer is checked and cleared before anything can fail, so a caller never finds
    // a stale channel in it after an error.
    if (out == nullptr) return eInvalidArgument;
    *out = nullptr;
    if (path == nullptr) return eInvalidArgument;
    windows::FileHandle file;
    result_t result = OpenTraceFile(path, nullptr, file);
    if (UVO_FAILED(result)) return result;
    MappedFileWriter writer;
    // The open file passes from the local handle to the writer and then to the channel, so an
    // early return leaves it with whichever local object holds it at that point.
    result = writer.Attach(std::move(file));
    if (UVO_FAILED(result)) return result;
    using Channel = Object<FileChannel, SimpleObjectFactory>;
    iface_ptr_t<Channel> channel;
    // Whatever the reason, a failed creation is reported as eOutOfMemory.
    if (UVO_FAILED(Channel::Create(nullptr, channel.put(), std::move(writer)))) return eOutOfMemory;
    // A channel whose header did not reach the file could not write its lines either.
    result = channel->WriteHeader(headerText);
    // detach hands the reference to the caller. When the header failed, the pointer keeps it and
    // releases the channel on return, which runs FinalRelease.
    if (UVO_SUCCEEDED(result)) *out = static_cast<tracer::IChannel*>(channel.detach());
    // Other success codes of the header write are reduced to sOk.
    return UVO_SUCCEEDED(result) ? sOk : result;
  }

 protected:
  ~FileChannelCreator() = default;
};

}  // namespace

// Ties the creator to its class id for the module's class table.
ModuleClassEntry FileChannelClass() noexcept {
  return ModuleHeapClass<FileChannelCreator>(kFileChannelClassId);
}

}  // namespace uvo::trace
