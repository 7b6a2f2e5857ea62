// The plug-in's task manager object, on its own so that the scripted GUI reads it without the
// loader's headers.
#pragma once

#include <quindle/types.h>

// The older framework's task manager (interface 39 of plug-in 22); set by the load, closed by the
// unload. Console threads read it without a lock.
extern hOBJECT g_TaskManager;
