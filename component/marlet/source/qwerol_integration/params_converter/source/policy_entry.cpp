/*
 * Moves policy flags between value entries and lists of field paths. On writing, WrapPolicyEntry
 * puts a value into a fresh container and WritePolicyFlags derives each flag by searching the
 * lists for the path. On reading, ReadPolicyFlags does the reverse and appends to those lists. The
 * specs hold bare pointers to the lists, so the lists must outlive every copy of the specs.
 */
#include "policy_entry.h"

#include <component/uvo/rtl/error_handling/check.h>

#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include <algorithm>

namespace params_converter {

using uvo::iface_ptr_t;
using uvo::types::u16string_t;

PolicyFlagSpecs MakePolicyFlagSpecs(PathList& mandatory, PathList& locked) {
  PolicyFlagSpecs specs;
  specs.push_back(PolicyFlagSpec{kMandatoryFlag, kMandatoryFlagName, &mandatory, 1});
  specs.push_back(PolicyFlagSpec{kLockedFlag, kLockedFlagName, &locked, 0});
  return specs;
}

u16string_t MakePolicyPath(std::u16string_view prefix, std::u16string_view name) {
  u16string_t path(prefix);
  path.append(name);
  return path;
}

// The trailing dot lets paths be built by plain joining: prefix "net." and name "tls" give
// "net.tls.", under which "port" becomes "net.tls.port".
u16string_t MakeChildPrefix(std::u16string_view prefix, std::u16string_view name) {
  u16string_t child = MakePolicyPath(prefix, name);
  child.push_back(u'.');
  return child;
}

void WritePolicyFlags(const PolicyFlagSpecs& specs, QNPAR::Params& entry, std::u16string_view path) {
  for (const PolicyFlagSpec& spec : specs) {
    // Only a whole path matches; listing "net" does not flag "net.port".
    const bool listed = std::find(spec.paths->begin(), spec.paths->end(), path) != spec.paths->end();
    iface_ptr_t<QNPAR::BoolValue> flag;
    // False is written too, since ReadPolicyFlags refuses an entry that lacks a required flag.
    QNPAR::CreateValue(listed, flag.put());
    entry.AddValue(spec.flagName, flag.get());
  }
}

iface_ptr_t<QNPAR::ParamsValue> WrapPolicyEntry(const PolicyFlagSpecs& specs, std::u16string_view path,
                                                QNPAR::Value& value) {
  iface_ptr_t<QNPAR::Params> entry;
  QNPAR_CreateParams(entry.put());
  entry->AddValue(kPolicyValueName, &value);
  WritePolicyFlags(specs, *entry, path);
  iface_ptr_t<QNPAR::ParamsValue> wrapped;
  QNPAR::CreateValue(entry.get(), wrapped.put());
  return wrapped;
}

void ReadPolicyFlags(const PolicyFlagSpecs& specs, std::u16string_view path, const char16_t* name,
                     const PolicyFlagLookup& find) {
  for (const PolicyFlagSpec& spec : specs) {
    iface_ptr_t<QNPAR::Value> flag;
    if (!find(spec.flagName, flag)) {
      if (spec.required != 0) QNERR_throwError("QNSTD", QNSTD::STDE_NOTFOUND, UVO_SOURCE_FILE, __LINE__, name);
      // An absent optional flag counts as false.
      continue;
    }
    UVO_CHECK(flag && flag->GetType() == QNPAR::Value::BOOL_T);
    if (static_cast<QNPAR::BoolValue&>(*flag).GetValue()) spec.paths->push_back(u16string_t(path));
  }
}

}  // namespace params_converter
