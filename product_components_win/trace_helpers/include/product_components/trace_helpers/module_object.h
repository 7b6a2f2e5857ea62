#pragma once
// Objects of a framework module loaded by the plug-in itself (the host's services module).

#include <component/uvo/rtl/object.h>

#include <pal/windows.h>

namespace product::helpers {

// Looks "uvoGetObjectFactory" up in `module` (anew on every call), asks it for `classId` with
// `locator` and creates the object as `iid` with the same locator; the factory is released at once.
// A missing export answers the Windows error's result code.
uvo::result_t CreateModuleObject(HMODULE module, uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::iid_t iid,
                                 void** out) noexcept;

}  // namespace product::helpers
