// The default policy built from the "Product" profile and the two exports that hand it out as JSON.

#include <plugin/default_policy_export.h>

#include <plugin/admin_ui.h>
#include <plugin/default_policy.h>
#include <plugin/plugin_module.h>
#include <plugin/profile_adm.h>
#include <plugin/quindleloader.h>
#include <plugin/redirecting_settings_storage.h>
#include <plugin/settings_dlgs_adm.h>
#include <plugin/updatefileshelper.h>

#include <QNPlugin/console.h>

#include "params_to_json_converter.h"

#include <tgbgui/root_exception_trace.h>

// Returns false and leaves holder untouched when the framework can't be loaded or there is no
// product profile. Past those checks holder gets a new set, and only a save result of 0 counts as
// success.
bool BuildDefaultPolicyParams(uvo::iface_ptr_t<QNPAR::Params>& holder) {
  if (TheQuindleLoader().LoadQuindle() < 0) return false;
  if (g_ProductProfile == nullptr) return false;

  CProfileAdm store;
  store.Initialize(*g_ProductProfile);
  (void)CUpdateFilesHelper().UpdateDefaultProfileSettings(&store);
  // A store of the product's tree has no template storage: the upgrade only traces that.
  (void)store.UpgradePolicy();
  plugin::RemoveTasksOutsidePolicy(store);

  holder.reset();
  QNPAR_CreateParams(holder.put());

  uvo::iface_ptr_t<QNPAR::Params> events;
  QNPAR_CreateParams(events.put());
  // Without an accessor the events set stays empty, and QNEVP_NF_SECTION is still written with
  // that empty set.
  if (QNPlugin::IQNAccessor* const accessor = GetAccessor()) accessor->GetEvents(events.get());
  uvo::iface_ptr_t<QNPAR::ParamsValue> eventsValue;
  QNPAR::CreateValue(events.get(), eventsValue.put());
  holder->ReplaceValue(u"QNEVP_NF_SECTION", eventsValue.get());

  {
    // The dialog's OK handling is called directly on the store; the enclosing block destroys the
    // dialog before the store is prepared further.
    CQWPolicyTrustedZoneDlg trustedZone(&store);
    (void)trustedZone.OnOk();
  }
  plugin::PrepareDefaultPolicy(store);

  // The storage is given holder's set, so the settings saved through it join the event section put
  // there above.
  product::connector::helpers::RedirectingToParamsSettingsStorage storage(holder.get());
  store.MarkListItemsMandatory();
  return store.SaveGroupPolicySett(&storage, nullptr) == 0;
}

bool ExportDefaultPolicyToJsonString(BSTR* json) {
  try {
    uvo::iface_ptr_t<QNPAR::Params> policy;
    if (!BuildDefaultPolicyParams(policy)) return false;
    return product::connector::helpers::WriteParamsAsJsonString(policy.get(), json);
  } catch (QNERR::Error* error) {
    // The library throws its errors as counted pointers: adopting this one releases the reference
    // when the handler ends, and the export then returns false.
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
  } catch (...) {
    ManageCurrentExceptionWithRootTrace("ExportDefaultPolicyToJsonString");
  }
  return false;
}

bool ExportDefaultPolicyToJsonFile(const char16_t* /*path*/) {
  try {
    uvo::iface_ptr_t<QNPAR::Params> policy;
    (void)BuildDefaultPolicyParams(policy);
  } catch (QNERR::Error* error) {
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
  } catch (...) {
    ManageCurrentExceptionWithRootTrace("ExportDefaultPolicyToJsonFile");
  }
  return product::connector::helpers::WriteParamsAsJsonFile();
}
