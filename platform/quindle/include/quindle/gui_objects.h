// Two objects the GUI stub of the console plug-in asks for: the GUI object the task manager makes
// for it (kind 9) and the current user (kind 99), which the root makes.
#pragma once

#include <quindle/types.h>

namespace quindle {
// The GUI object: a pointer property naming its owner; what is sent to it is in the message log.
inline constexpr tIID kIidGuiObject = 9;
inline constexpr tPID kPidGuiObject = 0;
inline constexpr tPROPID kPropGuiObjectOwner = 0x20c01001;
// The product's macro expansion, sent to the GUI object with a string object as its context: the
// GUI object itself answers "%ProductRoot%" (the folder of the framework's core) with 1 and the
// string replaced; every other text goes on to the registered handlers.
inline constexpr tDWORD kMsgClassProduct = 0x7cf3d716;
inline constexpr tDWORD kMsgExpandMacro = 0x4eed86ca;
// The current user: its id and name as narrow text properties, as the tests set them; without a
// user set its completion fails with 0x800000C5.
inline constexpr tIID kIidCurrentUser = 99;
inline constexpr tPID kPidCurrentUser = 0;
inline constexpr tPROPID kPropUserId = 0x20900041;
inline constexpr tPROPID kPropUserName = 0x20900040;
}  // namespace quindle

#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;
// Both objects have no operation of their own that a caller uses.
class IQuindlePlainObject {
 public:
  QL_UNUSED_SLOT(0)

 protected:
  IQuindlePlainObject() = default;
  ~IQuindlePlainObject() = default;
  IQuindlePlainObject(const IQuindlePlainObject&) = delete;
  IQuindlePlainObject& operator=(const IQuindlePlainObject&) = delete;
};
#undef QL_UNUSED_SLOT
