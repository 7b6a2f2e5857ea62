#pragma once
// Policy entries: every value of a policy container is wrapped as
// {"QNPRSS_Val": value, "QNPRSS_Mnd": bool, "QNPRSS_ValLck": bool}; the flags travel between the
// container and two caller-owned lists of field paths ("net.port", "[root]").

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <mostrel/qnpar.h>
#include <mostrel/qnprss.h>
#include <trenvik/params_converter.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace params_converter {

inline constexpr const auto& kPolicyValueName = QNPRSS::kPolicyValue;
inline constexpr const auto& kMandatoryFlagName = QNPRSS::kPolicyMandatory;
inline constexpr const auto& kLockedFlagName = QNPRSS::kPolicyLocked;
// The entry that holds the whole structure in policy form.
inline constexpr char16_t kRootEntryName[] = u"[root]";

enum PolicyFlagKind : std::uint32_t {
  kMandatoryFlag = 0,
  kLockedFlag = 1,
};

// One flag of an entry. The path list is the caller's and is shared by every node of a call.
struct PolicyFlagSpec {
  std::uint32_t kind;
  const char16_t* flagName;
  PathList* paths;
  // 1: an entry without this flag is refused.
  std::uint32_t required;
};
using PolicyFlagSpecs = uvo::types::vector_t<PolicyFlagSpec>;

// The two descriptions of a policy call: mandatory (required), then locked.
PolicyFlagSpecs MakePolicyFlagSpecs(PathList& mandatory, PathList& locked);

// The path of the value `name` in a node whose prefix is `prefix` ("" or "net.").
uvo::types::u16string_t MakePolicyPath(std::u16string_view prefix, std::u16string_view name);
// The prefix of the child node opened under `name`.
uvo::types::u16string_t MakeChildPrefix(std::u16string_view prefix, std::u16string_view name);

// Adds one BOOL_T per flag, in order, true exactly when `path` is in the flag's list.
void WritePolicyFlags(const PolicyFlagSpecs& specs, QNPAR::Params& entry, std::u16string_view path);

// A new container {"QNPRSS_Val": value, flags of `path`} as a PARAMS_T value.
uvo::iface_ptr_t<QNPAR::ParamsValue> WrapPolicyEntry(const PolicyFlagSpecs& specs, std::u16string_view path,
                                                     QNPAR::Value& value);

// Looks a name up in an entry (recording it in the entry's mirror); false when absent.
using PolicyFlagLookup = std::function<bool(const char16_t* name, uvo::iface_ptr_t<QNPAR::Value>& value)>;

// Reads the flags of the entry of value `name` (path `path`) and appends `path` to the list
// of every flag that is true. A missing required flag throws the library error "QNSTD" 1186
// with `name`; a flag that is not BOOL_T is a failed check. Paths appended before a failure stay.
void ReadPolicyFlags(const PolicyFlagSpecs& specs, std::u16string_view path, const char16_t* name,
                     const PolicyFlagLookup& find);

}  // namespace params_converter
