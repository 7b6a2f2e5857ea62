// The fixed sets of protection component names and the predicates over them: the names are tried
// in order and the first the predicate holds for answers true. An empty predicate throws
// std::bad_function_call.
#pragma once

#include <functional>

bool MatchesAnyProtectionComponent(std::function<bool(const char*)> test);
// The same over the control components.
bool MatchesAnyProtectionComponentEx(std::function<bool(const char*)> test);
// "Protection" first, then the protection components.
bool MatchesProtectionOrAnyComponent(std::function<bool(const char*)> test);
