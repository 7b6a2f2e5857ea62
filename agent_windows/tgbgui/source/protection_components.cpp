/*
 * Runs a caller's predicate over fixed lists of component names and reports whether it accepts
 * one. Names are tried in list order and the first acceptance ends the walk, so a predicate with
 * side effects may not see them all.
 */
#include <tgbgui/protection_components.h>

namespace {

constexpr const char* kProtection[] = {"File_Monitoring", "Mail_Monitoring", "Web_Monitoring", "ids",
                                       "Firewall",        "SW2",             "AmsiTask"};
constexpr const char* kControls[] = {"HipsTask", "EntAppControl", "DeviceControl", "WebControl",
                                     "IntegrityMonitorOnAccessTask"};

template <std::size_t N>
bool MatchesAny(const char* const (&names)[N], const std::function<bool(const char*)>& test) {
  // An empty predicate is refused up front with the exception that calling it would raise.
  if (!test) throw std::bad_function_call();
  for (const char* name : names) {
    if (test(name)) return true;
  }
  return false;
}

}  // namespace

bool MatchesAnyProtectionComponent(std::function<bool(const char*)> test) { return MatchesAny(kProtection, test); }

bool MatchesAnyProtectionComponentEx(std::function<bool(const char*)> test) { return MatchesAny(kControls, test); }

bool MatchesProtectionOrAnyComponent(std::function<bool(const char*)> test) {
  if (!test) throw std::bad_function_call();
  // The general name "Protection" is tried before the individual components.
  return test("Protection") || MatchesAny(kProtection, test);
}
