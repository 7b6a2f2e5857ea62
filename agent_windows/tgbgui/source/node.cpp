/*
 * Gives the nodes of an expression tree their default behaviour and offers helpers for evaluating
 * arguments, searching and tracing. Exec and Evaluate call each other by default, so a concrete
 * node must override at least one of them or the calls never end. A search hands a visitor to
 * Enum, which offers it the nodes of the wanted type. The argument helpers run a node with the
 * execute flag set and read what it leaves in a value.
 */
#include <tgbgui/node.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>
#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/root_trace.h>
#include <pal/system_time.h>
#include <product/common/quindle_result.h>
#include <product/common/wstring.h>

namespace {

}  // namespace

void* cNode::cNodeFactory::GetBinding(const char* /*name*/, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  return nullptr;
}

cNode* cNode::cNodeFactory::CreateOperator(const char* /*name*/, cNode** /*args*/, void* /*allocator*/) {
  return nullptr;
}

bool cNode::cNodeFactory::FactoryQuery() { return true; }

void cNode::cNodeFactory::FactoryNotify(tDWORD /*first*/, tDWORD /*second*/, tDWORD /*third*/) {}

void cNode::Destroy() { delete this; }

tDWORD cNode::Type() { return kNodeType; }

bool cNode::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  return Evaluate(result, context, execute);
}

// Type 0 matches every node. A node of another type answers kGoOn without being visited, so the
// search continues. Only this node is offered here; a node with children has to pass the visitor
// on to them itself.
tDWORD cNode::Enum(cNodeEnum* visitor, tDWORD type) {
  if (type != 0 && type != Type()) return kGoOn;
  return visitor->Visit(this);
}

bool cNode::Query() { return true; }

bool cNode::QueryWith(tDWORD /*word*/) { return false; }

// With `wanted` null this finds the first node of the type, otherwise that very node. The finder's
// last node counts only after kFound, because it is also set on visits that do not match.
cNode* cNode::FindFirst(tDWORD type, cNode* wanted) {
  cFindFirst finder(wanted);
  return Enum(&finder, type) == kFound ? finder.Last() : nullptr;
}

void cNode::Notify(tDWORD /*first*/, tDWORD /*second*/) {}

// Drops the answer from Exec and reports true, unlike Exec, which passes on what Evaluate returns.
bool cNode::Evaluate(cNodeValue& result, cNodeContext* context, bool execute) {
  Exec(result, context, execute);
  return true;
}

// A null argument leaves the value as the caller prepared it, so its earlier content serves as the
// default. The answer of Exec is not passed on.
cNodeValue& cNode::EvalArg(cNode* argument, cNodeContext* context, cNodeValue& value) {
  if (argument != nullptr) argument->Exec(value, context, true);
  return value;
}

std::u16string cNode::EvalArgWideText(cNode* argument, cNodeContext* context) {
  cNodeValue value;
  EvalArg(argument, context, value);
  cWString text;
  value.ToWString(text);
  return text.ToStdString();
}

std::string cNode::EvalArgText(cNode* argument, cNodeContext* context) {
  cNodeValue value;
  EvalArg(argument, context, value);
  std::string text;
  value.ToString(text);
  return text;
}

// Checks in turn that the argument exists, that it yields a reference with data and that the
// elements have the expected type; each failure is traced under `name` and gives null. The
// returned reference belongs to `result`, so the caller must keep that value alive and unchanged
// while using it.
const cNodeDataRef* EvalVectorArg(cNode* argument, cNodeContext* context, cNodeValue& result, tDWORD elementType,
                                  const char* name) {
  const hOBJECT stub = plugin::GuiStubObject();
  if (argument == nullptr) {
    RootTrace(stub, uvo::trace::LevelCritical, "gui\t[%s] Parameter is missing", name);
    return nullptr;
  }
  cNode::EvalArg(argument, context, result);
  const cNodeDataRef* const reference = result.GetDataRef();
  if (reference == nullptr || reference->data == nullptr) {
    RootTrace(stub, uvo::trace::LevelCritical, "gui\t[%s] Parameter is not a vector", name);
    return nullptr;
  }
  if (reference->typeId != elementType) {
    RootTrace(stub, uvo::trace::LevelCritical, "gui\t[%s] Element type is incorect", name);
    return nullptr;
  }
  return reference;
}

tDWORD cNode::cFindFirst::Visit(cNode* node) {
  last_ = node;
  return wanted_ == nullptr || wanted_ == node ? kFound : kGoOn;
}

// Emits the members for these argument counts; 6 is not among them.
template class cNodeArgs<1>;
template class cNodeArgs<2>;
template class cNodeArgs<3>;
template class cNodeArgs<4>;
template class cNodeArgs<5>;
template class cNodeArgs<7>;

ScopedGuiTrace::ScopedGuiTrace(const char* name) noexcept : name_(name), start_(GetTickCount()) {
  if (name_ != nullptr && plugin::HasGuiStub())
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\t%s begin...", name_);
}

void ScopedGuiTrace::End() noexcept {
  // Only the first call traces, so a scope may be ended early and ended again later without a
  // second line.
  if (ended_) return;
  ended_ = true;
  if (name_ == nullptr || !plugin::HasGuiStub()) return;
  // The tick count wraps after about 49.7 days, and unsigned subtraction still gives the right
  // span: from 0xFFFFFFF0 to 0x10 is 32 milliseconds.
  const std::uint32_t elapsed = GetTickCount() - start_;
  RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\t%s end... duration: %d", name_,
            static_cast<int>(elapsed));
}

void TraceOperatorName(const char* qualifiedName, std::uint32_t level, const char* note) noexcept {
  UVO_TRACE(GetTracer(), level, qualifiedName << (note != nullptr ? note : ""));
}

tERROR ManageCurrentExceptionByLocator(uvo::IServiceLocator* locator, const char* prefix) noexcept {
  return QlErrorKeptFromUvoResult(uvo::ManageExceptionWithTrace(locator, prefix));
}

tERROR ManageCurrentGuiException(const char* prefix) noexcept {
  // The pointer takes over the reference it is given and holds it until the exception has been
  // dealt with.
  const uvo::iface_ptr_t<uvo::IServiceLocator> locator = uvo::adopt_iface(GetPluginServiceLocator());
  return ManageCurrentExceptionByLocator(locator.get(), prefix);
}
