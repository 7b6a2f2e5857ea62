/*
 * Answers queries for read-only nodes from lists set beforehand, and throws errors on request.
 * Each query logs its call, then lets FailIfSet throw, and only then answers, so a failed call is
 * in the log too. The object counts its references and destroys itself when the last is released.
 * Only that count is atomic: the lists, failures and log have no lock.
 */
#include "rbac_control.h"
#include "counted_object.h"

#include <component/uvo/rtl/iface_ptr.h>

#include <string_view>
#include <utility>

namespace console {
namespace {

// Null gives an empty text. Each UTF-16 unit beyond ASCII becomes one '?', so a surrogate pair
// gives two.
std::string Ascii(const char16_t* text) {
  std::string ascii;
  for (; text != nullptr && *text != u'\0'; ++text) ascii += *text < 0x80 ? static_cast<char>(*text) : '?';
  return ascii;
}

}  // namespace

RbacControl* RbacControl::Create() {
  return new RbacControl();
}

unsigned long RbacControl::AddRef() {
  return ++references_;
}

unsigned long RbacControl::Release() {
  // Kept in a local, because the object may be gone by the time the count is returned.
  const unsigned long left = --references_;
  if (left == 0) DeletingDestructor(QNSTD::kDeleteFree);
  return left;
}

bool RbacControl::QueryInterface(const char* name, void** out) {
  return AnswerQuery<QNPlugin::IRbacControl>(this, "QNPlugin::IRbacControl", name, out);
}

void RbacControl::DeletingDestructor(std::uint32_t flags) {
  // The destructor is called by hand so that the flags can decide whether the memory is freed as
  // well.
  this->~RbacControl();
  if ((flags & QNSTD::kDeleteFree) != 0) ::operator delete(this);
}

void RbacControl::SetPolicyNodes(const std::u16string& section, std::vector<std::u16string> nodes) {
  policyNodes_[section] = std::move(nodes);
}

void RbacControl::SetSettingsNodes(const std::u16string& section, std::vector<std::u16string> nodes) {
  settingsNodes_[section] = std::move(nodes);
}

void RbacControl::SetFailure(Operation operation, std::int32_t code, bool null) {
  failures_[operation] = {code, null};
}

void RbacControl::FailIfSet(Operation operation) {
  const auto found = failures_.find(operation);
  if (found == failures_.end()) return;
  // Tested before the code, so a null failure is thrown even with code 0.
  if (found->second.null) throw static_cast<QNERR::Error*>(nullptr);
  if (found->second.code != 0) QNERR_throwError("QNSTD", found->second.code, __FILE__, __LINE__, u"RBAC_CTRL");
}

void RbacControl::Answer(const std::map<std::u16string, std::vector<std::u16string>>& nodes, const char16_t* section,
                         QNPAR::Params** out) {
  if (out == nullptr) QNERR_throwError("QNSTD", QNSTD::STDE_BADPARAM, __FILE__, __LINE__, u"out");
  *out = nullptr;
  // A null section is looked up as the empty name. An unknown section leaves the answer null,
  // while one set with no nodes gives a container with an array of size 0.
  const auto found = nodes.find(section != nullptr ? section : u"");
  if (found == nodes.end()) return;
  uvo::iface_ptr_t<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  uvo::iface_ptr_t<QNPAR::ArrayValue> array;
  factory->CreateArrayValue(array.put());
  array->SetSize(found->second.size());
  for (std::size_t i = 0; i < found->second.size(); ++i) {
    uvo::iface_ptr_t<QNPAR::StringValue> text;
    QNPAR::CreateValue(found->second[i].c_str(), text.put());
    array->SetAt(i, text.get());
  }
  uvo::iface_ptr_t<QNPAR::Params> answer;
  QNPAR_CreateParams(answer.put());
  answer->AddValue(found->first.c_str(), array.get());
  *out = answer.detach();
}

void RbacControl::GetPolicyReadonlyNodes(const char16_t* section, QNPAR::Params* /*params*/, QNPAR::Params** out) {
  calls_.push_back("policy " + Ascii(section));
  FailIfSet(Operation::PolicyNodes);
  Answer(policyNodes_, section, out);
}

void RbacControl::GetSettingsReadonlyNodes(const char16_t* section, QNPAR::Params* /*params*/, QNPAR::Params** out) {
  calls_.push_back("settings " + Ascii(section));
  FailIfSet(Operation::SettingsNodes);
  Answer(settingsNodes_, section, out);
}

bool RbacControl::IsTaskReadOnly(std::int32_t reserved) {
  calls_.push_back("task " + std::to_string(reserved));
  FailIfSet(Operation::TaskReadOnly);
  return taskReadOnly_;
}

}  // namespace console
