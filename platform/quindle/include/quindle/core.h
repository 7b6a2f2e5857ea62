// The exports of the runtime's core library, qlcore.so.
#pragma once

#include <quindle/root.h>

// QuindleLoad(&root, 0x10001, 0, 0, 0) makes the root (one at a time: a second gives 0x800000D1);
// QuindleUnload(root) closes what is left, unloads the plug-ins and frees the root.
using QlLoadFunction = tERROR (*)(IQuindleRoot** root, tDWORD version, tDWORD reserved1, tDWORD reserved2,
                                  tDWORD reserved3);
using QlUnloadFunction = tERROR (*)(IQuindleRoot* root);

inline constexpr tDWORD kQuindleVersion = 0x10001;

extern "C" {
__attribute__((visibility("default"))) tERROR QuindleLoad(IQuindleRoot** root, tDWORD version, tDWORD reserved1,
                                                           tDWORD reserved2, tDWORD reserved3);
__attribute__((visibility("default"))) tERROR QuindleUnload(IQuindleRoot* root);
}
