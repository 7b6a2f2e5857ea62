// The entry points of quormeta.so.

#include "module.h"

UVO_DEFINE_MODULE_EXPORTS(quormeta::ModuleClasses())
