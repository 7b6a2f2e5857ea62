// The emergency access dialog and its operators.
#include <component/uvo/tracer/tracer.h>
#include <ui_common/dc_emergency_access.h>

#include <ui_common/hips_lists.h>

#include <tgbgui/dc_operators.h>
#include <tgbgui/node_value.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <gui_runtime/task_manager_object.h>
#include <ui_common/helpers.h>

#include <ornwick/items.h>
#include <pal/heap.h>
#include <pal/user.h>
#include <quindle/device_control_service.h>
#include <quindle/type_ids.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

// The user the console generates codes for.
constexpr char kUserName[] = ".DEFAULT";

// The code as the device-control service carries it: the narrow text's bytes, no terminator.
tERROR ToContainer(const cWString& code, cDcEmergencyAccessContainer& container) {
  std::string narrow;
  if (const tERROR converted = code.ToUtf8String(narrow); converted < 0) return converted;
  if (const tERROR resized = container.Container.Resize(static_cast<tDWORD>(narrow.size())); resized < 0) {
    return resized;
  }
  // An empty code gives a container of size zero, whose begin may be null, so the copy is skipped.
  if (!narrow.empty()) std::memcpy(container.Container.begin(), narrow.data(), narrow.size());
  return quindle::kOk;
}

// The format must hold exactly one placeholder, which takes the result.
void Trace(tDWORD level, const char* format, tERROR result) { RootTrace(plugin::GuiStubObject(), level, format, result); }
// The text is passed through "%s", so a percent sign in it is printed and not read as a
// placeholder.
void Trace(tDWORD level, const char* text) { RootTrace(plugin::GuiStubObject(), level, "%s", text); }

// Gives the node classes creation functions of one common signature, so that the operator table
// can hold plain function pointers.
template <class Node>
cNode* NewNode(CDCEmergencyAccess& sink) {
  return new Node(sink);
}

}  // namespace

CDCEmergencyAccess::~CDCEmergencyAccess() = default;

// Hands out bindings to the members themselves, so what is bound to "KeyValue" is the same text
// that Generate, Load and Paste replace. The type id passed must fit the member whose address is
// given. Unknown names and null give null.
void* CDCEmergencyAccess::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "HoursCount") == 0) return BindSinkField(m_pItem, &m_nHours, quindle::kTypeUInt32);
  if (std::strcmp(name, "KeyValue") == 0) return BindSinkField(m_pItem, &m_strCode, quindle::kTypeWString);
  if (std::strcmp(name, "FileName") == 0) return BindSinkField(m_pItem, &m_strFileName, quindle::kTypeWString);
  if (std::strcmp(name, "AccessDevice") == 0) {
    return BindSinkField(m_pItem, &m_AccessDevice, cDcEmergencyAccessRule::kSerId);
  }
  if (std::strcmp(name, "AccessError") == 0) return BindSinkField(m_pItem, &m_nAccessError, quindle::kTypeUInt32);
  return nullptr;
}

// The nodes work on the sink alone, so the script's arguments are not used. A name missing from
// the table gives null; there is no fallback to a base class.
cNode* CDCEmergencyAccess::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  struct Entry {
    const char* name;
    cNode* (*create)(CDCEmergencyAccess& sink);
  };
  static constexpr Entry kOperators[] = {
      {"gen_container", &NewNode<cNodeDcGenerateContainer>}, {"apply_container", &NewNode<cNodeDcApplyContainer>},
      {"save_container", &NewNode<cNodeDcSaveContainer>},    {"load_container", &NewNode<cNodeDcLoadContainer>},
      {"copy_container", &NewNode<cNodeDcCopyContainer>},    {"past_container", &NewNode<cNodeDcPastContainer>},
  };
  if (name == nullptr) return nullptr;
  for (const Entry& entry : kOperators) {
    if (std::strcmp(entry.name, name) == 0) return entry.create(*this);
  }
  return nullptr;
}

// Takes the starting file name from the item's property. The member is also bound under
// "FileName", and Save and Load use whatever it holds when they run.
void CDCEmergencyAccess::OnCreate() {
  if (m_pItem == nullptr) return;
  cNodeValue value;
  m_pItem->GetPropertyValue("FileName", value);
  value.ToWString(m_strFileName);
}

void CDCEmergencyAccess::OnInit() {
  if (m_pItem == nullptr) return;
  // The opener binds the device to the dialog, or to the item that owns it.
  for (CItemBase* item = m_pItem; item != nullptr; item = item->GetParent()) {
    // The walk starts at the dialog's own item and ends at the first one with a bound device, so
    // the nearest wins. If none has one, m_pDevice is not set.
    CFieldsBinder* const binder = item->GetFieldsBinder();
    cSerializable* const object = binder != nullptr ? binder->GetBoundObject(cDcDeviceInfo::kSerId) : nullptr;
    if (object != nullptr && object->IsBasedOn(cDcDeviceInfo::kSerId)) {
      // This is the bound object itself and not a copy, so it is valid only as long as the opener
      // keeps it.
      m_pDevice = static_cast<cDcDeviceInfo*>(object);
      return;
    }
  }
}

