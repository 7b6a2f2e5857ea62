// The entry points of pallimor.so.

#include "module.h"

UVO_DEFINE_MODULE_EXPORTS(pallimor::ModuleClasses())
