// The GUI object (9) and the current user (99).
#include "internal.h"

#include <quindle/gui_objects.h>

#include <string>

namespace quindle::core {

namespace {

class PlainObject final : public BuiltinObject<IQuindlePlainObject> {
 public:
  tERROR Unused0() override { return kErrNotImplemented; }
};

class GuiObjectClassImpl final : public BuiltinClassFor<PlainObject> {
 public:
  GuiObjectClassImpl() noexcept : BuiltinClassFor(kIidGuiObject, kPidGuiObject) {}
};

class CurrentUserClassImpl final : public BuiltinClassFor<PlainObject> {
 public:
  CurrentUserClassImpl() noexcept : BuiltinClassFor(kIidCurrentUser, kPidCurrentUser) {}

  tERROR InitDone(hOBJECT object) const override {
    std::u16string id;
    std::u16string name;
    bool hasId = false;
    bool hasName = false;
    if (!hooks::CurrentUser(id, hasId, name, hasName)) return kErrNotFound;
    IQuindleSystem& system = *QlSystemOf(object);
    tERROR result = kOk;
    // The terminator is part of the stored text.
    if (hasId) {
      result = system.SetPropertyString(nullptr, kPropUserId, id.c_str(),
                                        static_cast<tDWORD>((id.size() + 1) * sizeof(char16_t)), kCodePageUtf16);
    }
    if (result >= 0 && hasName) {
      result = system.SetPropertyString(nullptr, kPropUserName, name.c_str(),
                                        static_cast<tDWORD>((name.size() + 1) * sizeof(char16_t)), kCodePageUtf16);
    }
    return result;
  }
};

}  // namespace

const BuiltinClass& GuiObjectClass() {
  static const GuiObjectClassImpl instance;
  return instance;
}

const BuiltinClass& CurrentUserClass() {
  static const CurrentUserClassImpl instance;
  return instance;
}

}  // namespace quindle::core
