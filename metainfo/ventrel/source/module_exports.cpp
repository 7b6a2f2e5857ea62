// The entry points of ventrel.so.

#include "module.h"

UVO_DEFINE_MODULE_EXPORTS(ventrel::ModuleClasses())