// Distinguishes three outcomes: the service's result, the error that explains a missing service,
// and nullopt when no device is bound, so that nothing was attempted.
std::optional<tERROR> CDCEmergencyAccess::Generate() {
  tERROR failure = quindle::kOk;
  IQuindleDeviceControlService* const service = GetDeviceControlService(&failure);
  if (service == nullptr) return failure;
  if (m_pDevice == nullptr) return std::nullopt;
  cDcEmergencyAccessContainer container;
  const tERROR result = service->CreateContainer(m_pDevice, kUserName, m_nHours, &container);
  Trace(uvo::trace::LevelWarning, "gui\tGUI::Create Emergency Access Container DEVICE_CONTROL: %terr", result);
  if (result >= 0) {
    const auto* bytes = reinterpret_cast<const char*>(container.Container.begin());
    const std::size_t size = container.Container.Count();
    // The bytes need not end in a zero, so the length is limited by the container's size: 16 bytes
    // with the first zero at index 10 give 10 characters, and 16 without one give all 16.
    const std::string text(bytes, bytes != nullptr ? strnlen(bytes, size) : 0);
    m_strCode.AssignNarrow(text.c_str());
    RefreshItem();
  }
  return result;
}

// Sends the current code to the service. If the service is missing or the code cannot be
// converted, it returns early, and the rule and error shown from the last attempt stay in place.
tERROR CDCEmergencyAccess::Apply() {
  tERROR failure = quindle::kOk;
  IQuindleDeviceControlService* const service = GetDeviceControlService(&failure);
  if (service == nullptr) return failure;
  cDcEmergencyAccessContainer container;
  if (const tERROR converted = ToContainer(m_strCode, container); converted < 0) return converted;
  cDcEmergencyAccessRule rule;
  service->DecodeContainer(&container, &rule);
  const tERROR result = service->ApplyContainer(&container);
  // Both bound fields are filled whether applying worked or not, so the dialog can show the
  // outcome of a refused code too.
  m_AccessDevice = rule;
  m_nAccessError = result;
  Trace(uvo::trace::LevelWarning, "gui\tGUI::Apply Emergency Access Container: %terr", result);
  return result;
}

tERROR CDCEmergencyAccess::Save() {
  if (g_TaskManager == nullptr) return quindle::kErrUnexpected;
  std::string narrow;
  if (const tERROR converted = m_strCode.ToUtf8String(narrow); converted < 0) return converted;
  return WriteFileBytes(m_strFileName, narrow);
}

// Replaces the code only after the file has been read, so a failed read keeps the old one. An
// empty file leaves the code empty.
tERROR CDCEmergencyAccess::Load() {
  if (g_TaskManager == nullptr) return quindle::kErrUnexpected;
  std::string narrow;
  const tERROR result = ReadFileBytes(m_strFileName, narrow);
  if (result < 0) return result;
  m_strCode.Clear();
  if (!narrow.empty()) m_strCode.Assign(narrow.data(), quindle::kCodePageNarrow, static_cast<tDWORD>(narrow.size()));
  RefreshItem();
  return result;
}

tERROR CDCEmergencyAccess::Copy() {
  Trace(uvo::trace::LevelWarning, "gui\tGUI::try to copy container");
  tERROR result = quindle::kOk;
  // CF_UNICODETEXT needs a terminating zero, so it is counted: a code of 10 characters takes 22
  // bytes. An empty code asks for 0 bytes, for which GlobalAlloc returns a discarded block that
  // cannot be locked, so that case ends in kErrUnexpected.
  const std::size_t bytes = m_strCode.IsEmpty() ? 0 : (std::size_t{m_strCode.Length()} + 1) * sizeof(char16_t);
  // The clipboard requires memory allocated as moveable, which is why the block has to be locked
  // before it is filled.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) {
    result = quindle::kErrUnexpected;
  } else if (void* const target = GlobalLock(block); target == nullptr) {
    Trace(uvo::trace::LevelWarning, "gui\tGUI::Copy container don't manage buffer");
    GlobalFree(block);
    result = quindle::kErrUnexpected;
  } else {
    std::memcpy(target, m_strCode.Text(), bytes);
    GlobalUnlock(block);
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      // Once the call succeeds the system owns the block. Setting the handle to null keeps it from
      // being freed below; in every other case the block still belongs to this method and must be
      // released.
      if (SetClipboardData(CF_UNICODETEXT, block) != nullptr) block = nullptr;
      CloseClipboard();
    }
    if (block != nullptr) GlobalFree(block);
  }
  Trace(uvo::trace::LevelWarning, "gui\tGUI::Copy Container result: %terr", result);
  return result;
}

tERROR CDCEmergencyAccess::Paste() {
  Trace(uvo::trace::LevelWarning, "gui\tGUI::try past container");
  tERROR result = quindle::kOk;
  std::u16string text;
  if (OpenClipboard(nullptr)) {
    // The handle stays the property of the clipboard: it is locked and copied while the clipboard
    // is open, and never freed here.
    HANDLE const data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) {
      Trace(uvo::trace::LevelWarning, "gui\tGUI::Past container don't get clipboard data");
      result = quindle::kErrUnexpected;
    } else if (const auto* const source = static_cast<const char16_t*>(GlobalLock(data)); source == nullptr) {
      Trace(uvo::trace::LevelWarning, "gui\tGUI::Past container don't manage buffer");
      result = quindle::kErrUnexpected;
    } else {
      // Never past the block's end, terminated or not.
      const std::size_t units = GlobalSize(data) / sizeof(char16_t);
      // A block of 12 bytes has 6 units; with a zero in the fourth, 3 characters are taken.
      std::size_t length = 0;
      while (length < units && source[length] != 0) ++length;
      text.assign(source, length);
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  m_strCode = text.c_str();
  RefreshItem();
  Trace(uvo::trace::LevelWarning, "gui\tGUI::Past Container result: %terr", result);
  return result;
}

// Called after m_strCode has changed, so that the item shows the new code.
void CDCEmergencyAccess::RefreshItem() {
  if (m_pItem != nullptr) m_pItem->Refresh();
}

namespace product::ui {

CItemSink* CreateDcEmergencyAccessSink(CItemBase* /*item*/, void* /*context*/) { return new CDCEmergencyAccess(); }

}  // namespace product::ui
