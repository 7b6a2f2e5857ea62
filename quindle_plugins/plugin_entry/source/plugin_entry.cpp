/*
 * Turns the runtime's load and unload calls into changes of the module's root cell and calls to
 * the plug-in's hooks. A load hook normally ends in RegisterTables, which hands the tables to the
 * root and traces a refusal, and its answer travels back through the dispatcher. Object
 * constructors use WriteObjectTables, whose placeholder table is built once, when the module's
 * static objects are initialised.
 */
#include <quindle_plugins/plugin_entry.h>

#include <gui_runtime/root_trace.h>
#include <quindle/exports.h>

namespace quindle_plugins {

namespace {

constexpr tDWORD kRefusedLevel = 200;
constexpr tDWORD kCannotRegisterLevel = 300;

tERROR AnswerNotInitialized() noexcept { return quindle::kErrNotInitialized; }
tERROR AnswerZero() noexcept { return 0; }
std::int64_t AnswerZero64() noexcept { return 0; }
bool AnswerFalse() noexcept { return false; }

std::array<QlFunction, kBaseMethodCount> MakeBaseMethodTable() noexcept {
  std::array<QlFunction, kBaseMethodCount> table{};
  for (QlFunction& entry : table) entry = reinterpret_cast<QlFunction>(&AnswerNotInitialized);
  // Overrides the default set by the loop above, so it must come after it: entry 13 first answers
  // kErrNotInitialized, then 0.
  for (const std::size_t index : {1, 2, 3, 4, 13, 14, 15, 27, 62, 63, 80, 81}) {
    table[index] = reinterpret_cast<QlFunction>(&AnswerZero);
  }
  table[5] = reinterpret_cast<QlFunction>(&AnswerZero64);
  table[68] = reinterpret_cast<QlFunction>(&AnswerFalse);
  return table;
}

// The objects hold pointers to this table and to the placeholder below, so both must stay in
// module storage.
const std::array<QlFunction, kBaseMethodCount> kBaseMethods = MakeBaseMethodTable();
// The placeholder object: its first word is the table, as the system interface's is.
const QlFunction* const kBasePlaceholder = kBaseMethods.data();

}  // namespace

std::int32_t DispatchPluginEntry(const PluginEntryHooks& hooks, void* first, std::uint32_t reason,
                                 void* reserved) noexcept {
  if (reason == QL_PLUGIN_LOAD) {
    tERROR scratch = 0;
    // The hook takes a reference, so a caller that passes no result still needs somewhere to
    // write.
    tERROR& result = reserved != nullptr ? *static_cast<tERROR*>(reserved) : scratch;
    g_QuindleRoot = static_cast<IQuindleRoot*>(first);
    // Cleared before the root check, so a load refused for want of a root still leaves 0 in the
    // result.
    result = 0;
    if (g_QuindleRoot == nullptr) return 0;
    if (hooks.load == nullptr) return 1;
    return hooks.load(*g_QuindleRoot, result);
  }
  if (reason == QL_PLUGIN_UNLOAD) {
    if (hooks.unload != nullptr) hooks.unload(first);
    if (hooks.clearRootAtUnload) {
      g_QuindleRoot = nullptr;
      ResetRootTraceEntry();
    }
  }
  return 1;
}

tERROR RegisterTables(IQuindleRoot& root, const InterfaceDescription& description,
                      std::span<const QlPropTableEntry> properties, const InternalTable& internal,
                      std::span<const QlFunction> external) noexcept {
  const tERROR result = root.RegisterInterface(
      description.iid, description.pid, description.subtype, description.version, description.vendor,
      internal.data(), static_cast<tDWORD>(internal.size()), external.data(), static_cast<tDWORD>(external.size()),
      properties.data(), static_cast<tDWORD>(properties.size()), description.instanceSize, description.flags);
  // Only negative codes are refusals: 0x80000101 is negative as a tERROR, while 0 and positive
  // codes pass without a trace.
  if (result < 0) {
    RootTrace(&root, kRefusedLevel, description.registeredFormat, result);
    RootTrace(&root, kCannotRegisterLevel, description.refusedText);
  }
  return result;
}

std::span<const QlFunction, kBaseMethodCount> BaseMethodTable() noexcept { return kBaseMethods; }

void WriteObjectTables(hOBJECT object, const QlFunction* methods) noexcept {
  object->table = methods;
  // Stores the address of the pointer, not of the table: a caller reads the first word behind
  // system to reach the entries. The casts only satisfy the field's type; the storage is constant
  // and must not be written.
  object->system = static_cast<IQuindleSystem*>(const_cast<void*>(static_cast<const void*>(&kBasePlaceholder)));
}

}  // namespace quindle_plugins
