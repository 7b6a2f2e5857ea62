// What the profile store's two sources share: codes, trace helpers and the conversion of profiles to
// and from parameter containers.
#pragma once

#include <ui_common/helpers.h>
#include <plugin/profile_adm.h>

#include <ui_common/plugin_tracer.h>

#include <product/common/root_client.h>

#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>

#include <component/uvo/rtl/ref.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <string>

namespace plugin::profile_adm {

using uvo::Ref;

using quindle::kOk;

// Converter options as the store passes them.
inline constexpr tDWORD kPolicyValues = 0x01;
inline constexpr tDWORD kOnlyMandatory = 0x02;
inline constexpr tDWORD kPlainValues = 0x04;

inline std::string TextOrNull(const char16_t* text) {
  return text != nullptr ? WideToUtf8(text) : "(null)";
}

inline tDWORD LevelOf(tERROR result) noexcept {
  return result < 0 ? uvo::trace::LevelError : uvo::trace::LevelDanger;
}

// One record on the plug-in's framework tracer, written by `write`.
template <class Write>
void PluginTrace(tDWORD level, Write write) {
  const Ref<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
  uvo::BufferHolder holder;
  if (holder.Init(tracer.get(), level) == nullptr) return;
  uvo::trace::TraceStream stream(holder);
  write(stream);
  stream.Commit();
}

// A caught library error held, a null one replaced by "unexpected", reported to the failure log
// under the component's name.
Ref<QNERR::Error> TakeLibraryError(QNERR::Error* error, const char* file, int line,
                                   const char16_t* component = u"CProfileAdm");

// The object written into a new container (*out, a new reference) with the converter's options.
tERROR SerializeObject(cSerializable* object, tDWORD serId, tDWORD options, QNPAR::Params** out);
// The container read into the object in place.
tERROR DeserializeObject(QNPAR::Params* params, cSerializable* object, tDWORD serId, tDWORD options);

}  // namespace plugin::profile_adm
