#pragma once
// The simple trace outputs of the system module: the splitter that fans a
// record out to several channels, the debugger output, the in-memory trace
// buffer and the console.
//
// The splitter takes its memory from the locator's allocator
// (uvo::LocatorObjectFactory); the other three come from the process heap
// (uvo::SimpleObjectFactory), and their factories are the generic factory
// over that strategy:
//   uvo::ModuleClass<uvo::trace::MemoryChannel, uvo::SimpleObjectFactory>(uvo::trace::kMemoryChannelClassId)

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/sync/lock_traits.h>
#include <component/uvo/tracer/channel.h>
#include <component/uvo/tracer/channel_support.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <vector>

namespace uvo::tracer {

// The list of channels behind a splitter, kept in insertion order.
struct IChannelList : IObject {
  static constexpr iid_t Iid = 0x70C7905A;
  // Appends the channel and keeps a reference.
  virtual result_t AddChannel(IChannel* channel) = 0;
  // Removes and releases the first entry that is the same pointer; eNotFound when there is none.
  virtual result_t RemoveChannel(IChannel* channel) = 0;

 protected:
  ~IChannelList() = default;
};

struct MemoryChannelSettings {
  std::uint32_t level;
  std::uint32_t capacity;  // bytes of the text area
};

struct IMemoryChannel : IObject {
  static constexpr iid_t Iid = 0xC0D69049;
  virtual void SetLevel(std::uint32_t level) = 0;
  virtual std::uint32_t GetLevel() = 0;
  // Sets the capacity as SetCapacity does and, when that succeeds, the level.
  virtual result_t Configure(const MemoryChannelSettings* settings) = 0;
  // Resizes the text area; when the text no longer fits, the newest half of the new capacity stays.
  virtual result_t SetCapacity(std::uint32_t capacity) = 0;

 protected:
  ~IMemoryChannel() = default;
};

}  // namespace uvo::tracer

namespace uvo::trace {

inline constexpr clsid_t kChannelSplitterClassId = 0x9EC3658A;
inline constexpr clsid_t kDebugOutputChannelClassId = 0x9E242D65;
inline constexpr clsid_t kMemoryChannelClassId = 0xD175B2A3;
inline constexpr clsid_t kConsoleChannelClassId = 0x45D26B24;

// The trace line of a channel whose construction failed.
inline constexpr const char* kChannelConstructionFailure = "Object2Factory";

// Passes every record to each listed channel in list order; their results are not reported.
class ChannelSplitter : public tracer::IChannel, public tracer::IChannelList {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, tracer::IChannel>, InterfaceEntry<tracer::IChannel::Iid, tracer::IChannel>,
                   InterfaceEntry<tracer::IChannelList::Iid, tracer::IChannelList>>;

  static constexpr const char* kConstructionFailureContext = kChannelConstructionFailure;

  explicit ChannelSplitter(IServiceLocator* locator) noexcept;
  ChannelSplitter(const ChannelSplitter&) = delete;
  ChannelSplitter& operator=(const ChannelSplitter&) = delete;

  // Creates the semaphores of the lock.
  result_t FinalConstruct() noexcept { return lock_.Init(); }

  result_t Write(const tracer::TraceRecord* record) noexcept override;
  result_t AddChannel(tracer::IChannel* channel) noexcept override;
  result_t RemoveChannel(tracer::IChannel* channel) noexcept override;

 protected:
  ~ChannelSplitter() = default;

 private:
  types::vector_t<iface_ptr_t<tracer::IChannel>> channels_ TSA_GUARDED_BY(lock_);
  sync::RwLock lock_;
};

// Passes each line to the debugger (OutputDebugStringA).
class DebugOutputChannel : public tracer::IChannelLevel, public tracer::IChannel {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, tracer::IChannelLevel>,
                                     InterfaceEntry<tracer::IChannelLevel::Iid, tracer::IChannelLevel>,
                                     InterfaceEntry<tracer::IChannel::Iid, tracer::IChannel>>;
  static constexpr const char* kConstructionFailureContext = kChannelConstructionFailure;

  DebugOutputChannel() noexcept = default;
  DebugOutputChannel(const DebugOutputChannel&) = delete;
  DebugOutputChannel& operator=(const DebugOutputChannel&) = delete;

  void SetLevel(std::uint32_t level) noexcept override { level_.Set(level); }
  std::uint32_t GetLevel() noexcept override { return level_.Get(); }
  result_t Write(const tracer::TraceRecord* record) noexcept override;

