// The Windows API subset this product calls, implemented over POSIX: every API family of the
// layer. Names, types, constants and signatures follow Win32; WCHAR is UTF-16 (char16_t).
// The layer is one shared library so that handles, last errors and TLS slots are process-wide,
// as on Windows, whichever module calls it.
#pragma once

#include <pal/atoms.h>
#include <pal/base.h>
#include <pal/com.h>
#include <pal/crypt.h>
#include <pal/wincrypt.h>
#include <pal/debug.h>
#include <pal/directories.h>
#include <pal/environment.h>
#include <pal/errors.h>
#include <pal/exceptions.h>
#include <pal/files.h>
#include <pal/handles.h>
#include <pal/heap.h>
#include <pal/mapping.h>
#include <pal/memory.h>
#include <pal/modules.h>
#include <pal/ntdll.h>
#include <pal/oleaut.h>
#include <pal/registry.h>
#include <pal/security_descriptor.h>
#include <pal/sync.h>
#include <pal/system_info.h>
#include <pal/system_time.h>
#include <pal/thread.h>
#include <pal/tokens.h>
#include <pal/user.h>
