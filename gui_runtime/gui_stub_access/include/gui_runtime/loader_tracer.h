// The loader's tracer as the plug-in exports it, declared and held here so that the scripted GUI
// and the shared UI components trace through it without the plug-in's headers. The plug-in's loader
// installs the framework's tracer when it loads and removes it when it unloads.
#pragma once

namespace uvo {
struct ITracer;
}

// The loader's tracer without a reference; null while the older framework is not loaded. A C++
// name: the console finds it by its signature's decorated name.
__attribute__((visibility("default"))) uvo::ITracer* GetTracer();

namespace plugin {

// Holds a reference on the tracer GetTracer answers (null releases it). Not locked: the loader
// installs it before, and removes it after, the threads that trace through it.
void InstallLoaderTracer(uvo::ITracer* tracer) noexcept;

}  // namespace plugin
