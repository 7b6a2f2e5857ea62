// A sample installation's product tree for the console host: the "Product" profile with the
// children the plug-in reads, each holding its settings class's defaults, and a few rows in each
// list so that list pages have something to show.
#pragma once

#include <plugin/profile_adm.h>

#include <cstddef>
#include <string>

namespace plugin::sample {

// One child of the tree: where it hangs, its name, task type, settings class, whether the policy
// keeps it in a section of its own and whether policies hold it at all (the host's own tasks they
// do not).
struct SampleProfile {
  const char16_t* parent;  // null: a child of "Product"
  const char16_t* name;
  const char16_t* type;
  tDWORD settingsId;
  bool ownSection = false;
  bool inPolicy = true;
};

// The children in the order they are added.
const SampleProfile* SampleProfiles(std::size_t& count) noexcept;

// Registers the descriptors the tree is made of (settings catalogue, profile classes) with the
// root; a descriptor the root knows already is no failure.
tERROR RegisterSampleDescriptors(IQuindleRoot& root) noexcept;

// The tree, made by the root (given back with DestroySerializable), or null.
CProfileAdm* BuildSampleProduct();

// `tree` stored under `key` in the runtime's XML storage file at `path`, as the task manager reads
// it; the file is written over.
tERROR StoreProfileTree(const CProfileAdm& tree, const char* key, const std::string& path);

// The tree stored under "Product" in the runtime's XML storage file at `path`, as the task manager
// reads it.
tERROR StoreSampleProduct(const std::string& path);

// The local settings that a host of the sample tree reports, as the console keeps them: each section
// profile's plain values under "DRUMO" "5.2.0.0" in the console host's storage file at `path`.
tERROR StoreSampleLocalSettings(const std::string& path);

}  // namespace plugin::sample
