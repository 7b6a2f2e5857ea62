/*
 * Keeps an in-memory list of named tasks and answers the plug-in's queries on it through a
 * reference-counted interface. AddTask fills the list, and GetTaskCount, GetTaskName and
 * GetTaskParams read it, each logging its call before checking anything, so refused calls show up
 * in the log too. The object starts with one reference and destroys itself when Release drops the
 * last.
 */
#include "host_tasks.h"
#include "counted_object.h"

#include <mostrel/qnerr.h>

#include <string_view>
#include <utility>

namespace console {
namespace {

std::string Ascii(std::u16string_view text) {
  std::string ascii;
  for (const char16_t unit : text) ascii += unit < 0x80 ? static_cast<char>(unit) : '?';
  return ascii;
}

}  // namespace

HostProductTasks* HostProductTasks::Create() { return new HostProductTasks(); }

unsigned long HostProductTasks::AddRef() { return ++references_; }

unsigned long HostProductTasks::Release() {
  // The count is kept in a local because the members are gone once the destructor has run.
  const unsigned long left = --references_;
  if (left == 0) DeletingDestructor(QNSTD::kDeleteFree);
  return left;
}

bool HostProductTasks::QueryInterface(const char* name, void** out) {
  return AnswerQuery<QNPlugin::IHostProductTasks>(this, "QNPlugin::IHostProductTasks", name, out);
}

std::size_t HostProductTasks::GetTaskCount() {
  calls_.push_back("count");
  return tasks_.size();
}

const char16_t* HostProductTasks::GetTaskName(std::size_t index) {
  calls_.push_back("name " + std::to_string(index));
  // The pointer belongs to the stored task: a later AddTask can move the list's elements and leave
  // it dangling.
  return index < tasks_.size() ? tasks_[index].name.c_str() : nullptr;
}

void HostProductTasks::GetTaskParams(const char16_t* name, QNPAR::Params** out) {
  const std::u16string wanted = name != nullptr ? name : u"";
  calls_.push_back("params " + Ascii(wanted));
  if (out == nullptr) QNERR_throwError("QNSTD", QNSTD::STDE_BADPARAM, __FILE__, __LINE__, u"out");
  *out = nullptr;
  // Checked after the output is cleared and before the search, so a set failure hits known and
  // unknown names alike.
  if (failure_ != 0) QNERR_throwError("QNSTD", failure_, __FILE__, __LINE__, u"HOST_PRODUCT_TASKS");
  for (Task& task : tasks_) {
    // With duplicate names the task added first wins.
    if (task.name != wanted) continue;
    task.params.CopyTo(out);
    return;
  }
  QNERR_throwError("QNSTD", QNSTD::STDE_NOTFOUND, __FILE__, __LINE__, wanted.c_str());
}

void HostProductTasks::DeletingDestructor(std::uint32_t flags) {
  this->~HostProductTasks();
  if ((flags & QNSTD::kDeleteFree) != 0) ::operator delete(this);
}

void HostProductTasks::AddTask(const std::u16string& name, const char16_t* type, QNPAR::Params* params) {
  Task task{name, {}};
  if (params != nullptr) {
    // This shares the caller's container, so the type set below also appears in the caller's own.
    task.params.assign(params);
  } else {
    QNPAR_CreateParams(task.params.put());
  }
  if (type != nullptr) {
    uvo::iface_ptr_t<QNPAR::ValuesFactory> factory;
    QNPAR_CreateValuesFactory(factory.put());
    uvo::iface_ptr_t<QNPAR::StringValue> value;
    factory->CreateStringValue(value.put());
    value->SetValue(type);
    task.params->ReplaceValue(QNPlugin::kTaskTypeField, value.get());
  }
  // Added last, so an exception in an earlier step leaves the list unchanged.
  tasks_.push_back(std::move(task));
}

}  // namespace console
