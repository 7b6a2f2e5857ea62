#include "generator.h"

#include "catalogue.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

namespace walker {

std::vector<std::string> Lines(const std::string& script) {
  std::vector<std::string> lines;
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

namespace {

// Node: an item found through another item's tree, of a kind the walker does not know.
enum class Kind { Field, List, Rows, Row, Cols, Column, Cell, Button, Node };

struct Held {
  std::string name;
  Kind kind;
  const ListDescription* list = nullptr;
  std::string detail;  // a field's path, a column's name, a button's name
  std::string page;    // the page it was found on, empty inside an editor's run or when not known
};

// A configurator and the layout its pages come from: empty before its set_interfaces.
struct OpenConfigurator {
  std::string name;
  std::string source;  // "KIND MODE TASK"
  std::string layout;  // its source, or a grouping's
};

struct PageHeld {
  std::string name;
  std::string dialog;  // empty when the walker does not know it
};

class Walk {
 public:
  Walk(std::uint64_t seed, const Dialogs& dialogs) : rng_(seed), dialogs_(dialogs) {
    next_ = DrawConfiguration();
    // A change through an item found in a tree leaves every list and the fields edited before it
    // unjudged: a third of the walks find items by their paths alone.
    trees_ = Chance(0.67);
  }

  std::string Script() {
    // Most walks start as a console does: the plug-in initialised, a policy of the product's
    // defaults, the accessor and the GUI's root at hand.
    if (Chance(0.9)) Emit("init"), ++depth_;
    if (Chance(0.85)) Defaults();
    if (Chance(0.8)) Accessor();
    if (depth_ > 0 && Chance(0.35)) Windows();
    const int steps = 8 + static_cast<int>(Below(70));
    for (int i = 0; i < steps; ++i) Step(false);
    // Mostly the page edited last is applied at the end, so that its edits are read back.
    const bool open = std::any_of(pages_.begin(), pages_.end(), [&](const PageHeld& p) { return p.name == edited_; });
    if (open && Chance(0.8)) {
      // Its lists' row counts pin down the rows the check run reads back.
      for (const Held* rows : HeldOf(Kind::Rows))
        if (rows->page == edited_) Emit("dispatch_call " + rows->name + " GetCount");
      Emit("apply " + edited_);
    }
    if (Chance(0.5)) Emit("deinit");
    return Join(lines_);
  }

  // Lines that fit a script holding nothing the walker knows of: a walk's steps without its start.
  std::vector<std::string> Steps(int count) {
    for (int i = 0; i < count; ++i) Step(false);
    return lines_;
  }

 private:
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  template <class T>
  const T& Pick(const std::vector<T>& from) { return from[Below(from.size())]; }
  std::string Name(const char* prefix) { return prefix + std::to_string(++named_); }
  void Emit(const std::string& line) { lines_.push_back(line); }

  void Defaults() {
    if (defaults_.empty()) {
      defaults_ = Name("D");
      Emit("query QNPlugin::IDefaultsProvider " + defaults_);
      Emit("set_interfaces " + defaults_);
    }
    // A task's page needs a policy beside the task.
    if (!policy_ || Chance(0.4)) {
      Emit("apply_policy " + defaults_ + " 2");
      policy_ = true;
    }
    // A task's defaults for the task the walk has open, or opens next: another type's would leave
    // its pages nothing to open over.
    const std::string task = CurrentTask().empty() ? TaskOf(SourceOf(*next_)) : CurrentTask();
    if (!task.empty() && Chance(0.5)) ApplyTask(task);
  }

  void ApplyTask(const std::string& task) {
    Emit("apply_task " + defaults_ + " 2 " + task);
    taskParams_ = task;
  }

  // The task type of a configurator's source ("2 M TASK"), empty for a policy or local settings.
  static std::string TaskOf(const std::string& source) {
    return source.rfind("2 ", 0) == 0 ? source.substr(source.rfind(' ') + 1) : std::string();
  }

  std::string CurrentTask() const {
    for (const OpenConfigurator& configurator : configurators_)
      if (configurator.name == current_) return TaskOf(configurator.source);
    return {};
  }

  // Policies and the scan task most, every other configuration now and then.
  const Configuration* DrawConfiguration() {
    const std::vector<Configuration>& all = Configurations();
    return Chance(0.6) ? &all[Below(3)] : &Pick(all);
  }

  void Accessor() {
    if (accessor_.empty()) {
      accessor_ = Name("A");
      Emit("accessor " + accessor_);
    }
  }

  // The GUI's root exists once a page made it.
  void Root() {
    if (pages_.empty()) return;
    if (controller_.empty()) {
      controller_ = Name("G");
      Emit("dispatch_create " + controller_ + " ZORIZARERUV.Ndp10Controller");
    }
    if (root_.empty()) {
      root_ = Name("R");
      Emit("dispatch_get " + controller_ + " GetObject " + root_ + " \"\"");
    }
  }

  void Configurator() {
    Accessor();
    const Configuration& configuration = *next_;
    next_ = DrawConfiguration();
    // Its task's defaults, now and then left as another type's.
    if (configuration.kind == 2 && taskParams_ != configuration.task && depth_ > 0 && Chance(0.9)) {
      if (defaults_.empty() || !policy_) Defaults();
      ApplyTask(configuration.task);
    }
    const std::string name = Name("C");
    Emit("create_configurator " + accessor_ + " " + SourceOf(configuration) + " " + name);
    configurators_.push_back({name, SourceOf(configuration), {}});
    if (Chance(0.9)) SetInterfaces(configurators_.back());
  }

  // Two or three configurators open at once, as a console with as many windows has them, now and
  // then a grouping among them: the steps after interleave their pages.
  void Windows() {
    const std::size_t count = 2 + Below(2);
    for (std::size_t i = 0; i < count; ++i) {
      Configurator();
      if (Chance(0.3)) Grouping();
    }
  }

  void SetInterfaces(OpenConfigurator& configurator) {
    Emit("set_interfaces " + configurator.name);
    configurator.layout = configurator.source;
    current_ = configurator.name;
  }

  // The layout of the pages of its kind, for each configurator of that kind (mode 0) that has its
  // interfaces.
  void Grouping() {
    const int kind = Chance(0.75) ? 0 : 1;
    const std::string query = Name("Q"), out = Name("O");
    Emit("query QNPlugin::IPropGrouping " + query);
    Emit("grouping " + query + " " + std::to_string(kind) + " " + out);
    if (depth_ > 0)
      for (OpenConfigurator& configurator : configurators_)
        if (!configurator.layout.empty() && configurator.source == std::to_string(kind) + " 0 null")
          configurator.layout = GroupingSource(kind);
    held_.push_back({query, Kind::Button, nullptr, "grouping", {}});
  }

  // What a console asks of a configurator's pages before it makes them: their count, a name, a
  // title (now and then past the last page).
  void PageTexts() {
    if (configurators_.empty()) return;
    const OpenConfigurator& configurator = Pick(configurators_);
    const PageTable* table = TableOf(configurator.layout.empty() ? configurator.source : configurator.layout);
    const std::size_t count = table != nullptr ? table->dialogs.size() : 1;
    const std::string index = std::to_string(Chance(0.1) ? count + Below(3) : Below(count));
    switch (Below(3)) {
      case 0:
        return Emit("page_count " + configurator.name);
      case 1:
        return Emit("page_name " + configurator.name + " " + index);
      default:
        return Emit("page_title " + configurator.name + " " + index);
    }
  }

  void CreatePage() {
    // Pages of a layout the catalogue knows, of any configurator that has one, in any order.
    std::vector<OpenConfigurator*> laid;
    for (OpenConfigurator& configurator : configurators_) {
      const PageTable* table = TableOf(configurator.layout);
      if (table != nullptr && !table->dialogs.empty()) laid.push_back(&configurator);
    }
    if (laid.empty()) {
      std::vector<OpenConfigurator*> known;
      for (OpenConfigurator& configurator : configurators_) {
        const PageTable* its = TableOf(configurator.source);
        if (its != nullptr && !its->dialogs.empty()) known.push_back(&configurator);
      }
      if (known.empty()) return Configurator();
      SetInterfaces(*Pick(known));
      return CreatePage();
    }
    const OpenConfigurator* configurator = Pick(laid);
    // Now and then one without its interfaces, or past its layout's pages.
    if (Chance(0.05)) configurator = &Pick(configurators_);
    const PageTable* table = TableOf(configurator->layout.empty() ? configurator->source : configurator->layout);
    if (table == nullptr || table->dialogs.empty()) return;
    const std::size_t index = Below(table->dialogs.size()) + (Chance(0.03) ? table->dialogs.size() : 0);
    const std::string dialog = index < table->dialogs.size() ? table->dialogs[index] : std::string();
    // Two pages showing one dialog leave the items found on either unjudged: now and then only.
    if (std::any_of(pages_.begin(), pages_.end(), [&](const PageHeld& p) { return p.dialog == dialog; }) &&
        Chance(0.6))
      return;
    const std::string name = Name("P");
    Emit("create_page " + configurator->name + " " + std::to_string(index) + " " + name);
    // A page that does not open leaves no name to use.
    const std::string task = TaskOf(configurator->source);
    const bool opens = depth_ > 0 && !configurator->layout.empty() && !dialog.empty() &&
                       (task.empty() || task == taskParams_);
    if (!opens) return;
    pages_.push_back({name, dialog});
    if (Chance(0.6)) Emit("set_active " + name);
    // Its dialog, looked for: the page made is the one its layout names.
    if (Chance(0.3)) {
      Root();
      if (root_.empty()) return;
      const std::string item = Name("N");
      Emit("dispatch_get " + root_ + " GetItem " + item + " " + dialog + " 0 true");
      Emit("release " + item);
    }
  }

  // A page that opened and the dialog it shows, null when none.
  std::pair<const PageHeld*, const DialogDescription*> DialogOfSomePage() {
    std::vector<std::pair<const PageHeld*, const DialogDescription*>> known;
    for (const PageHeld& page : pages_) {
      const auto found = dialogs_.find(page.dialog);
      if (found != dialogs_.end()) known.emplace_back(&page, &found->second);
    }
    return known.empty() ? std::pair<const PageHeld*, const DialogDescription*>{} : Pick(known);
  }

  void GetField(const std::string& page, const DialogDescription& dialog) {
    Root();
    if (dialog.fields.empty() || root_.empty()) return;
    const std::string path = Pick(dialog.fields);
    const std::string name = Name("F");
    Emit("dispatch_get " + root_ + " GetItem " + name + " " + path + " 0 true");
    held_.push_back({name, Kind::Field, nullptr, path, page});
  }

  void GetList(const std::string& page, const DialogDescription& dialog) {
    Root();
    if (dialog.lists.empty() || root_.empty()) return;
    const ListDescription& list = Pick(dialog.lists);
    if (Chance(0.5) || list.buttons.empty()) {
      const std::string name = Name("L");
      Emit("dispatch_get " + root_ + " GetItem " + name + " " + list.path + " 0 true");
      held_.push_back({name, Kind::List, &list, {}, page});
    } else {
      const std::string button = Pick(list.buttons);
      const std::string name = Name("B");
      Emit("dispatch_get " + root_ + " GetItem " + name + " " + list.path + "." + button + " 0 true");
      held_.push_back({name, Kind::Button, &list, button, page});
    }
  }

  // A round of a list as a user makes one: its rows counted, a row added through its editor (or
  // the first row selected and edited), counted again; then the page is mostly applied, so that
  // the check run reads the rows back.
  void ListRound(const std::string& page, const DialogDescription& dialog) {
    Root();
    std::vector<const ListDescription*> lists;
    for (const ListDescription& list : dialog.lists)
      if (!list.editor.empty() && !list.columns.empty()) lists.push_back(&list);
    if (lists.empty() || root_.empty()) return;
    const ListDescription& list = *Pick(lists);
    const std::string name = Name("L"), rows = Name("W");
    Emit("dispatch_get " + root_ + " GetItem " + name + " " + list.path + " 0 true");
    Emit("dispatch_get " + name + " Children " + rows);
    Emit("dispatch_call " + rows + " GetCount");
    held_.push_back({name, Kind::List, &list, {}, page});
    held_.push_back({rows, Kind::Rows, &list, {}, page});
    const bool edit = Chance(0.3);
    if (edit) {
      const std::string row = Name("I");
      Emit("dispatch_get " + rows + " GetItemByIdx " + row + " 0");
      Emit("dispatch_call " + row + " Select true");
      selected_.insert(page + "|" + list.path);
    }
    const std::string button = Name("B");
    Emit("dispatch_get " + root_ + " GetItem " + button + " " + list.path + (edit ? ".Edit" : ".Add") + " 0 true");
    const Held clicked{button, Kind::Button, &list, edit ? "Edit" : "Add", page};
    held_.push_back(clicked);
    // A copy: the editor's steps grow held_.
    Click(clicked);
    Emit("dispatch_call " + rows + " GetCount");
    if (Chance(0.6)) Emit("apply " + page);
  }

  // An item of a page's tree to walk from: its dialog, or a group of its fields.
  void GetTreeItem(const DialogDescription& dialog) {
    Root();
    if (root_.empty()) return;
    std::string path = dialog.id;
    if (!dialog.fields.empty() && Chance(0.5)) {
      const std::string& field = Pick(dialog.fields);
      path = field.substr(0, field.rfind('.'));
    }
    const std::string name = Name("N");
    Emit("dispatch_get " + root_ + " GetItem " + name + " " + path + " 0 true");
    held_.push_back({name, Kind::Node, nullptr, path, {}});
  }

  // A child by index (now and then past the last one), or the parent, of any item.
  void Relative(const Held& item) {
    const std::string name = Name("N");
    if (Chance(0.7)) {
      const bool past = Chance(0.15);
      const std::size_t index = past ? 6 + Below(94) : Below(6);
      Emit("dispatch_get " + item.name + " GetItemByIdx " + name + " " + std::to_string(index));
      // Mostly past the last child: the failed name is not used again.
      if (past) return;
    } else {
      Emit("dispatch_get " + item.name + " GetParent " + name);
    }
    held_.push_back({name, Kind::Node, nullptr, {}, {}});
  }

  void NodeStep(const Held& node) {
    switch (Below(10)) {
      case 0:
      case 1:
      case 2:
        return Relative(node);
      case 3:
        return Emit("dispatch_call " + node.name + " GetCount");
      case 4:
        return Emit("dispatch_call " + node.name + (Chance(0.5) ? " Id" : " Type"));
      case 5: {
        const std::string name = Name("W");
        Emit("dispatch_get " + node.name + " Children " + name);
        return held_.push_back({name, Kind::Rows, nullptr, {}, {}});
      }
      case 6:
        return Click(node);
      default:
        return EditField(node);
    }
  }

  // The same item once more, under a name of its own.
  void CloneOf(const Held& item) {
    Held clone = item;
    clone.name = Name("Z");
    Emit("dispatch_get " + item.name + " Clone " + clone.name);
    held_.push_back(clone);
  }

  std::vector<const Held*> HeldOf(Kind kind) const {
    std::vector<const Held*> found;
    for (const Held& held : held_)
      if (held.kind == kind && held.detail != "grouping") found.push_back(&held);
    return found;
  }

  std::string Number() {
    static const std::vector<std::string> numbers = {"0", "1", "2", "3", "5", "7", "42", "100", "1000", "-1",
                                                     "65535", "4294967295"};
    return Pick(numbers);
  }

  void EditField(const Held& field) {
    if (!field.page.empty()) edited_ = field.page;
    switch (Below(6)) {
      case 0:
      case 1:
      case 2:
        return Emit("dispatch_call " + field.name + " SetValueInteger " + Number());
      case 3:
        return Emit("dispatch_call " + field.name + " SetValueString \"" +
                    (Chance(0.5) ? Number() : std::string("C:\\\\Walk\\\\") + std::to_string(Below(100))) + "\"");
      case 4:
        return Emit("dispatch_call " + field.name + " SetCheck " + (Chance(0.5) ? "true" : "false"));
      default: {
        static const std::vector<std::string> reads = {"ValueInteger", "Text", "Check", "Enable"};
        return Emit("dispatch_call " + field.name + " " + Pick(reads));
      }
    }
  }

  void ListStep(const Held& list) {
    switch (Below(4)) {
      case 0: {
        const std::string name = Name("W");
        Emit("dispatch_get " + list.name + " Children " + name);
        return held_.push_back({name, Kind::Rows, list.list, {}, list.page});
      }
      case 1: {
        if (list.list == nullptr || list.list->columns.empty()) return Emit("dispatch_call " + list.name + " GetCount");
        const std::string name = Name("H");
        Emit("dispatch_get " + list.name + " GetItem " + name + " \"cols\"");
        return held_.push_back({name, Kind::Cols, list.list, {}, list.page});
      }
      case 2:
        return Emit("dispatch_call " + list.name + " Enable");
      default:
        return Emit("dispatch_call " + list.name + " GetCount");
    }
  }

  void RowsStep(const Held& rows) {
    if (Chance(0.3)) return Emit("dispatch_call " + rows.name + " GetCount");
    const std::string name = Name("I");
    Emit("dispatch_get " + rows.name + " GetItemByIdx " + name + " " + std::to_string(Below(4)));
    held_.push_back({name, Kind::Row, rows.list, {}, rows.page});
  }

  void ColsStep(const Held& cols) {
    if (cols.list == nullptr || cols.list->columns.empty()) return;
    const std::string name = Name("K");
    const std::string column = Pick(cols.list->columns);
    Emit("dispatch_get " + cols.name + " GetItem " + name + " \"" + column + "\"");
    held_.push_back({name, Kind::Column, cols.list, column, cols.page});
  }

  void RowStep(const Held& row) {
    const std::vector<const Held*> columns = HeldOf(Kind::Column);
    if (!columns.empty() && Chance(0.6)) {
      const std::string name = Name("X");
      Emit("dispatch_get " + row.name + " Cell " + name + " " + Pick(columns)->name);
      return held_.push_back({name, Kind::Cell, row.list, {}, row.page});
    }
    if (Chance(0.7)) {
      if (!row.page.empty()) edited_ = row.page;
      if (row.list != nullptr) selected_.insert(row.page + "|" + row.list->path);
      return Emit("dispatch_call " + row.name + " Select true");
    }
    Emit("dispatch_call " + row.name + " Selected");
  }

  void CellStep(const Held& cell) {
    if (!cell.page.empty()) edited_ = cell.page;
    switch (Below(4)) {
      case 0:
        return Emit("dispatch_call " + cell.name + " Text");
      case 1:
        return Emit("dispatch_call " + cell.name + " ValueInteger");
      default:
        return Emit("dispatch_call " + cell.name + " SetValueInteger " + Number());
    }
  }

  // Whether a click of the button opens its list's editor: Add, or Edit with a row selected, of a
  // page still open and editable (or of an editor's run), and not an editor that is open already.
  bool Opens(const Held& button) const {
    if (button.list == nullptr || button.list->editor.empty() || depth_ == 0) return false;
    if (std::find(editors_.begin(), editors_.end(), button.list->editor) != editors_.end()) return false;
    const std::string list = button.page + "|" + button.list->path;
    if (button.detail != "Add" && !(button.detail == "Edit" && selected_.count(list))) return false;
    if (button.page.empty()) return !editors_.empty();
    const auto page = std::find_if(pages_.begin(), pages_.end(), [&](const PageHeld& p) { return p.name == button.page; });
    return page != pages_.end() && !readonly_.count(button.page);
  }

  // A click; on one that opens an editor, what the user does in the editor first.
  void Click(const Held& button) {
    if (!button.page.empty()) edited_ = button.page;
    if (Opens(button) && modal_ < 3 && Chance(0.75)) Editor(button.list->editor);
    if (button.detail == "Delete" && button.list != nullptr) selected_.erase(button.page + "|" + button.list->path);
    Emit("dispatch_call " + button.name + " Click 0");
    OuterCallReturned();
  }

  void Editor(const std::string& editor) {
    Emit("modal_begin");
    ++modal_;
    editors_.push_back(editor);
    const std::size_t heldBefore = held_.size();
    const std::size_t pagesBefore = pages_.size();
    const auto found = dialogs_.find(editor);
    const int steps = static_cast<int>(Below(6));
    for (int i = 0; i < steps; ++i) {
      if (found != dialogs_.end() && Chance(0.7)) {
        EditorStep(found->second);
      } else {
        Step(true);
      }
    }
    // What the block made may never exist: a run that does not come leaves it unmade.
    if (held_.size() > heldBefore) held_.resize(heldBefore);
    if (pages_.size() > pagesBefore) pages_.resize(pagesBefore);
    editors_.pop_back();
    --modal_;
    Emit(Chance(0.7) ? "modal_end ok" : "modal_end cancel");
  }

  void EditorStep(const DialogDescription& editor) {
    Root();
    if (root_.empty()) return;
    if (!editor.lists.empty() && Chance(0.25)) {
      const ListDescription& list = Pick(editor.lists);
      if (!list.buttons.empty()) {
        const std::string name = Name("B");
        const std::string button = Pick(list.buttons);
        Emit("dispatch_get " + root_ + " GetItem " + name + " " + list.path + "." + button + " 0 true");
        Held held{name, Kind::Button, &list, button, {}};
        return Click(held);
      }
    }
    if (trees_ && Chance(0.2)) {
      // The editor's own tree, walked down to an item to edit.
      const std::string dialog = Name("N");
      Emit("dispatch_get " + root_ + " GetItem " + dialog + " " + editor.id + " 0 true");
      held_.push_back({dialog, Kind::Node, nullptr, editor.id, {}});
      Relative(held_.back());
      if (Chance(0.5)) Relative(held_.back());
      return EditField(held_.back());
    }
    if (editor.fields.empty()) return;
    const std::string name = Name("E");
    Emit("dispatch_get " + root_ + " GetItem " + name + " " + Pick(editor.fields) + " 0 true");
    Held held{name, Kind::Field, nullptr, {}, {}};
    EditField(held);
    if (Chance(0.5)) Emit("release " + name);
  }

  // The context menu's command, with what happens in a modal run it may open.
  void ContextMenu() {
    if (menu_.empty()) {
      menu_ = Name("M");
      Emit("query QNPlugin::IContextMenuExtender " + menu_);
      Emit("set_context " + menu_);
    }
    // Its dialog runs only while the plug-in is loaded and a page gave the thread its GUI root.
    if (depth_ > 0 && !pages_.empty() && modal_ < 3 && Chance(0.5)) {
      Emit("modal_begin");
      ++modal_;
      const int steps = static_cast<int>(Below(4));
      for (int i = 0; i < steps; ++i) Step(true);
      --modal_;
      Emit(Chance(0.7) ? "modal_end ok" : "modal_end cancel");
    }
    Emit("run_command " + menu_ + " Offline_Data_Access");
    OuterCallReturned();
  }

  // What the plug-in's unloading took: the script's names stay with the host, the walk uses none.
  void Unloaded() {
    pages_.clear(), held_.clear(), configurators_.clear(), current_.clear(), selected_.clear();
    readonly_.clear(), taskParams_.clear();
    accessor_.clear(), defaults_.clear(), root_.clear(), controller_.clear(), menu_.clear();
  }

  // After a call that may have run a modal block: a deinit inside it unloads now.
  void OuterCallReturned() {
    if (modal_ > 0 || !unloadWaits_) return;
    unloadWaits_ = false;
    if (depth_ == 0) Unloaded();
  }

  void DropOne() {
    // Anything the script holds, in any order.
    std::vector<std::function<void()>> choices;
    if (!held_.empty()) {
      choices.push_back([this] {
        const std::size_t i = Below(held_.size());
        Emit("release " + held_[i].name);
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
      });
    }
    if (!pages_.empty()) {
      choices.push_back([this] {
        const std::size_t i = Below(pages_.size());
        Emit("release " + pages_[i].name);
        readonly_.erase(pages_[i].name);
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
      });
    }
    if (!configurators_.empty()) {
      choices.push_back([this] {
        const std::size_t i = Below(configurators_.size());
        Emit("release " + configurators_[i].name);
        if (configurators_[i].name == current_) current_.clear();
        configurators_.erase(configurators_.begin() + static_cast<std::ptrdiff_t>(i));
      });
    }
    if (!root_.empty()) choices.push_back([this] { Emit("release " + root_), root_.clear(); });
    if (!controller_.empty()) choices.push_back([this] { Emit("release " + controller_), controller_.clear(); });
    if (!defaults_.empty()) choices.push_back([this] { Emit("release " + defaults_), defaults_.clear(); });
    if (!menu_.empty()) choices.push_back([this] { Emit("release " + menu_), menu_.clear(); });
    if (!choices.empty()) Pick(choices)();
  }

  // One step, by weight; inside an editor's run (`inside`) the steps that reach outside it.
  void Step(bool inside) {
    struct Choice {
      double weight;
      std::function<void()> run;
    };
    std::vector<Choice> choices;
    const auto [page, dialog] = DialogOfSomePage();
    const auto add = [&](double weight, std::function<void()> run) { choices.push_back({weight, std::move(run)}); };
    if (!inside) {
      add(depth_ == 0 ? 6 : 0.4, [this] { Emit("init"), ++depth_; });
      add(depth_ > 0 ? 0.6 : 0.1, [this] {
        Emit("deinit");
        if (depth_ > 0 && --depth_ == 0) Unloaded();
      });
      add(0.6, [this] { Defaults(); });
      add(configurators_.size() < 4 ? 3 : 0.5, [this] { Configurator(); });
      if (configurators_.size() < 2) add(0.5, [this] { Windows(); });
      if (!configurators_.empty()) {
        add(0.5, [this] { SetInterfaces(configurators_[Below(configurators_.size())]); });
        add(1, [this] { PageTexts(); });
      }
      add(0.4, [this] { Grouping(); });
      add(pages_.size() < 3 ? 4 : 1, [this] { CreatePage(); });
      add(0.4, [this] {
        static const std::vector<std::string> storages = {"POLICY_SETTINGS", "LOCAL_SETTINGS"};
        Emit("storage_save " + Pick(storages) + " walk-" + std::to_string(++saved_) + ".json");
      });
      add(0.2, [this] { Emit("params_save TASK_PARAMS walk-" + std::to_string(++saved_) + ".json"); });
      add(0.2, [this] { Emit("window_log"); });
      add(0.3, [this] { ContextMenu(); });
    } else {
      // Inside a run the plug-in goes once the console's outermost call has returned.
      add(0.3, [this] {
        Emit("deinit");
        if (depth_ > 0 && --depth_ == 0) unloadWaits_ = true;
      });
      add(0.2, [this] { Emit("init"), ++depth_; });
    }
    if (!pages_.empty()) {
      add(inside ? 0.5 : 2, [this] { Emit("set_active " + Pick(pages_).name); });
      add(0.5, [this] { Emit("kill_active " + Pick(pages_).name); });
      add(inside ? 0.8 : 3, [this] { Emit("apply " + Pick(pages_).name); });
      add(inside ? 0.6 : 0.8, [this] {
        const std::string& page = Pick(pages_).name;
        const bool on = Chance(0.6);
        Emit("set_readonly " + page + (on ? " 1" : " 0"));
        if (on) readonly_.insert(page);
        else readonly_.erase(page);
      });
      add(0.2, [this] { Emit("can_leave " + Pick(pages_).name); });
    }
    if (!pages_.empty()) {
      if (root_.empty() || controller_.empty()) add(inside ? 0.1 : 2, [this] { Root(); });
      add(0.2, [this] { root_.clear(), Root(); });
    }
    if (dialog != nullptr) {
      const std::string name = page->name;
      add(inside ? 0.8 : 4, [this, name, dialog = dialog] { GetField(name, *dialog); });
      add(inside ? 0.8 : 4, [this, name, dialog = dialog] { GetList(name, *dialog); });
      if (!inside) add(1.5, [this, name, dialog = dialog] { ListRound(name, *dialog); });
      if (trees_) add(inside ? 0.4 : 1.5, [this, dialog = dialog] { GetTreeItem(*dialog); });
    }
    const auto each = [&](Kind kind, double weight, std::function<void(const Held&)> run) {
      const std::vector<const Held*> found = HeldOf(kind);
      if (found.empty()) return;
      add(weight, [this, found, run] {
        const Held held = *found[Below(found.size())];
        run(held);
      });
    };
    each(Kind::Field, 6, [this](const Held& h) { EditField(h); });
    each(Kind::List, 3, [this](const Held& h) { ListStep(h); });
    each(Kind::Rows, 3, [this](const Held& h) { RowsStep(h); });
    each(Kind::Cols, 2, [this](const Held& h) { ColsStep(h); });
    each(Kind::Row, 3, [this](const Held& h) { RowStep(h); });
    each(Kind::Cell, 3, [this](const Held& h) { CellStep(h); });
    each(Kind::Button, inside ? 2 : 4, [this](const Held& h) { Click(h); });
    each(Kind::Node, inside ? 2 : 3, [this](const Held& h) { NodeStep(h); });
    if (trees_)
      for (const Kind kind : {Kind::Field, Kind::List, Kind::Button}) each(kind, 0.3, [this](const Held& h) { Relative(h); });
    for (const Kind kind : {Kind::Field, Kind::List, Kind::Rows, Kind::Row, Kind::Cols, Kind::Column, Kind::Cell,
                            Kind::Button, Kind::Node})
      each(kind, 0.1, [this](const Held& h) { CloneOf(h); });
    add(inside ? 0.8 : 2.5, [this] { DropOne(); });
    double total = 0;
    for (const Choice& choice : choices) total += choice.weight;
    double at = std::uniform_real_distribution<double>(0, total)(rng_);
    for (const Choice& choice : choices) {
      if ((at -= choice.weight) <= 0) return choice.run();
    }
    choices.back().run();
  }

  std::mt19937_64 rng_;
  const Dialogs& dialogs_;
  std::vector<std::string> lines_;
  int named_ = 0;
  int depth_ = 0;
  int modal_ = 0;
  int saved_ = 0;
  bool policy_ = false;
  bool unloadWaits_ = false;
  bool trees_ = true;   // whether the walk finds items through the pages' trees
  std::string edited_;  // the page whose items were edited last  // a deinit inside a run left depth 0
  const Configuration* next_ = nullptr;  // the configuration the walk opens next
  std::string taskParams_;               // the task type whose defaults TASK_PARAMS holds
  std::set<std::string> selected_;       // lists (page|path) with a row selected
  std::set<std::string> readonly_;       // pages made read-only
  std::vector<std::string> editors_;     // the editors whose runs are queued around the step
  std::string accessor_, defaults_, controller_, root_, current_, menu_;
  std::vector<OpenConfigurator> configurators_;
  std::vector<PageHeld> pages_;
  std::vector<Held> held_;
};

}  // namespace

std::string GenerateWalk(std::uint64_t seed, const Dialogs& dialogs) { return Walk(seed, dialogs).Script(); }

std::string MutateScript(std::uint64_t seed, const std::vector<std::string>& scripts, const Dialogs& dialogs) {
  std::mt19937_64 rng(seed);
  const auto below = [&](std::size_t n) {
    return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::vector<std::string> lines = Lines(scripts[below(scripts.size())]);
  const int mutations = 1 + static_cast<int>(below(4));
  for (int m = 0; m < mutations; ++m) {
    switch (below(6)) {
      case 0: {  // this one's start, another's end
        const std::vector<std::string> other = Lines(scripts[below(scripts.size())]);
        lines.resize(below(lines.size() + 1));
        lines.insert(lines.end(), other.begin() + static_cast<std::ptrdiff_t>(below(other.size() + 1)), other.end());
        break;
      }
      case 1:  // a line dropped
        if (!lines.empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(below(lines.size())));
        break;
      case 2: {  // a line doubled further on
        if (lines.empty()) break;
        const std::size_t from = below(lines.size());
        const std::size_t to = from + below(lines.size() - from) + 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(to, lines.size())), lines[from]);
        break;
      }
      case 3:  // two lines swapped
        if (lines.size() >= 2) std::swap(lines[below(lines.size())], lines[below(lines.size())]);
        break;
      case 4: {  // a line of another script
        const std::vector<std::string> other = Lines(scripts[below(scripts.size())]);
        if (!other.empty())
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(below(lines.size() + 1)), other[below(other.size())]);
        break;
      }
      default: {  // a walk's steps, over names of their own
        Walk walk(rng(), dialogs);
        const std::vector<std::string> steps = walk.Steps(1 + static_cast<int>(below(8)));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(below(lines.size() + 1)), steps.begin(), steps.end());
        break;
      }
    }
  }
  return Join(lines);
}

}  // namespace walker
