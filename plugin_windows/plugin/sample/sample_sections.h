// The sample installation's dialog descriptions: a section in the base GUI's format for every page
// the plug-in offers over the sample tree, each item of a field named after it and bound to it, made
// from the settings classes' descriptors that the root knows.
#pragma once

#include <plugin/profile_adm.h>

#include <string>
#include <utility>
#include <vector>

namespace plugin::sample {

// One line of a description: "type id alias | props" with the lines of its children below it.
struct DescribedItem {
  std::string type;
  std::string id;
  std::string alias;
  std::string props;
  std::vector<DescribedItem> children;
};

using DescribedSection = std::pair<std::string, DescribedItem>;

// The sections for the pages over the sample tree, in the order written. The root must know the
// descriptors of the tree's settings classes.
std::vector<DescribedSection> SampleSections(IQuindleRoot& root);

// A text table of the sections file: its name and its keys with the texts they stand for.
struct TextTable {
  std::string name;
  std::vector<std::pair<std::string, std::string>> texts;
};

// What the console's event list asks of the base GUI, in words made from the product's own names:
// the integrity alarm's localized string, and a name of every event type the list describes
// (the text table of the script function that names them, keyed by event id and GWO flag). The
// runtime must be loaded.
std::vector<TextTable> SampleTextTables();

// The sections and text tables as the text of a sections file ($ORNWICK_SECTIONS).
std::string SectionsFileText(const std::vector<DescribedSection>& sections, const std::vector<TextTable>& tables);

// The sections of the sample tree written to `path`.
tERROR StoreSampleSections(IQuindleRoot& root, const std::string& path);

}  // namespace plugin::sample
