// The entry points of quorlink.so.

#include "module.h"

UVO_DEFINE_MODULE_EXPORTS(quor_service::ModuleClasses())
