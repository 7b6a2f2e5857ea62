// The GUI object (9) and the current user (99).
#include "internal.h"

#include <quindle/gui_objects.h>
#include <quindle/string_object.h>

#include <string>
#include <string_view>

namespace quindle::core {

namespace {

// Both classes below make this same object, which has no working call of its own. What sets them
// apart lies in their Message and InitDone.
class PlainObject final : public BuiltinObject<IQuindlePlainObject> {
 public:
  tERROR Unused0() override { return kErrNotImplemented; }
};

class GuiObjectClassImpl final : public BuiltinClassFor<PlainObject> {
 public:
  GuiObjectClassImpl() noexcept : BuiltinClassFor(kIidGuiObject, kPidGuiObject) {}

  // Replaces a string object's text by the core's folder when that text is exactly the macro. An
  // answer of 0 passes the message on, so each case that does not apply returns kOk.
  tERROR Message(hOBJECT object, tDWORD msgClass, tDWORD msgId, hOBJECT context, void* /*buffer*/,
                 tDWORD* /*length*/) const override {
    if (msgClass != kMsgClassProduct || msgId != kMsgExpandMacro || context == nullptr) return kOk;
    // The context is looked up among the live objects before it is used, and its interface id is
    // checked, because the cast below holds only for a string object.
    const Object* const text = static_cast<Object*>(QlSystemOf(object))->root_.FindLive(context);
    if (text == nullptr || text->iid_ != kIidString) return kOk;
    auto* const string = reinterpret_cast<IQuindleString*>(context);
    // Room for the macro's 13 units, its terminator and one more. It starts zeroed, so the view
    // made from it below has an end.
    char16_t macro[sizeof kProductRoot / sizeof kProductRoot[0] + 1] = {};
    tDWORD size = 0;
    if (string->ExportText(&size, kStringWholeRange, macro, sizeof macro, kCodePageUtf16, 0) < 0) return kOk;
    if (std::u16string_view(macro) != kProductRoot) return kOk;
    const std::u16string folder = CoreFolder();
    // With the folder unknown, the text keeps its macro.
    if (folder.empty()) return kOk;
    const tERROR imported = string->ImportText(nullptr, folder.c_str(), 0, kCodePageUtf16, 0);
    return imported < 0 ? imported : kExpanded;
  }

 private:
  static constexpr char16_t kProductRoot[] = u"%ProductRoot%";
  static constexpr tERROR kExpanded = 1;
};

class CurrentUserClassImpl final : public BuiltinClassFor<PlainObject> {
 public:
  CurrentUserClassImpl() noexcept : BuiltinClassFor(kIidCurrentUser, kPidCurrentUser) {}

  // Answers CreateObjectDone. The id is stored before the name, and a failure on the id leaves the
  // name unset and becomes the answer. A text that was not given is skipped without an error.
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
      // The size is in bytes and counts the terminator: an id of 3 units is passed as 8 bytes.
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
  // Made on the first call, once even when threads race for it, and shared by all later callers.
  static const GuiObjectClassImpl instance;
  return instance;
}

const BuiltinClass& CurrentUserClass() {
  static const CurrentUserClassImpl instance;
  return instance;
}

}  // namespace quindle::core
