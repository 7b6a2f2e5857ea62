/*
 * Reads the indented text of dialog descriptions into a map from dialog name to its fields and
 * lists. ParseLine splits a line into indent, type, name and properties, and Property picks one
 * value out of the latter. ParseSections keeps a stack of the items still open, from which a line
 * inherits its path, dialog and list.
 */
#include "sections.h"

#include <sstream>

namespace walker {
namespace {

struct Line {
  std::size_t indent = 0;
  std::string type, id, props;
};

// False for blank and comment lines. "    edit Field16 - | field(Field16)" gives indent 4, type
// edit and id Field16; the third word is ignored.
bool ParseLine(const std::string& raw, Line& line) {
  const std::size_t start = raw.find_first_not_of(' ');
  if (start == std::string::npos || raw[start] == '#') return false;
  line.indent = start;
  std::string body = raw.substr(start);
  const std::size_t bar = body.find('|');
  if (bar != std::string::npos) {
    line.props = body.substr(bar + 1);
    body = body.substr(0, bar);
  }
  std::istringstream words(body);
  words >> line.type >> line.id;
  return !line.type.empty();
}

// The value of `name(...)` in a property text, empty when absent.
std::string Property(const std::string& props, const std::string& name) {
  std::size_t at = 0;
  while ((at = props.find(name + "(", at)) != std::string::npos) {
    // A name counts only at the start or after a space, so "field(" is not taken from the end of a
    // longer name.
    if (at == 0 || props[at - 1] == ' ') {
      const std::size_t open = at + name.size() + 1;
      const std::size_t close = props.find(')', open);
      if (close != std::string::npos) return props.substr(open, close - open);
    }
    at += name.size();
  }
  return {};
}

}  // namespace

Dialogs ParseSections(const std::string& text) {
  Dialogs dialogs;
  std::istringstream in(text);
  std::string raw;
  bool inTexts = true;  // nothing before the first section counts
  // The open items: indent, automation path, the dialog and the list they are in. A dialog inside
  // another (a wizard's steps) starts its own paths.
  struct Open {
    std::size_t indent;
    std::string path;
    std::string dialog;
    int list;  // index in the dialog's lists, -1 outside one
  };
  std::vector<Open> stack;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (!raw.empty() && raw[0] == '[') {
      inTexts = raw.rfind("[texts ", 0) == 0;
      stack.clear();
      continue;
    }
    if (inTexts) continue;
    Line line;
    if (!ParseLine(raw, line)) continue;
    while (!stack.empty() && stack.back().indent >= line.indent) stack.pop_back();
    const std::string name = line.id.empty() || line.id == "-" ? std::string() : line.id;
    // A child starts with its parent's dialog and list, so columns and buttons are still credited
    // to the list when a group lies between.
    Open open{line.indent, stack.empty() ? name : stack.back().path + "." + name,
              stack.empty() ? std::string() : stack.back().dialog, stack.empty() ? -1 : stack.back().list};
    if (line.type == "dialog" && !name.empty()) {
      open.path = name;
      open.dialog = name;
      open.list = -1;
      dialogs[name].id = name;
    } else if (!open.dialog.empty()) {
      DialogDescription& dialog = dialogs[open.dialog];
      if (open.list >= 0 && line.type == "column") {
        dialog.lists[static_cast<std::size_t>(open.list)].columns.push_back(name);
      } else if (open.list >= 0 && line.type == "button") {
        ListDescription& list = dialog.lists[static_cast<std::size_t>(open.list)];
        list.buttons.push_back(name);
        // The last button naming an editor decides it for the whole list.
        const std::string editor = Property(line.props, "editor");
        if (!editor.empty()) list.editor = editor;
      } else if (line.type == "list" && !Property(line.props, "field").empty()) {
        dialog.lists.push_back(ListDescription{open.path, {}, {}, {}});
        // An index stays valid when a later push_back moves the lists; a pointer would not.
        open.list = static_cast<int>(dialog.lists.size() - 1);
      } else if ((line.type == "edit" || line.type == "check") && !Property(line.props, "field").empty()) {
        dialog.fields.push_back(open.path);
      }
    }
    // Items that record nothing are pushed too, because a group's name is part of its children's
    // paths.
    stack.push_back(open);
  }
  return dialogs;
}

}  // namespace walker
