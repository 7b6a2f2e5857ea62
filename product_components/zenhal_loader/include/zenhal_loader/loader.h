#pragma once
// Binds the crypto library's functions by name at run time. Each module that uses it registers its
// table of functions while it starts; the first live guard loads the library and fills every slot,
// the last one clears them and lets the library go. Failures are std::runtime_error with a "ZenHal-loader: "
// message.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace uvo_for_zenhal_loader {

// A required function that the library lacks fails the whole load; a missing optional one leaves
// its slot null.
enum class SymbolUse : std::uint8_t { Required, Optional };

// Stores a bound address (or null) into a slot of the function's own type.
using SlotSetter = void (*)(void* slot, void* address) noexcept;

template <class Function>
void SetSlot(void* slot, void* address) noexcept {
  *static_cast<Function**>(slot) = reinterpret_cast<Function*>(address);
}

// One row of a module's table. `name` is the name the module registers, `exportName` the
// library's export that binds it (they differ where the library renamed a function). A row
// without a slot is bound for the record only: the module never calls it.
struct ZenhalFunction {
  const char* name;
  const char* exportName;
  SymbolUse use;
  void* slot;
  SlotSetter setter;

  template <class Function>
  static constexpr ZenhalFunction Of(const char* name, const char* exportName, SymbolUse use, Function** slot) {
    return ZenhalFunction{name, exportName, use, slot, &SetSlot<Function>};
  }
};

// Registers one row while the module starts: it binds after every row registered before it. The
// row must outlive the loader: a static of the module.
void RegisterZenhalSymbol(const ZenhalFunction& row);

// A static object of a module per row of its table: its construction registers the row. It
// carries nothing. The default one registers nothing: it is what code names to link the table.
class CryptoSymbolRegistrar {
 public:
  constexpr CryptoSymbolRegistrar() noexcept = default;
  explicit CryptoSymbolRegistrar(const ZenhalFunction& row) { RegisterZenhalSymbol(row); }
};

// A name registered twice would bind one function into two slots, or twice into one.
template <std::size_t N>
constexpr bool NamesAreDistinct(const ZenhalFunction (&table)[N]) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = table[i].name;
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// A module declares its functions once, as a list macro LIST(CALL, CALL_AS, BIND, SLOT_IN) with one
// row per function in binding order:
//   CALL(name, use[, type])         the module calls it through its slot `name`, of `type` where the
//                                   library's headers do not declare it as exported;
//   CALL_AS(name, exportName, use)  the same for a function the library renamed: slot `exportName`;
//   BIND(name, use[, exportName])   bound for the record only;
//   SLOT_IN(space, name, use)       bound into `space::name`, a slot that shared code declares.
// ZENHAL_DECLARE_SLOTS(LIST) declares the module's slots (in its header, in its namespace), and
// ZENHAL_DEFINE_FUNCTIONS(LIST) defines them with the table and a registrar per row (in one source
// file), whose static initialisers register the rows in their order. Code that calls only slots of
// shared code names kZenhalRegistration, so that linking it links the table.
#define ZENHAL_DETAIL_FIRST(first, ...) first
#define ZENHAL_DETAIL_TYPE(name, ...) \
  std::type_identity_t<ZENHAL_DETAIL_FIRST(__VA_OPT__(__VA_ARGS__, ) decltype(&::name), )>
