/*
 * Gives interface code access to the objects of the running GUI, mostly by forwarding to the
 * global stub and otherwise to global pointers. Without a stub, the getters that rely on it answer
 * null, zero or the caller's own values, so callers must be ready for these. Two functions do
 * more: one copies the stub's settings into a holder, the other fills a field mask whose place it
 * finds through the class descriptor.
 */
#include <plugin/admin_ui.h>

#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>

#include <product/common/field_mask.h>

#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <cstring>

namespace product::ui {

namespace {

// Where the descriptor of `serId` places the field mask the class adds to its bases' (the first
// mask among its own records); false when it has none.
bool OwnFieldMaskOffset(tDWORD serId, tDWORD& offset) noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  const cSerDescriptor* descriptor = nullptr;
  if (root == nullptr || root->FindDescriptor(&descriptor, serId, nullptr) < 0 || descriptor == nullptr ||
      descriptor->fields == nullptr) {
    return false;
  }
  // The array carries no count; the record flagged kFieldsEnd closes it.
  for (const cSerDescField* record = descriptor->fields; record->flags != quindle::kFieldsEnd; ++record) {
    if (record->name == nullptr) continue;  // a base part
    // A mask is recognised by its form, not its name: binary, not counted, and exactly as large as
    // cFieldMask.
    const bool mask = record->type == quindle::kTypeBinary && (record->flags & quindle::kFieldNotCounted) != 0 &&
                      record->size == sizeof(cFieldMask);
    if (mask) {
      offset = record->offset;
      return true;
    }
  }
  return false;
}

}  // namespace

hOBJECT AdminUi::GetGuiObject() { return g_GuiStub != nullptr ? g_GuiStub->GuiObject() : nullptr; }

// The leading :: is needed, as the bare name would call this member again without end.
CRootItem* AdminUi::GetGuiRoot() { return ::GetGuiRoot(); }

hOBJECT AdminUi::GetTaskManager() { return g_TaskManager; }

hOBJECT AdminUi::GetReportDbService() { return g_GuiStub != nullptr ? g_GuiStub->ReportDb() : nullptr; }

hOBJECT AdminUi::GetProductServices() { return g_GuiStub != nullptr ? g_GuiStub->ProductServices() : nullptr; }

hOBJECT AdminUi::GetAvService() { return g_GuiStub != nullptr ? g_GuiStub->AvService() : nullptr; }

CProfileAdm* AdminUi::GetProductProfile() { return g_ProductProfile; }

tDWORD AdminUi::GetCurrentValue() { return g_GuiStub != nullptr ? g_GuiStub->CurrentValue() : 0; }

// The reference returned is the caller's own object, holding a copy; changes to it reach the stub
// only through SetGuiVariables.
cGuiVariables& AdminUi::GetGuiVariables(cGuiVariables& variables) {
  if (g_GuiStub != nullptr) variables = g_GuiStub->GuiVariables();
  return variables;
}

// Returns the stub's object after the assignment, but the argument itself when there is no stub,
// so the result may live no longer than the argument.
const cGuiVariables& AdminUi::SetGuiVariables(const cGuiVariables& variables) {
  if (g_GuiStub == nullptr) return variables;
  return g_GuiStub->GuiVariables() = variables;
}

cGuiGlobals& AdminUi::GetGuiGlobals(cGuiGlobals& globals) {
  if (g_GuiStub != nullptr) globals = g_GuiStub->GuiGlobals();
  return globals;
}

// Having no settings counts as success with an emptied holder, so callers must check the holder as
// well as the answer.
tERROR AdminUi::GetStubSettings(cSerObj<cSerializable>& holder) {
  cSerializable* const settings = g_GuiStub != nullptr ? g_GuiStub->StubSettings() : nullptr;
  if (settings == nullptr) {
    holder.Clear();
    return quindle::kOk;
  }
  if (!settings->IsBasedOn(kStubSettingsSerId)) return static_cast<tERROR>(false);
  // An object already in the holder is reused and overwritten.
  if (holder.IsEmpty()) {
    if (const tERROR created = holder.Create(kStubSettingsSerId); created < 0) return created;
  }
  return holder->Assign(settings, false, false);
}

bool AdminUi::SetAllFieldMaskBits(cSerializable* object) {
  const bool based = object != nullptr && object->IsBasedOn(kMaskedSettingsSerId);
  tDWORD offset = 0;
  if (based && OwnFieldMaskOffset(kMaskedSettingsSerId, offset)) {
    cFieldMask all;
    std::memset(all.words, 0xFF, sizeof all.words);
    // The mask is reached by its byte offset from the descriptor, not through a typed member.
    std::memcpy(reinterpret_cast<char*>(object) + offset, &all, sizeof all);
  }
  return based;
}

void AdminUi::GetStubService(uvo::iface_ptr_t<uvo::IObject>& holder) {
  holder = uvo::iface_ptr_t<uvo::IObject>(g_GuiStub != nullptr ? g_GuiStub->StubService() : nullptr);
}

}  // namespace product::ui
