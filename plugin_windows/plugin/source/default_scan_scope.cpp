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
  for (const DefaultScanObject& entry : kDefaultScanObjects) {
    cScanObject object(entry.type, entry.path);
    object.Option3 = 0;
    if (entry.recursiveFlagOff) object.Option1 = 0;
    if (objects.AddCopy(object) == nullptr) return quindle::kErrOutOfMemory;
  }
  return quindle::kOk;
}

}  // namespace plugin
