// The item scripts a test gives and the root's expressions over "newItem".
#include "internal.h"

#include <ornwick/test_api.h>

#include <ornwick/product_calls.h>

#include <thread_safety/thread_safety.h>

#include <map>
#include <tuple>

namespace ornwick {

namespace {

// Answers script requests from what a test stored beforehand. The test side files functions and
// event factories under item or root pointers, and the item side looks them up by the same keys,
// all in maps behind one mutex. Scripts and factories are copied out and called after the mutex is
// released, so they may call back into these functions. Expressions are handed out as objects
// holding their own copy, so a later reset does not touch them. Event nodes are built on first
// request and kept per item and event until that item is forgotten.
struct Scripts {
  tsa::Mutex mutex;
  std::map<std::pair<CItemBase*, tDWORD>, std::function<bool(void*)>> itemScripts TSA_GUARDED_BY(mutex);
  std::map<std::pair<CRootItem*, std::string>, std::function<bool(void*)>> expressions TSA_GUARDED_BY(mutex);
  std::map<std::pair<CRootItem*, std::string>, test::ValueExpression> valueExpressions TSA_GUARDED_BY(mutex);
  std::map<std::pair<CRootItem*, std::string>, void*> variables TSA_GUARDED_BY(mutex);
  std::map<CRootItem*, std::vector<std::u16string>> lines TSA_GUARDED_BY(mutex);
  // Keyed by root, section, element and event.
  std::map<std::tuple<CRootItem*, std::string, std::string, tDWORD>, std::function<cNode*()>> eventScripts TSA_GUARDED_BY(mutex);
  std::map<std::pair<CItemBase*, tDWORD>, cNode*> builtEventScripts TSA_GUARDED_BY(mutex);
};

Scripts& TheScripts() {
  static Scripts scripts;
  return scripts;
}

// A test's expression: a truth over the object, or a value whose truth is the value's.
class Expression final : public CScriptExpression {
 public:
  explicit Expression(std::function<bool(void*)> body) : body_(std::move(body)) {}
  explicit Expression(test::ValueExpression value) : value_(std::move(value)) {}
  bool Evaluate(void* current) override {
    if (body_) return body_(current);
    // With no truth function this is a value expression: it is evaluated into a temporary whose
    // truth is then asked. A failed evaluation counts as false.
    const ScriptValue value;
    const ProductCalls* const calls = PublishedProductCalls();
    return value.get() != nullptr && EvaluateValue(current, value.get()) && calls->toBool(*value.get());
  }
  // Compile creates these objects with new, so the holder releases them through this call and must
  // not use them afterwards.
  void Destroy() override { delete this; }
  bool EvaluateValue(void* current, cNodeValue* value) override {
    if (value == nullptr) return false;
    // Cleared first so that a value left from an earlier evaluation does not show through when
    // this one fails.
    ClearScriptValue(*value);
    if (value_) return value_(current, *value);
    const ProductCalls* const calls = PublishedProductCalls();
    if (calls == nullptr) return false;
    // A plain truth expression can also be asked for a value and then yields its boolean.
    calls->setBool(*value, body_(current));
    return true;
  }

