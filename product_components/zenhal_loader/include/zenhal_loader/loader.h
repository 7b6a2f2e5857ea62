#pragma once
// Binds the crypto library's functions by name at run time. Each module that uses it registers its
// slots while it starts; the first live guard loads the library and fills every slot, the last one
// clears them and lets the library go. Failures are std::runtime_error with a "ZenHal-loader: "
// message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace uvo_for_zenhal_loader {

// A required function that the library lacks fails the whole load; a missing optional one leaves
// its slot null.
enum class SymbolUse : std::uint8_t { Required, Optional };

// Stores a bound address (or null) into a slot of the function's own type.
using SlotSetter = void (*)(void* slot, void* address) noexcept;

// Returned by a registration so that it can initialise a static object; it carries nothing.
struct ZenhalSymbolRegistration {};

// `name` is the name the module calls, `exportName` the library's export that binds it (they
// differ where the library renamed a function).
ZenhalSymbolRegistration RegisterZenhalSymbol(const char* name, const char* exportName, SymbolUse use, void* slot,
                                              SlotSetter setter);

template <class Function>
ZenhalSymbolRegistration RegisterZenhalSymbol(const char* name, const char* exportName, SymbolUse use,
                                              Function** slot) {
  return RegisterZenhalSymbol(name, exportName, use, slot, [](void* target, void* address) noexcept {
    *static_cast<Function**>(target) = reinterpret_cast<Function*>(address);
  });
}

// One registration, as a static object of the module's registration list; `name` is the name the
// module calls, `slot` its pointer.
#define ZENHAL_REGISTER_SYMBOL(name, exportName, use, slot)                           \
  [[maybe_unused]] const auto registered_##name =                                     \
      ::uvo_for_zenhal_loader::RegisterZenhalSymbol(#name, exportName, use, &(slot));

// Keeps the library loaded and bound while it lives. Throws std::runtime_error when the library
// cannot be loaded or a required function is missing.
class ZenhalLoadGuard {
 public:
  ZenhalLoadGuard();
  ~ZenhalLoadGuard();
  ZenhalLoadGuard(const ZenhalLoadGuard&) = delete;
  ZenhalLoadGuard& operator=(const ZenhalLoadGuard&) = delete;
};

// The loader operations a module may call directly in place of holding a guard.
void LoadZenhalModule();
void ReleaseZenhalModule() noexcept;

// What a module registered, in registration order, and whether each slot holds an address now.
struct RegisteredSymbol {
  std::string name;
  std::string exportName;
  SymbolUse use;
  bool bound;
};
std::vector<RegisteredSymbol> RegisteredSymbols();
std::uint32_t LoadCount() noexcept;

// Tests only: the library opened when there is no configuration file; null restores the
// system's. Lets a test reach a library that lacks functions without writing "zenhal.config",
// which every process of the same program would see.
void SetDefaultLibraryForTesting(const char16_t* path);

}  // namespace uvo_for_zenhal_loader
