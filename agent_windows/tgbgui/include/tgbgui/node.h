// Script nodes: the operator base the GUI library runs, the factory interface every sink
// implements, the argument-owning bases, the walk over a node tree, the operator timing trace and
// the exception boundary of sinks and operators.
#pragma once

#include <tgbgui/node_value.h>

#include <ornwick/node_context.h>
#include <quindle/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace uvo {
struct IServiceLocator;
}

class cNode {
 public:
  class cNodeEnum;
  class cFindFirst;

  // What every sink answers for the names of a dialog description. Slots 2 and 3 keep their
  // defaults everywhere.
  class cNodeFactory {
   public:
    // A binding handle for a variable name; null when the name is unknown.
    virtual void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2);
    // The operator of that name, taking its arguments out of `args` (null: all missing); null for
    // an unknown name. The GUI library owns the node.
    virtual cNode* CreateOperator(const char* name, cNode** args, void* allocator);
    virtual bool FactoryQuery();
    virtual void FactoryNotify(tDWORD first, tDWORD second, tDWORD third);

   protected:
    ~cNodeFactory() = default;
  };

  cNode() noexcept = default;
  cNode(const cNode&) = delete;
  cNode& operator=(const cNode&) = delete;

  virtual ~cNode() = default;
  // How the GUI library frees a node.
  virtual void Destroy();
  virtual tDWORD Type();
  // Computes the node's value into `result` (execute true) or stores `result` where the node
  // points (execute false). The base and Evaluate call each other: a node overrides one of them.
  virtual bool Exec(cNodeValue& result, cNodeContext* context, bool execute);
  // 0 goes on; any other answer stops the walk with it.
  virtual tDWORD Enum(cNodeEnum* visitor, tDWORD type);
  virtual bool Query();
  virtual bool QueryWith(tDWORD word);
  // The first node of the type in pre-order (type 0: any), or `wanted` when it lies in the tree.
  virtual cNode* FindFirst(tDWORD type, cNode* wanted);
  virtual void Notify(tDWORD first, tDWORD second);
  virtual bool Evaluate(cNodeValue& result, cNodeContext* context, bool execute);

  // Runs an argument for its value (execute set) into `value`; a missing argument leaves it as it is.
  static cNodeValue& EvalArg(cNode* argument, cNodeContext* context, cNodeValue& value);
  // The argument's value as text (`cNodeValue::ToWString` / `ToString`); empty without one.
  static std::u16string EvalArgWideText(cNode* argument, cNodeContext* context);
  static std::string EvalArgText(cNode* argument, cNodeContext* context);

  static constexpr tDWORD kNodeType = 1;
  static constexpr tDWORD kGoOn = 0;
  static constexpr tDWORD kFound = 1;
  static constexpr tDWORD kSkipArguments = 2;
};

class cNode::cNodeEnum {
 public:
  // kGoOn, kSkipArguments (go on past this node's arguments) or anything else to stop.
  virtual tDWORD Visit(cNode* node) = 0;

 protected:
  ~cNodeEnum() = default;
};

class cNode::cFindFirst : public cNode::cNodeEnum {
 public:
  explicit cFindFirst(cNode* wanted) noexcept : wanted_(wanted) {}
  tDWORD Visit(cNode* node) override;
  cNode* Last() const noexcept { return last_; }

 private:
  cNode* wanted_;
  cNode* last_ = nullptr;
};

// A node that owns N argument nodes, in argument order; a missing one is null.
template <std::size_t N>
class cNodeArgs : public cNode {
 public:
  // Takes the first N pointers of `args` and nulls them there.
  explicit cNodeArgs(cNode** args) noexcept {
    if (args == nullptr) return;
    for (std::size_t i = 0; i < N; ++i) {
      args_[i] = args[i];
      args[i] = nullptr;
    }
  }
  ~cNodeArgs() override {
    for (cNode*& argument : args_) {
      if (argument != nullptr) argument->Destroy();
      argument = nullptr;
    }
  }

  tDWORD Enum(cNodeEnum* visitor, tDWORD type) override {
    if (type == 0 || type == Type()) {
      if (const tDWORD answer = visitor->Visit(this); answer != kGoOn) return answer == kSkipArguments ? kGoOn : answer;
    }
    for (cNode* argument : args_) {
      if (argument == nullptr) continue;
      if (const tDWORD answer = argument->Enum(visitor, type); answer != kGoOn) return answer;
    }
    return kGoOn;
  }

  cNode* Argument(std::size_t index) const noexcept { return index < N ? args_[index] : nullptr; }

 protected:
  cNode* args_[N] = {};
};

extern template class cNodeArgs<1>;
extern template class cNodeArgs<2>;
extern template class cNodeArgs<3>;
extern template class cNodeArgs<4>;
extern template class cNodeArgs<5>;
extern template class cNodeArgs<7>;

// The timing lines of one operator run at level 500 on the GUI stub: "begin" now, "end" with the
// elapsed milliseconds when End runs or the scope ends; nothing without a name or a GUI stub.
class ScopedGuiTrace {
 public:
  explicit ScopedGuiTrace(const char* name) noexcept;
  ScopedGuiTrace(const ScopedGuiTrace&) = delete;
  ScopedGuiTrace& operator=(const ScopedGuiTrace&) = delete;
  ~ScopedGuiTrace() { End(); }

  // Writes the end line once.
  void End() noexcept;

 private:
  const char* name_;
  std::uint32_t start_;
  bool ended_ = false;
};

// A vector argument evaluated into `result`: its data reference when that is non-null and of the
// element type; otherwise null after a line at level 200 on the GUI stub, "gui\t[name] " and
// "Parameter is missing" (the result untouched), "Parameter is not a vector" or "Element type is
// incorect" (the result keeps the evaluated argument).
const cNodeDataRef* EvalVectorArg(cNode* argument, cNodeContext* context, cNodeValue& result, tDWORD elementType,
                                  const char* name);

// One record through the plug-in's framework tracer (none before loading): an operator's qualified
// name followed by the note, at the level (800 for each run, 500 for skip notes).
void TraceOperatorName(const char* qualifiedName, std::uint32_t level = 800, const char* note = nullptr) noexcept;

// Inside a catch-all: the result code of the exception being handled, traced at level 300 behind
// `prefix` when the locator answers the framework tracer.
tERROR ManageCurrentExceptionByLocator(uvo::IServiceLocator* locator, const char* prefix) noexcept;
// The same over the plug-in's service locator (the root's property), as sinks and operators use it.
tERROR ManageCurrentGuiException(const char* prefix) noexcept;
