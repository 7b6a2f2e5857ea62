/*
 * Sets up the tracer of a service locator for the tool and wraps it in an ITracer object of the
 * tool's own. The wrapper is made first; then the locator's tracer gets its level, a file or
 * console channel is built, a pattern formatter is put in front of it, and the formatter becomes
 * the tracer's channel. A trace line thus goes from the wrapper to the locator's tracer, through
 * the formatter, to the file or console. A failure during configuration comes out as one creation
 * error with the cause nested in it.
 */
#include "tracer.h"

#include "exception.h"
#include "module_table.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/tracer/channels.h>
#include <component/uvo/tracer/file_channels.h>
#include <component/uvo/tracer/pattern_formatter.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <boost/format.hpp>

#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace ostinel {
namespace {

// Every failed step throws with this place and a line of its own; the creation error carries it
// as its nested cause.
constexpr const char* kSource = "tool/ostinel/source/tracer";

#define OSTINEL_TRACER_CHECK(expression, line) UVO_CHECK_RESULT_AT(expression, kSource, line)

// Refuses a path that exists as something other than a regular file: the directory "/tmp" gives
// "Trace path /tmp is not a file". Links are followed, so a link to a regular file passes. A path
// that is absent or whose status cannot be read passes too, because exists() is false for both;
// opening the channel then decides.
void CheckIsFileWhenPresent(const std::string& logFile) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(logFile, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw std::invalid_argument((boost::format("Trace path %1% is not a file") % logFile).str());
}

// Takes one step more than CreateChannel: the class yields an opener, and the opener makes the
// channel for the given path.
uvo::iface_ptr_t<uvo::tracer::IChannel> CreateFileChannel(uvo::IServiceLocator* locator, const std::string& logFile) {
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  uvo::result_t result = CreateToolObject(locator, uvo::trace::kFileChannelClassId, factory.put());
  OSTINEL_TRACER_CHECK(Answered(result, factory), 66);
  uvo::iface_ptr_t<uvo::tracer::IFileChannelFactory> opener;
  result = factory->CreateInstance(locator, uvo::tracer::IFileChannelFactory::Iid, opener.put_void());
  OSTINEL_TRACER_CHECK(Answered(result, opener), 66);

  // Kept in a local so that the pointer from c_str() stays valid during the call.
  const uvo::types::u16string_t path = uvo::text::MultiByteToWide(logFile);
  uvo::iface_ptr_t<uvo::tracer::IChannel> channel;
  result = opener->CreateChannel(path.c_str(), channel.put());
  OSTINEL_TRACER_CHECK(Answered(result, channel), 69);
  return channel;
}

// A channel of the tool's class table, created for IChannel; failures at `line`.
uvo::iface_ptr_t<uvo::tracer::IChannel> CreateChannel(uvo::IServiceLocator* locator, uvo::clsid_t classId, int line) {
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  uvo::result_t result = CreateToolObject(locator, classId, factory.put());
  OSTINEL_TRACER_CHECK(Answered(result, factory), line);
  uvo::iface_ptr_t<uvo::tracer::IChannel> channel;
  result = factory->CreateInstance(locator, uvo::tracer::IChannel::Iid, channel.put_void());
  OSTINEL_TRACER_CHECK(Answered(result, channel), line);
  return channel;
}

// Points the locator's tracer at the tool's channels; `tracer` receives the locator's tracer.
void Configure(uvo::IServiceLocator* locator, std::uint32_t level, const std::optional<std::string>& logFile,
               uvo::iface_ptr_t<uvo::ITracer>& tracer) {
  if (logFile) CheckIsFileWhenPresent(*logFile);

  // Preset so that a null locator fails in the same check as a locator that has no tracer.
  uvo::result_t result = uvo::eInvalidArgument;
  if (locator != nullptr) result = locator->GetInterface(uvo::ITracer::Iid, 0, tracer.put_void());
  OSTINEL_TRACER_CHECK(Answered(result, tracer), 58);
  uvo::iface_ptr_t<uvo::tracer::ITracerControl> control;
  result = tracer->QueryInterface(uvo::tracer::ITracerControl::Iid, control.put_void());
  OSTINEL_TRACER_CHECK(Answered(result, control), 60);
  OSTINEL_TRACER_CHECK(control->SetLevel(level), 61);

  // The choice depends on whether a name was given, not on its text: an empty string still takes
  // the file branch.
  const uvo::iface_ptr_t<uvo::tracer::IChannel> inner =
      logFile ? CreateFileChannel(locator, *logFile) : CreateChannel(locator, uvo::trace::kConsoleChannelClassId, 76);

  const uvo::iface_ptr_t<uvo::tracer::IChannel> pattern =
      CreateChannel(locator, uvo::trace::kPatternFormatterClassId, 84);
  // The formatter was created as a channel; its settings are a second interface of the same
  // object, so what is set here applies to `pattern`.
  uvo::iface_ptr_t<uvo::tracer::IPatternFormatter> settings;
  result = pattern->QueryInterface(uvo::tracer::IPatternFormatter::Iid, settings.put_void());
  OSTINEL_TRACER_CHECK(Answered(result, settings), 86);
  OSTINEL_TRACER_CHECK(settings->SetPattern(kTraceLinePattern), 87);
  OSTINEL_TRACER_CHECK(settings->SetChannel(inner.get()), 88);

  // Installed last, when the formatter has both its pattern and its inner channel: a failure in
  // building them leaves the tracer on the channel it had.
  OSTINEL_TRACER_CHECK(control->SetChannel(pattern.get()), 92);
}

}  // namespace

// The buffer comes from the locator's tracer, so the text must go back through CommitTraceBuffer
// of this same object, which hands it to that tracer.
uvo::result_t Tracer::GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) noexcept {
  // Only a tracer whose creation failed has none, and nobody else ever sees it.
  if (!tracer_) return uvo::eNotMatched;
  return tracer_->GetTraceBuffer(level, buffer, size);
}

uvo::result_t Tracer::CommitTraceBuffer(char* text, std::int32_t length) noexcept {
  if (!tracer_) return uvo::eInvalidState;
  return tracer_->CommitTraceBuffer(text, length);
}

uvo::iface_ptr_t<uvo::ITracer> CreateTracer(uvo::IServiceLocator* locator, std::uint32_t level,
                                            const std::optional<std::string>& logFile) {
  using TracerObject = uvo::Object<Tracer, uvo::SimpleObjectFactory>;
  TracerObject* created = nullptr;
  // Outside the try block, so that running out of memory here is thrown as plain std::bad_alloc
  // and not wrapped as a creation error.
  if (UVO_FAILED(TracerObject::Create(nullptr, &created))) throw std::bad_alloc();
  uvo::iface_ptr_t<uvo::ITracer> result;
  // Takes over the reference that Create gave; from here on a throw releases the object.
  result.attach(created);

  try {
    Configure(locator, level, logFile, created->tracer_);
  } catch (...) {
    // Configure may have filled this before a later step failed; the wrapper lets go of the
    // locator's tracer before the error is built.
    created->tracer_.reset();
    // Both this text and the nesting below come from the exception being handled, so they have to
    // stay inside the handler.
    const std::string reason = GetCurrentExceptionText();
    // The cause stays reachable for whoever wants more than its text.
    std::throw_with_nested(std::runtime_error((boost::format("Can't create tracer. Reason: %1%") % reason).str()));
  }
  return result;
}

}  // namespace ostinel
