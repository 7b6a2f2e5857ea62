// The agent's service locator, the product task manager's, reached from the older framework's
// root: the plug-in's locator (root property 0x20C000E7) gives the host's root access, whose root
// finds the task manager through its remote API table, and the task manager's framework interface
// gives the locator.
#pragma once

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>

// Never empty; every failure throws: uvo::GetInterfaceException for the root access
// (0xEF9425BB) or the locator (0x84B5BC07), uvo::CheckResultFailedException (line 93) when the
// root access gives no root, uvo::ResultCodeException for the remote table (line 78), the task
// manager's lookup (line 82, 0x8000004B) and its framework interface (line 56). Keeps no state;
// any thread.
uvo::iface_ptr_t<uvo::IServiceLocator> GetRemoteServiceLocator();
