// A root that records the interface registrations and import-table requests a plug-in's entry
// hands it, for the plug-ins' entry tests; every other slot refuses.
#pragma once

#include <quindle/plugin.h>
#include <quindle/root.h>

#include "refusing_root.h"

#include <vector>

namespace quindle_plugins::test {

class RecordingRoot final : public quindle::test::RefusingRoot {
 public:
  struct Registration {
    tIID iid, pid;
    tDWORD subtype, version, vendor;
    const QlFunction* internal;
    tDWORD internalCount;
    const QlFunction* external;
    tDWORD externalCount;
    const QlPropTableEntry* properties;
    tDWORD propertyCount;
    tDWORD instanceSize, flags;
  };
  struct Import {
    QlImportTableEntry* table;
    tPID importer;
  };

  tERROR RegisterInterface(tIID iid, tPID pid, tDWORD subtype, tDWORD version, tDWORD vendor,
                           const QlFunction* internal, tDWORD internalCount, const QlFunction* external,
                           tDWORD externalCount, const QlPropTableEntry* properties, tDWORD propertyCount,
                           tDWORD instanceSize, tDWORD flags) override {
    registrations.push_back({iid, pid, subtype, version, vendor, internal, internalCount, external, externalCount,
                             properties, propertyCount, instanceSize, flags});
    return answer;
  }
  tERROR ResolveImportTable(tDWORD* resolved, QlImportTableEntry* table, tPID importer) override {
    imports.push_back({table, importer});
    if (resolved != nullptr) *resolved = 0;
    return importAnswer;
  }

  std::vector<Registration> registrations;
  tERROR answer = quindle::kOk;
  std::vector<Import> imports;
  tERROR importAnswer = quindle::kOk;
};

}  // namespace quindle_plugins::test
