// Stands in for the application until this build carries the object factory and the actions.
#include "application.h"
#include "exception.h"

namespace ostinel {

bool RunConfiguredAction(std::shared_ptr<const Config> /*config*/) {
  throw Exception(UVO_SOURCE_FILE, __LINE__, "The requested action is not available in this build yet");
}

}  // namespace ostinel
