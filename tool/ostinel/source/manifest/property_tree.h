#pragma once
// The form in which manifests and configurations are written to the trace (as JSON): every value a
// narrow string, lists as children with empty keys, the environment left out.

#include "manifest/manifest.h"

#include <boost/property_tree/ptree_fwd.hpp>

namespace ostinel::manifest {

boost::property_tree::ptree ToPropertyTree(const Manifest& manifest);
// A tree with the single key "manifest".
boost::property_tree::ptree ToPropertyTree(const Configuration& configuration);

}  // namespace ostinel::manifest
