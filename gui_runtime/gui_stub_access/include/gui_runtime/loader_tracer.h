// The loader's tracer as the plug-in exports it, declared on its own so that the scripted GUI and
// the shared UI components trace through it without the plug-in's headers. The plug-in defines it.
#pragma once

namespace uvo {
struct ITracer;
}

// The loader's tracer without a reference; null while the older framework is not loaded. A C++
// name: the console finds it by its signature's decorated name.
__attribute__((visibility("default"))) uvo::ITracer* GetTracer();
