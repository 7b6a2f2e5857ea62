#include <plugin/default_scan_scope.h>

#include <component/uvo/rtl/error_handling/check.h>

namespace plugin {

namespace {

struct DefaultScanObject {
  tDWORD type;
  const char16_t* path;  // null: none
  bool keepsFirstOption;
};

// The paths stay unexpanded: the agent expands them on the scanned host.
constexpr DefaultScanObject kDefaultScanScope[] = {
    {4, nullptr, true},
    {5, nullptr, true},
    {11, nullptr, true},
    {2, u"%systemroot%\\", false},
    {2, u"%systemroot%\\system\\", false},
    {2, u"%systemroot%\\system32\\", false},
    {2, u"%systemroot%\\system32\\drivers\\", false},
    {2, u"%systemroot%\\syswow64\\", false},
    {2, u"%systemroot%\\syswow64\\drivers\\", false},
};

}  // namespace

void SetDefaultScanScope(cScanObjectsSettings& settings) {
  settings.ScanObjects.Clear();
  for (const DefaultScanObject& entry : kDefaultScanScope) {
    cScanObject object(entry.type, entry.path);
    if (!entry.keepsFirstOption) object.Option1 = 0;
    object.Option3 = 0;
    UVO_CHECK(settings.ScanObjects.AddCopy(object) != nullptr);
  }
}

}  // namespace plugin
