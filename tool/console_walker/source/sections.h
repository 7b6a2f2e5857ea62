// What the walker knows of the pages' items: read from the base GUI's dialog descriptions (the
// plug-in folder's sample/sections), each dialog's fields, lists, their columns, buttons and the
// editor their Add and Edit open.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace walker {

struct ListDescription {
  std::string path;                  // the list's automation path, its dialog first
  std::vector<std::string> columns;  // names as GetItem on "cols" takes them
  std::vector<std::string> buttons;  // Add, Edit, Delete, MoveUp, MoveDown: those it has
  std::string editor;                // the dialog Add and Edit open, empty when none
};

struct DialogDescription {
  std::string id;
  std::vector<std::string> fields;  // paths of edit and check items bound to a field
  std::vector<ListDescription> lists;
};

using Dialogs = std::map<std::string, DialogDescription>;

// The dialogs of a sections file's text; text tables and items bound to nothing are left out.
Dialogs ParseSections(const std::string& text);

}  // namespace walker