#define ZENHAL_DETAIL_NOTHING(...)
#define ZENHAL_DETAIL_DECLARE_CALL(name, use, ...) extern ZENHAL_DETAIL_TYPE(name, __VA_ARGS__) name;
#define ZENHAL_DETAIL_DECLARE_CALL_AS(name, exportName, use) extern decltype(&::exportName) exportName;
#define ZENHAL_DETAIL_DECLARE_SLOT_IN(space, name, use) using ::space::name;
#define ZENHAL_DETAIL_DEFINE_CALL(name, use, ...) ZENHAL_DETAIL_TYPE(name, __VA_ARGS__) name = nullptr;
#define ZENHAL_DETAIL_DEFINE_CALL_AS(name, exportName, use) decltype(&::exportName) exportName = nullptr;
#define ZENHAL_DETAIL_ROW_CALL(name, use, ...) \
  ::uvo_for_zenhal_loader::ZenhalFunction::Of(#name, #name, ::uvo_for_zenhal_loader::SymbolUse::use, &name),
#define ZENHAL_DETAIL_ROW_CALL_AS(name, exportName, use) \
  ::uvo_for_zenhal_loader::ZenhalFunction::Of(#name, #exportName, ::uvo_for_zenhal_loader::SymbolUse::use, &exportName),
#define ZENHAL_DETAIL_ROW_BIND(name, use, ...)                                                            \
  ::uvo_for_zenhal_loader::ZenhalFunction{#name, ZENHAL_DETAIL_FIRST(__VA_OPT__(#__VA_ARGS__, ) #name, ), \
                                          ::uvo_for_zenhal_loader::SymbolUse::use, nullptr, nullptr},
#define ZENHAL_DETAIL_ROW_SLOT_IN(space, name, use) \
  ::uvo_for_zenhal_loader::ZenhalFunction::Of(#name, #name, ::uvo_for_zenhal_loader::SymbolUse::use, &::space::name),

#define ZENHAL_DETAIL_INDEX(name, ...) kZenhalRow_##name,
#define ZENHAL_DETAIL_INDEX_SLOT_IN(space, name, use) kZenhalRow_##name,
#define ZENHAL_DETAIL_REGISTER(name, ...) \
  const ::uvo_for_zenhal_loader::CryptoSymbolRegistrar kZenhalRegistrar_##name{kZenhalFunctions[kZenhalRow_##name]};
#define ZENHAL_DETAIL_REGISTER_SLOT_IN(space, name, use) ZENHAL_DETAIL_REGISTER(name)

#define ZENHAL_DECLARE_SLOTS(LIST)                                                       \
  LIST(ZENHAL_DETAIL_DECLARE_CALL, ZENHAL_DETAIL_DECLARE_CALL_AS, ZENHAL_DETAIL_NOTHING, \
       ZENHAL_DETAIL_DECLARE_SLOT_IN)                                                    \
  extern const ::uvo_for_zenhal_loader::CryptoSymbolRegistrar kZenhalRegistration;

#define ZENHAL_DEFINE_FUNCTIONS(LIST)                                                                              \
  LIST(ZENHAL_DETAIL_DEFINE_CALL, ZENHAL_DETAIL_DEFINE_CALL_AS, ZENHAL_DETAIL_NOTHING, ZENHAL_DETAIL_NOTHING)      \
  namespace {                                                                                                      \
  constexpr ::uvo_for_zenhal_loader::ZenhalFunction kZenhalFunctions[] = {                                         \
      LIST(ZENHAL_DETAIL_ROW_CALL, ZENHAL_DETAIL_ROW_CALL_AS, ZENHAL_DETAIL_ROW_BIND, ZENHAL_DETAIL_ROW_SLOT_IN)}; \
  static_assert(::uvo_for_zenhal_loader::NamesAreDistinct(kZenhalFunctions), "a function is listed twice");        \
  enum : std::size_t {                                                                                             \
    LIST(ZENHAL_DETAIL_INDEX, ZENHAL_DETAIL_INDEX, ZENHAL_DETAIL_INDEX, ZENHAL_DETAIL_INDEX_SLOT_IN)               \
  };                                                                                                               \
  LIST(ZENHAL_DETAIL_REGISTER, ZENHAL_DETAIL_REGISTER, ZENHAL_DETAIL_REGISTER, ZENHAL_DETAIL_REGISTER_SLOT_IN)     \
  }                                                                                                                \
  const ::uvo_for_zenhal_loader::CryptoSymbolRegistrar kZenhalRegistration{};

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
