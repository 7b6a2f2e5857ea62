#pragma once
// Trace channels that write files: the mapped channel (one file through a moving mapped window),
// the rotating channel (a series of files in one folder) and the buffered channel (a writer
// thread behind a ring buffer, optionally masking the bytes). Hosts create them through the
// creators that the system module hands out for the class ids below.

#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/channel.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/const_byte_range.h>

#include <cstdint>

namespace uvo::tracer {

using MaskRange = types::const_byte_range_t;

// The creator of the mapped and of the buffered channel.
struct IFileChannelFactory : IObject {
  static constexpr iid_t Iid = 0x140002B4;
  // CreateChannelEx without header text and with an empty mask.
  virtual result_t CreateChannel(const char16_t* path, IChannel** out) = 0;
  // Reserved: eNotImplemented.
  virtual result_t CreateChannelReserved() = 0;
  // CreateChannelEx with an empty mask; headerText may be null.
  virtual result_t CreateChannelWithText(const char16_t* path, const char* headerText, IChannel** out) = 0;
  // The mapped channel ignores the mask; the buffered channel XORs every byte of the file with it.
  virtual result_t CreateChannelEx(const char16_t* path, const char* headerText, const MaskRange* mask,
                                   IChannel** out) = 0;

 protected:
  ~IFileChannelFactory() = default;
};

struct IChannelFlush : IObject {
  static constexpr iid_t Iid = 0x3A7FDEA9;
  virtual result_t Flush() = 0;

 protected:
  ~IChannelFlush() = default;
};

}  // namespace uvo::tracer

namespace uvo::trace {

inline constexpr clsid_t kFileChannelClassId = 0x50BCFEFB;
inline constexpr clsid_t kFileChannelExClassId = 0xB493890B;
inline constexpr clsid_t kRotatingFileChannelClassId = 0xC916B7E2;

// Period of the rotating channel; any other value means none.
enum RotationPeriod : std::uint32_t {
  kRotateNever = 0,
  kRotateMonthly = 1,
  kRotateWeekly = 2,
  kRotateDaily = 3,
  kRotateHourly = 4,
};

// The layout is part of the creator's interface.
struct RotatingFileOptions {
  types::u16string_t prefix;
  types::u16string_t folder;
  std::uint32_t period = kRotateNever;
  std::uint64_t maximumFileSize = 0;   // 0: unlimited
  std::uint32_t maximumFileCount = 0;  // 0: unlimited
  std::uint64_t maximumTotalSize = 0;  // 0: unlimited
  bool continueNewestFile = false;
};

inline constexpr std::uint32_t kCounterNames = 1;  // any other naming mode: time-stamp names
inline constexpr std::uint32_t kCompressFiles = 1;

struct RotatingFileChannelSettings {
  std::uint32_t reserved = 700;  // stored with the settings, unused by the channel
  RotatingFileOptions options;
  types::string_t headerText;
  std::uint32_t namingMode = 0;
  types::string_t securityDescriptor;  // SDDL for new files; empty for owner-only files
  std::uint32_t compression = 0;
};

}  // namespace uvo::trace

namespace uvo::tracer {

struct IRotatingFileChannelFactory : IObject {
  static constexpr iid_t Iid = 0x9AEB6639;
  virtual result_t CreateRotatingChannel(const trace::RotatingFileChannelSettings* settings, IChannel** out) = 0;
  virtual result_t CreateRotatingChannelFromOptions(const trace::RotatingFileOptions* options, const char* headerText,
                                                    IChannel** out) = 0;
  // `reserved` is ignored.
  virtual result_t CreateRotatingChannelFromOptionsEx(const trace::RotatingFileOptions* options,
                                                      const char* headerText, const std::uint64_t* reserved,
                                                      IChannel** out) = 0;

 protected:
  ~IRotatingFileChannelFactory() = default;
};

struct IRotatingFileChannel : IObject {
  static constexpr iid_t Iid = 0x6C0F9B1D;
  virtual void SetLevel(std::uint32_t level) = 0;
  virtual std::uint32_t GetLevel() = 0;
  // Reserved: eNotImplemented.
  virtual result_t Reserved() = 0;
  // For files started later; null clears the text.
  virtual result_t SetHeaderText(const char* text) = 0;

 protected:
  ~IRotatingFileChannel() = default;
};

}  // namespace uvo::tracer
