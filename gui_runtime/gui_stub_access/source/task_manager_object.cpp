/*
 * Defines the task manager handle, null until the load sets it.
 */
#include <gui_runtime/task_manager_object.h>

hOBJECT g_TaskManager = nullptr;
