#pragma once
// The tool's tracer: it points the root locator's tracer at the log file (or the standard output)
// with the tool's line prefix and level, and is then the ITracer that every object of the tool
// holds.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ostinel {

// Every line: time of day (UTC), thread id, level name, then the text.
inline constexpr const char* kTraceLinePattern = "%X %I %p ";

class Tracer : public uvo::ITracer {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::ITracer>, uvo::InterfaceEntry<uvo::ITracer::Iid, uvo::ITracer>>;

  Tracer() noexcept = default;
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  uvo::result_t GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) noexcept override;
  uvo::result_t CommitTraceBuffer(char* text, std::int32_t length) noexcept override;

 protected:
  ~Tracer() = default;

 private:
  friend uvo::iface_ptr_t<uvo::ITracer> CreateTracer(uvo::IServiceLocator* locator, std::uint32_t level,
                                                     const std::optional<std::string>& logFile);

  // The root locator's tracer.
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
};

// Configures the locator's tracer and returns the tool's tracer over it (one reference). Throws
// std::bad_alloc, or std::runtime_error "Can't create tracer. Reason: ..." that carries the
// cause as its nested exception (std::rethrow_if_nested). A log file is appended to and
// created when absent; without one the lines go to the standard output.
uvo::iface_ptr_t<uvo::ITracer> CreateTracer(uvo::IServiceLocator* locator, std::uint32_t level,
                                            const std::optional<std::string>& logFile);

}  // namespace ostinel
