// The module's way into the older framework: its root cell, the formatted trace through the root,
// the cell of the type-size export and the bridge to the uvo services behind the root. A static
// library: every module that links it (the console plug-in, the older-framework plug-ins) has its
// own root cell and its own resolved trace entry.
#pragma once

#include <quindle/exports.h>
#include <quindle/root.h>

#include <cstdarg>

namespace uvo {
struct IServiceLocator;
}

// The older framework's root; null while the framework is not loaded. The module's loader (or
// its plug-in entry) sets it before anything else and clears it last.
extern IQuindleRoot* g_QuindleRoot;

// Filled by the module's import table (exporter 1, id 0xE8E0394C); null until then.
extern QlTypeSizeFunction g_QlTypeSizeFunction;

// One formatted line through the root's trace export, on behalf of `object` (the root, another
// older-framework object or null). Formats may hold "%terr" (a result code) and "%S" (UTF-16).
// 0x80000040 without a root or trace export; otherwise the export's result.
tERROR RootTrace(const void* object, tDWORD level, const char* format, ...);
tERROR VRootTrace(const void* object, tDWORD level, const char* format, va_list args);

// Forgets the resolved trace export. Whoever clears g_QuindleRoot calls it: the export belongs to
// the core module, which is unloaded with the root.
void ResetRootTraceEntry() noexcept;

// The uvo service locator published in the root's property 0x20C000E7, with one added reference;
// null without a root or locator.
uvo::IServiceLocator* GetPluginServiceLocator() noexcept;
