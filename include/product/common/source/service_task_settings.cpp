/*
 * Looks for a name among those of a service entry, stopping at the first match.
 */
#include <product/common/service_task_settings.h>

bool cAVServiceEntry::HasName(const char16_t* name) const {
  for (tDWORD i = 0; i < Names.Count(); ++i)
    if (Names[i].Equals(name)) return true;
  return false;
}
