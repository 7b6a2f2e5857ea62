// The entry points of selvane.so.

#include "module.h"

UVO_DEFINE_MODULE_EXPORTS(selvane::ModuleClasses())
