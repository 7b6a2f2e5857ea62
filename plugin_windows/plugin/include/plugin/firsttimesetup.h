// The console's first-time setup of the product: the objects it may create (the default virus-scan
// group task) and their creation into the console's task parameters.
#pragma once

#include <plugin/qn_base_impl.h>

#include <QNPlugin/interfaces.h>

#include <cstdint>
#include <string>

// HKEY_LOCAL_MACHINE key whose default value names the scan task in the list.
inline constexpr char16_t kScanTaskNameKeyPath[] =
    u"SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\Tasks\\ods";
// The name when the key gives none.
inline constexpr char16_t kDefaultScanTaskName[] = u"Virus Scan";

class FirstTimeProductSetupProvider : public QNSTD::QNBaseImpl<QNPlugin::IFirstTimeProductSetup, 1> {
 public:
  // Scope 0: a new list of the one object (a reference for the caller); any other scope leaves
  // `*list` alone.
  void GetObjectsList(std::int32_t scope, const void*, const void*, QNPAR::Params** list) override;
  // Object 2, the scan task: its settings from the product's "Group_Scan" profile with the default
  // scan scope, and the task with an empty schedule, written into the source's "TASK_PARAMS".
  void CreateObject(const void*, std::int32_t id, QNPlugin::IQNInterfaceSet* source) override;
  void Done(const void*, const void*) override {}
};

// The list entry's name: the key's default text up to its first zero, or the default name. Read
// anew on every call.
std::u16string ScanTaskDisplayName();
