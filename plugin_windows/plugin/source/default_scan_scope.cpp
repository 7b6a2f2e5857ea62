#include <plugin/default_scan_scope.h>

namespace plugin {

namespace {

struct DefaultScanObject {
  tDWORD type;
  const char16_t* path;
  bool recursiveFlagOff;  // the first flag cleared as well as the third
};

constexpr DefaultScanObject kDefaultScanObjects[kDefaultScanObjectCount] = {
    {4, nullptr, false},
    {5, nullptr, false},
    {11, nullptr, false},
    {2, u"%systemroot%\\", true},
    {2, u"%systemroot%\\system\\", true},
    {2, u"%systemroot%\\system32\\", true},
    {2, u"%systemroot%\\system32\\drivers\\", true},
    {2, u"%systemroot%\\syswow64\\", true},
    {2, u"%systemroot%\\syswow64\\drivers\\", true},
};

}  // namespace

tERROR FillDefaultScanScope(decltype(cScanObjectsSettings::ScanObjects)& objects) {
  if (const tERROR cleared = objects.Resize(0); cleared < 0) return cleared;
  // Room for all of them first: a list that grows copies its objects, and a copy drops a path the
  // heap refuses without a word.
  if (const tERROR reserved = objects.Reserve(kDefaultScanObjectCount); reserved < 0) return reserved;
  for (const DefaultScanObject& entry : kDefaultScanObjects) {
    cScanObject* const object = objects.Add();
    if (object == nullptr) return quindle::kErrOutOfMemory;
    object->Type = entry.type;
    // An object whose path the heap refused would scan nothing: the scope fails instead.
    if (entry.path != nullptr) {
      if (const tERROR assigned = object->Path.Assign(entry.path, quindle::kCodePageUtf16); assigned < 0) {
        return assigned;
      }
    }
    object->Option3 = 0;
    if (entry.recursiveFlagOff) object->Option1 = 0;
  }
  return quindle::kOk;
}

}  // namespace plugin
