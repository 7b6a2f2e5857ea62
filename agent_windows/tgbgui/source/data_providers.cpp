#include <tgbgui/data_providers.h>

CGwoInfoProvider::CGwoInfoProvider(CRootItem* root, const cApplications& applications) : CDataProvider(root) {
  applicationIds_.reserve(applications.Applications.Count());
  for (const cApplicationInfo& application : applications.Applications)
    applicationIds_.push_back(application.ApplicationId);
}
