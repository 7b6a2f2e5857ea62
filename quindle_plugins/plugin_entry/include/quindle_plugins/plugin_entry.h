// The entry every older-framework plug-in shares: the dispatch of the runtime's load and unload
// reasons over the module's root cell, the registration of an interface with its tables, the
// forwarders to an object's own methods and the placeholder system table an object is built with.
//
// A plug-in defines its one export with QL_PLUGIN_ENTRY(its hooks).
#pragma once

#include <quindle/plugin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>

#define QL_PLUGIN_EXPORT __attribute__((visibility("default")))

// The plug-in's one export, DllMain, dispatching to `hooks` (a PluginEntryHooks).
#define QL_PLUGIN_ENTRY(hooks)                                                                          \
  extern "C" QL_PLUGIN_EXPORT std::int32_t DllMain(void* root, std::uint32_t reason, void* reserved) { \
    return ::quindle_plugins::DispatchPluginEntry(hooks, root, reason, reserved);                        \
  }

namespace quindle_plugins {

// What a plug-in does at the runtime's two reasons.
struct PluginEntryHooks {
  // Reason 100, with the root cell set and 0 written to the result: the plug-in's own steps. Its
  // answer is the entry's (1 loaded, 0 refused); it writes the result.
  std::int32_t (*load)(IQuindleRoot& root, tERROR& result) = nullptr;
  // Reason 101, with the entry's first argument, before the root cell is cleared; null: nothing.
  void (*unload)(void* first) = nullptr;
  // Whether reason 101 clears the root cell (a plug-in whose forwarders outlive the unload keeps it).
  bool clearRootAtUnload = true;
};

// The entry: 100 and 101 as above (100 without a root answers 0); any other reason (the loader's
// own notifications) answers 1 and changes nothing.
std::int32_t DispatchPluginEntry(const PluginEntryHooks& hooks, void* first, std::uint32_t reason,
                                 void* reserved) noexcept;

// The values of an interface registration that are not tables.
struct InterfaceDescription {
  tIID iid = 0;
  tPID pid = 0;
  tDWORD subtype = 0;
  tDWORD version = 0;
  tDWORD vendor = 0;
  tDWORD instanceSize = 0;
  tDWORD flags = 0;
  // Traced with the root as object when the root refuses: the first at 200 with the code, then
  // the second at 300.
  const char* registeredFormat = nullptr;  // "Name(IID_NAME) registered [%terr]"
  const char* refusedText = nullptr;       // "cannot register \"Name\" interface"
};

using InternalTable = std::array<QlFunction, kQlInternalSlots>;

// Registers the tables as they are now; a refusal is traced as the description says. The root's
// answer.
tERROR RegisterTables(IQuindleRoot& root, const InterfaceDescription& description,
                      std::span<const QlPropTableEntry> properties, const InternalTable& internal,
                      std::span<const QlFunction> external) noexcept;

// One interface of a plug-in with its tables in module storage (a module-wide object, constant
// initialised). Register rebuilds the property and internal tables at every load, fills the
// external table once per process, and registers.
template <std::size_t PropertyCount, std::size_t ExternalCount>
class PluginInterface {
 public:
  using Properties = std::array<QlPropTableEntry, PropertyCount>;
  using External = std::array<QlFunction, ExternalCount>;

  struct Writers {
    void (*properties)(Properties& table) = nullptr;
    // Called with a table of nulls.
    void (*internal)(InternalTable& table) = nullptr;
    // Called once per process, with a table of nulls.
    void (*external)(External& table) = nullptr;
  };

  constexpr PluginInterface(const InterfaceDescription& description, const Writers& writers) noexcept
      : description_(description), writers_(writers) {}
  PluginInterface(const PluginInterface&) = delete;
  PluginInterface& operator=(const PluginInterface&) = delete;

  tERROR Register(IQuindleRoot& root) {
    writers_.properties(properties_);
    internal_.fill(nullptr);
    writers_.internal(internal_);
    std::call_once(externalFilled_, [this] { writers_.external(external_); });
    return RegisterTables(root, description_, properties_, internal_, external_);
  }

  // Register as a load hook's last step: the code into the result; 1 when registered, else 0.
  std::int32_t Load(IQuindleRoot& root, tERROR& result) {
    result = Register(root);
    return result < 0 ? 0 : 1;
  }

 private:
  const InterfaceDescription description_;
  const Writers writers_;
  Properties properties_{};
  InternalTable internal_{};
  External external_{};
  std::once_flag externalFilled_;
};

// An argument of a method whose arguments a forwarder hands on unread: every integer and pointer
// argument travels in one register word. Methods forwarded so take at most five arguments after
// the object.
using MethodWord = std::uintptr_t;
using ForwardedMethod = tERROR (*)(hOBJECT object, MethodWord, MethodWord, MethodWord, MethodWord, MethodWord);

// Method `index` of the object's own table (its first header word).
inline ForwardedMethod OwnMethod(hOBJECT object, std::size_t index) noexcept {
  return reinterpret_cast<ForwardedMethod>(static_cast<const QlFunction*>(object->table)[index]);
}

namespace detail {
template <std::size_t Index>
tERROR ForwardToOwnMethod(hOBJECT object, MethodWord a, MethodWord b, MethodWord c, MethodWord d, MethodWord e) {
  return OwnMethod(object, Index)(object, a, b, c, d, e);
}
template <std::size_t... Index>
constexpr std::array<QlFunction, sizeof...(Index)> OwnMethodForwarders(std::index_sequence<Index...>) noexcept {
  return {reinterpret_cast<QlFunction>(&ForwardToOwnMethod<Index>)...};
}
}  // namespace detail

// Entries 0 to Count - 1: entry i hands the call on unchanged to method i of the object's own table.
template <std::size_t Count, std::size_t Size>
void FillOwnMethodForwarders(std::array<QlFunction, Size>& table) noexcept {
  static_assert(Count <= Size);
  const auto forwarders = detail::OwnMethodForwarders(std::make_index_sequence<Count>());
  for (std::size_t i = 0; i < Count; ++i) table[i] = forwarders[i];
}

// The placeholder system table an object's constructor leaves in its second header word until
// the runtime puts its own there: 82 entries with fixed answers (0x800000C2, or 0 where the
// runtime's callers expect success, a 64-bit 0 for entry 5, false for entry 68).
inline constexpr std::size_t kBaseMethodCount = 82;
std::span<const QlFunction, kBaseMethodCount> BaseMethodTable() noexcept;

// Writes an object's two table words: its own method table and the placeholder.
void WriteObjectTables(hOBJECT object, const QlFunction* methods) noexcept;

}  // namespace quindle_plugins
