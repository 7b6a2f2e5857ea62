#pragma once
// Settings written into trace text field by field: " name = value" for each field in the record's
// order, with a group's name ahead of its fields. Secrets are written by their size only.

#include <tgbgui/settings/remote_services_provider_settings.h>

#include <ostream>

namespace product::helpers {

// Texts as UTF-8, lists as "[first, second]", flags as "true" or "false"; the password and the
// certificate as " password.size() = n" and " certificate.size() = n".
void DumpRemoteServicesProviderSettings(std::ostream& stream, const product::RemoteServicesProviderSettings& settings);

}  // namespace product::helpers
