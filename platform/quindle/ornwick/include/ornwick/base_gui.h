// The base GUI's three functions, which its entry publishes at load as the pointer values of
// custom properties of the root (registered with the flags 0xC00000) and clears at unload.
#pragma once

#include <quindle/types.h>

class CItemSink;
class CRootItem;
class IQuindleRoot;

namespace ornwick {

// The module's name to the runtime's LoadPlugin (ornwick.so beside qlcore.so).
inline constexpr const char* kBaseGuiModule = "ornwick.qlm";

inline constexpr const char* kBaseGuiInitProperty = "QL_BASE_GUIINIT_PROP";
inline constexpr const char* kBaseGuiProperty = "QL_BASE_GUI_PROP";
inline constexpr const char* kBaseGuiUnloadProperty = "QL_BASE_GUIUNLOAD_PROP";
inline constexpr tDWORD kBaseGuiPropertyFlags = 0xC00000;

// Starts a session of the base GUI under a name (narrow text).
using BaseGuiInitFunction = tERROR (*)(tDWORD reserved, const char* name);
// A new root item with the state flags, bound to the sink, which it owns from then on; the item
// into *item (null and a failure when it cannot be made). The root name (UTF-16) is its identifier.
using BaseGuiCreateRootFunction = tERROR (*)(IQuindleRoot* root, tDWORD flags, CItemSink* sink, CRootItem** item,
                                             const char16_t* rootName);
// Ends the session of that name.
using BaseGuiUnloadFunction = tERROR (*)(const char* name);

}  // namespace ornwick