 protected:
  ~DebugOutputChannel() = default;

 private:
  ChannelLevel level_;
  CriticalSection lock_;
};

// The layout of the memory channel's buffer, which is meant to be found and
// read in a memory dump of the process.
namespace memory_trace {

inline constexpr std::uint32_t kAddressOffset = 0;
inline constexpr std::uint32_t kTitleOffset = 8;
inline constexpr std::uint32_t kTitleSize = 48;
inline constexpr std::uint32_t kTagOffset = 60;
inline constexpr std::uint32_t kTag = 0xFC97E2D3;
inline constexpr std::uint32_t kHeaderSize = 64;
inline constexpr std::uint32_t kDefaultCapacity = 0x20000;
// Header bytes are stored XORed with this in the process's own data, so that
// only a channel's buffer shows the plain text.
inline constexpr unsigned char kMask = 0xA5;

// The process's masked copies of the title and the tag (little-endian).
struct MaskedSignature {
  unsigned char title[kTitleSize];
  unsigned char tag[4];
};
const MaskedSignature& ProcessSignature() noexcept;

}  // namespace memory_trace

// Keeps the newest lines in a fixed-size buffer behind a header that marks it.
class MemoryChannel : public tracer::IChannel, public tracer::IMemoryChannel {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, tracer::IChannel>, InterfaceEntry<tracer::IChannel::Iid, tracer::IChannel>,
                   InterfaceEntry<tracer::IMemoryChannel::Iid, tracer::IMemoryChannel>>;
  static constexpr const char* kConstructionFailureContext = kChannelConstructionFailure;

  // Allocates the buffer of the default capacity; throws std::bad_alloc.
  MemoryChannel();
  MemoryChannel(const MemoryChannel&) = delete;
  MemoryChannel& operator=(const MemoryChannel&) = delete;

  result_t Write(const tracer::TraceRecord* record) noexcept override;
  void SetLevel(std::uint32_t level) noexcept override { level_.Set(level); }
  std::uint32_t GetLevel() noexcept override { return level_.Get(); }
  result_t Configure(const tracer::MemoryChannelSettings* settings) noexcept override;
  result_t SetCapacity(std::uint32_t capacity) noexcept override;

  // A copy of the whole buffer (header and text area), as a dump shows it.
  std::vector<unsigned char> DumpImage();
  std::uint32_t UsedLength();

 protected:
  ~MemoryChannel() = default;

 private:
  unsigned char* TextArea() noexcept TSA_REQUIRES(lock_) { return buffer_.data() + memory_trace::kHeaderSize; }
  result_t Resize(std::uint32_t capacity) noexcept TSA_REQUIRES(lock_);
  void KeepNewest(std::uint32_t bytes) noexcept TSA_REQUIRES(lock_);
  void WriteHeader() noexcept TSA_REQUIRES(lock_);
  void WriteEndMark() noexcept TSA_REQUIRES(lock_);

  ChannelLevel level_;
  std::uint32_t capacity_ TSA_GUARDED_BY(lock_) = memory_trace::kDefaultCapacity;
  types::byte_vector_t buffer_ TSA_GUARDED_BY(lock_);
  std::uint32_t used_ TSA_GUARDED_BY(lock_) = 0;
  CriticalSection lock_;
};

// Writes each line to the standard output stream; all console channels share one lock.
class ConsoleChannel : public tracer::IChannelLevel, public tracer::IChannel {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, tracer::IChannelLevel>,
                                     InterfaceEntry<tracer::IChannelLevel::Iid, tracer::IChannelLevel>,
                                     InterfaceEntry<tracer::IChannel::Iid, tracer::IChannel>>;
  static constexpr const char* kConstructionFailureContext = kChannelConstructionFailure;

  ConsoleChannel() noexcept = default;
  ConsoleChannel(const ConsoleChannel&) = delete;
  ConsoleChannel& operator=(const ConsoleChannel&) = delete;

  void SetLevel(std::uint32_t level) noexcept override { level_.Set(level); }
  std::uint32_t GetLevel() noexcept override { return level_.Get(); }
  result_t Write(const tracer::TraceRecord* record) noexcept override;

 protected:
  ~ConsoleChannel() = default;

 private:
  ChannelLevel level_;
};

}  // namespace uvo::trace