 private:
  std::function<bool(void*)> body_;
  test::ValueExpression value_;
};

}  // namespace

namespace lists {

namespace {
// The script property of an item's edit step.
constexpr tDWORD kEditScript = 10;
}  // namespace

// Three sources are tried in order: the test's script, the item's editor, then an "accept"
// property. The last two apply only to property 10. False means nothing handled the property, and
// answer is then left untouched; a script that ran and said no still returns true, with false in
// answer.
bool RunScript(CItemBase& item, tDWORD property, void* data, bool* answer) {
  std::function<bool(void*)> script;
  {
    Scripts& scripts = TheScripts();
    tsa::Lock lock(scripts.mutex);
    const auto found = scripts.itemScripts.find({&item, property});
    // An empty function stored here counts as no script, so the fallbacks below still apply.
    if (found != scripts.itemScripts.end()) script = found->second;
  }
  if (!script && property == kEditScript) {
    bool accepted = false;
    if (editors::Run(item, data, accepted)) {
      if (answer != nullptr) *answer = accepted;
      return true;
    }
  }
  // A described button with "accept" stands for an edit dialog the user closes with OK.
  if (!script) {
    if (property != kEditScript || ItemPropertyText(item, "accept") == nullptr) return false;
    script = [](void*) { return true; };
  }
  const bool value = script(data);
  if (answer != nullptr) *answer = value;
  return true;
}

// Binding null removes the name, so BoundVariable then reports null for it. The object is kept as
// a bare pointer and must outlive its binding.
void BindVariable(CRootItem& root, const char* name, void* object) {
  if (name == nullptr) return;
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  if (object == nullptr) {
    scripts.variables.erase({&root, name});
  } else {
    scripts.variables[{&root, name}] = object;
  }
}

CScriptExpression* Compile(CRootItem& root, const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  // A value expression wins over a truth expression stored under the same root and text. The text
  // must match exactly.
  if (const auto found = scripts.valueExpressions.find({&root, text}); found != scripts.valueExpressions.end()) {
    return new Expression(found->second);
  }
  const auto found = scripts.expressions.find({&root, text});
  return found != scripts.expressions.end() ? new Expression(found->second) : nullptr;
}

void PrepareImportedLine(CRootItem& root, cWString& line) {
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  scripts.lines[&root].push_back(TextOf(line));
}

// Repeated requests for the same item and event return the same node without running the factory
// again. A null from the factory is not remembered, so the next request runs it once more.
cNode* EventScript(CItemBase& item, tDWORD event) {
  std::function<cNode*()> make;
  {
    Scripts& scripts = TheScripts();
    tsa::Lock lock(scripts.mutex);
    if (const auto built = scripts.builtEventScripts.find({&item, event}); built != scripts.builtEventScripts.end()) {
      return built->second;
    }
    const auto found = scripts.eventScripts.find({item.GetRoot(), SectionOf(&item), item.m_strItemId, event});
    if (found == scripts.eventScripts.end()) return nullptr;
    make = found->second;
  }
  // Built outside the lock: the test's factory may ask the tree anything.
  cNode* const node = make ? make() : nullptr;
  if (node == nullptr) return nullptr;
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  return scripts.builtEventScripts.emplace(std::pair{&item, event}, node).first->second;
}

// Destroys the nodes built for the item, so pointers that EventScript returned for it are invalid
// afterwards. They are collected under the lock but destroyed after it is released.
void ForgetEventScripts(CItemBase* item) {
  std::vector<cNode*> gone;
  {
    Scripts& scripts = TheScripts();
    tsa::Lock lock(scripts.mutex);
    for (auto entry = scripts.builtEventScripts.begin(); entry != scripts.builtEventScripts.end();) {
      if (entry->first.first == item) {
        gone.push_back(entry->second);
        entry = scripts.builtEventScripts.erase(entry);
      } else {
        ++entry;
      }
    }
    // A root takes the scripts set for its sections along.
    std::erase_if(scripts.eventScripts, [item](const auto& entry) {
      return static_cast<CItemBase*>(std::get<0>(entry.first)) == item;
    });
  }
  for (cNode* const node : gone) sinks::DestroyNode(node);
}

// Built event nodes stay in their map: ForgetEventScripts needs those pointers to destroy them.
void Reset() {
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  scripts.eventScripts.clear();
  scripts.itemScripts.clear();
  scripts.expressions.clear();
  scripts.valueExpressions.clear();
  scripts.variables.clear();
  scripts.lines.clear();
}

}  // namespace lists

namespace test {

void SetItemScript(CItemBase* item, tDWORD property, std::function<bool(void* data)> script) {
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  scripts.itemScripts[{item, property}] = std::move(script);
}

// Null section or item id is stored as an empty string. A factory set after a node was built
// changes nothing for that item and event, because EventScript finds the built node first.
void SetEventScript(CRootItem* root, const char* section, const char* itemId, tDWORD event,
                    std::function<cNode*()> make) {
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  scripts.eventScripts[{root, section != nullptr ? section : "", itemId != nullptr ? itemId : "", event}] =
      std::move(make);
}

void SetCompiledExpression(CRootItem* root, const char* text, std::function<bool(void* current)> expression) {
  if (text == nullptr) return;
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  scripts.expressions[{root, text}] = std::move(expression);
}

void SetCompiledValueExpression(CRootItem* root, const char* text, ValueExpression expression) {
  if (text == nullptr) return;
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  scripts.valueExpressions[{root, text}] = std::move(expression);
}

void* BoundVariable(CRootItem* root, const char* name) {
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  const auto found = scripts.variables.find({root, name != nullptr ? name : ""});
  return found != scripts.variables.end() ? found->second : nullptr;
}

// Returns a copy in the order the lines were imported, and an empty list for a root without any.
std::vector<std::u16string> PreparedLines(CRootItem* root) {
  Scripts& scripts = TheScripts();
  tsa::Lock lock(scripts.mutex);
  const auto found = scripts.lines.find(root);
  return found != scripts.lines.end() ? found->second : std::vector<std::u16string>{};
}

}  // namespace test

}  // namespace ornwick
