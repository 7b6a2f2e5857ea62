#pragma once
// The plug-in library's exports, as the console calls them (by these names; GetTracer by its C++
// name _Z9GetTracerv).

#include <QNPlugin/console.h>

#include <pal/oleaut.h>

#include <cstdint>

namespace uvo {
struct ITracer;
}

namespace QNPlugin {

// 0, or the failed load's code.
using InitPluginFunction = std::int32_t();
using DeinitPluginFunction = void();
using GetAccessorFunction = IQNAccessor*();
// 1 and a new object with one reference for the caller in `*out`, or 0 and null.
using QueryPluginInterfaceFunction = std::int32_t(const char* name, void** out);
// True and a new BSTR in `*json` that the caller frees with SysFreeString, or false.
using ExportDefaultPolicyToJsonStringFunction = bool(BSTR* json);
using ExportDefaultPolicyToJsonFileFunction = bool(const char16_t* path);
// The plug-in's tracer, no reference added; null while nothing is loaded.
using GetTracerFunction = uvo::ITracer*();

}  // namespace QNPlugin
