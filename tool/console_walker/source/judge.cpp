#include "judge.h"

#include "catalogue.h"
#include "process.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

namespace walker {

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) {
          ++i;
          word += line[i] == 'n' ? '\n' : line[i] == 't' ? '\t' : line[i];
        } else {
          word += line[i];
        }
        ++i;
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

std::vector<Executed> SplitTranscript(const std::string& transcript) {
  std::vector<Executed> commands;
  std::vector<std::size_t> open;  // clicks whose modal runs have not closed
  std::size_t current = 0;
  std::istringstream in(transcript);
  std::string line;
  static const std::string kRun = "  modal run of \"";
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) == 0) {
      commands.emplace_back();
      commands.back().words = SplitWords(line.substr(2));
      current = commands.size() - 1;
      commands.back().end = current;
      for (const std::size_t owner : open) commands[owner].end = current;
      continue;
    }
    if (commands.empty()) continue;
    if (line.rfind(kRun, 0) == 0) {
      const std::size_t quote = line.find('"', kRun.size());
      const std::string dialog = line.substr(kRun.size(), quote == std::string::npos ? 0 : quote - kRun.size());
      const std::string rest = quote == std::string::npos ? std::string() : line.substr(quote + 1);
      const auto result = [](const std::string& text) -> std::string {
        if (text.find("closes with OK") != std::string::npos) return "OK";
        if (text.find("closes with cancel") != std::string::npos) return "cancel";
        return {};
      };
      if (rest.rfind(" closes with", 0) == 0 && !open.empty()) {
        current = open.back();
        open.pop_back();
        commands[current].result = result(rest);
      } else if (rest.find(" queued line") != std::string::npos && rest.rfind(": nothing", 0) != 0) {
        // The run's own lines follow as commands, until it closes.
        commands[current].run = dialog;
        open.push_back(current);
      } else {
        commands[current].run = dialog;
        commands[current].result = result(rest);
      }
    }
    commands[current].lines.push_back(line);
  }
  return commands;
}

std::string SanitizerReport(const std::string& transcript) {
  for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             "runtime error:", "AddressSanitizer:DEADLYSIGNAL", "ERROR: UndefinedBehaviorSanitizer"}) {
    const std::size_t at = transcript.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t start = transcript.rfind('\n', at);
    const std::size_t end = transcript.find('\n', at);
    return transcript.substr(
        start == std::string::npos ? 0 : start + 1,
        end == std::string::npos ? std::string::npos : end - (start == std::string::npos ? 0 : start + 1));
  }
  return {};
}

bool HasErrorLine(const Executed& command) {
  for (const std::string& line : command.lines) {
    for (const char* prefix : {"  gui: ", "  automation: ", "  failed: ", "  error ", "line "})
      if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

namespace {

// An answer line of `object.member(` with S_OK; its answer after the comma, if any.
std::optional<std::string> OkAnswer(const Executed& command, const std::string& object, const std::string& member) {
  const std::string start = object + "." + member + "(";
  for (const std::string& line : command.lines) {
    if (line.rfind(start, 0) != 0) continue;
    const std::size_t at = line.rfind(") = 0x00000000");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t comma = line.find(", ", at);
    return comma == std::string::npos ? std::string() : line.substr(comma + 2);
  }
  return std::nullopt;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Page {
  std::string configuration;  // "K M TASK"
  int kind = -1;
  std::string source;  // the table it was made from
  int grouping = -1;
  int index = 0;
  std::string dialog;  // "" a wizard step or none, "?" not known
  bool alive = true;
  bool readonly = false;  // the console's read-only message reached its window
  int life = 0;
};

// What an automation object is to a list: the list (or a field: a root item), its rows, columns,
// one row or cell, a button, an item of an editor's dialog; or an item whose path is not known
// (found through another item's tree).
enum class Of { Item, Rows, Cols, Column, Row, Cell, Button, Editor, Other };

struct Object {
  std::string page;  // the page it was found on, empty when not known
  std::string path;  // a root item's automation path
  bool field = false;
  int life = 0;
  Of of = Of::Item;
  std::string list;                                // the list's path
  std::string name;                                // a column's or a button's name
  long index = -1;                                 // a row's index when it was found
  int shape = 0;                                   // the list's rows' order when it was found
  std::size_t run = static_cast<std::size_t>(-1);  // an editor item's run
  // Levels below its page's (or its editor's) dialog item, -1 when not known: above the dialog
  // its items are no longer that page's (the pages share one top item).
  int depth = -1;
};

// A list's changes and reads in the order they ran, replayed once its loaded row count is known.
struct ListOp {
  enum Kind { Found, Count, Select, Delete, MoveUp, MoveDown, Open, Commit, Cell } kind;
  explicit ListOp(Kind of) : kind(of) {}
  std::size_t seq = 0;
  long index = -1;
  bool exists = false;  // Found: a row, not null
  std::size_t run = 0;  // Open, Commit: the click that opened the editor
  bool add = false;
  bool keep = false;                         // Commit: the row added or changed
  bool clean = false;                        // Commit: the click answered S_OK without an error line
  std::map<std::string, std::string> cells;  // Commit: what the editor set, by field
  std::string column, value, what;
};

struct ListLog {
  std::string page, path;
  std::vector<ListOp> ops;
  bool unknown = false;  // something changed it that the model cannot follow
  int shape = 0;         // counts what may renumber its rows
  std::size_t firstChange = static_cast<std::size_t>(-1);
};

// An editor's modal run while it lasts.
struct OpenRun {
  std::size_t owner;
  std::string dialog;
  std::string list;  // the key of the list whose button opened it
  bool add = false;
  std::map<std::string, std::string> cells;
  std::string what;
  bool unknown = false;  // an item of its dialog whose path is not known was changed
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Edit {
  std::size_t seq;
  std::string page;  // empty when not known
  std::string identity;
  std::string member, value, what;
  bool clean;
};

struct Writer {
  std::size_t seq;
  std::string page;  // a page's clean apply, else empty
};

constexpr const char* kStorages[] = {"POLICY_SETTINGS", "LOCAL_SETTINGS", "TASK_PARAMS"};

class Model {
 public:
  explicit Model(const Dialogs& dialogs) : dialogs_(dialogs) {}

  Judgement Run(const std::vector<Executed>& commands) {
    for (seq_ = 0; seq_ < commands.size(); ++seq_) {
      // Runs whose commands are over close before the next one, innermost first.
      while (!runs_.empty() && commands[runs_.back().owner].end < seq_) CloseRun(commands[runs_.back().owner]);
      if (seq_ > outerEnd_ || seq_ == 0) {
        // The console's outermost call is back: what a deinitialisation inside its runs left waiting
        // is done now.
        EndOuterCall();
        outerStart_ = seq_;
        outerEnd_ = commands[seq_].end;
      }
      const Executed& command = commands[seq_];
      for (const std::string& line : command.lines)
        if (line.rfind("  failed: ", 0) == 0 && line.find(") handed out ") != std::string::npos)
          judgement_.failure = "changed page text: " + line.substr(10);
      if (!judgement_.failure.empty()) return judgement_;
      if (!command.words.empty() && RefusedByHost(command)) ++judgement_.figures.refusedLines;
      if (!command.words.empty() && !RefusedByHost(command)) Step(command);
      if (!judgement_.failure.empty()) return judgement_;
      modifiable_ = modifiable_ || AnyEditable();
    }
    while (!runs_.empty()) CloseRun(commands[runs_.back().owner]);
    EndOuterCall();
    Conclude();
    return judgement_;
  }

 private:
  const std::string& Word(const Executed& command, std::size_t i) const {
    static const std::string none;
    return i < command.words.size() ? command.words[i] : none;
  }

  void Unload() {
    ++life_;
    for (auto& [name, page] : pages_) page.alive = false;
    configurators_.clear();
  }

  void EndOuterCall() {
    if (unloadWaits_ && depth_ == 0) Unload();
    unloadWaits_ = false;
  }

  // A line the host refused (a name it does not hold, a wrong word): the plug-in never saw it.
  static bool RefusedByHost(const Executed& command) {
    for (const std::string& line : command.lines)
      if (line.rfind("line ", 0) == 0) return true;
    return false;
  }

  void Write(const std::string& storage, const std::string& page) {
    if (!storage.empty()) writers_[storage].push_back(Writer{seq_, page});
  }

  void Step(const Executed& c) {
    const std::string& verb = c.words[0];
    if (verb == "set_active" || verb == "kill_active" || verb == "apply") {
      // The page may show its lists' rows anew: rows found before may be other rows.
      const auto named = pageNames_.find(Word(c, 1));
      if (named != pageNames_.end())
        for (auto& [key, log] : lists_)
          if (log.page == named->second) ++log.shape;
    }
    if (verb == "init") {
      ++depth_;
    } else if (verb == "deinit") {
      if (seq_ != outerStart_) judgement_.deinitInsideRun = true;
      if (depth_ > 0 && --depth_ == 0) {
        // Inside a modal run the plug-in goes only once the console's outermost call has returned,
        // and not at all when an init came meanwhile.
        if (seq_ != outerStart_)
          unloadWaits_ = true;
        else
          Unload();
      }
    } else if (verb == "create_configurator" && c.words.size() >= 6) {
      const std::string name = Word(c, 5);
      bool made = false;
      for (const std::string& line : c.lines) made = made || EndsWith(line, " = " + name);
      if (made)
        configurators_[name] = Configurator{Word(c, 2) + " " + Word(c, 3) + " " + Word(c, 4), {}, -1};
      else
        configurators_.erase(name);
    } else if (verb == "set_interfaces") {
      const auto found = configurators_.find(Word(c, 1));
      if (found != configurators_.end()) {
        found->second.layout = found->second.configuration;
        found->second.grouping = -1;
      }
    } else if (verb == "grouping") {
      Grouping(c);
    } else if ((verb == "page_count" || verb == "page_name" || verb == "page_title") && c.words.size() >= 2) {
      CheckPageTable(c);
    } else if (verb == "create_page" && c.words.size() >= 4) {
      CreatePage(c);
    } else if (verb == "release" && c.words.size() == 2) {
      const std::string& name = Word(c, 1);
      if (pageNames_.count(name)) pages_[pageNames_[name]].alive = false;
      pageNames_.erase(name);
      configurators_.erase(name);
      objects_.erase(name);
      roots_.erase(name);
    } else if (verb == "apply" && c.words.size() == 2) {
      const auto named = pageNames_.find(Word(c, 1));
      if (named == pageNames_.end()) return;
      const Page& page = pages_[named->second];
      const std::string storage = StorageOf(page.kind);
      const bool clean = page.alive && page.life == life_ && !HasErrorLine(c) && page.configuration.size() > 2 &&
                         page.configuration[2] == '0';
      Write(storage, clean ? named->second : std::string());
    } else if (verb == "set_readonly") {
      const auto named = pageNames_.find(Word(c, 1));
      if (named == pageNames_.end()) return;
      readonly_.emplace_back(seq_, named->second);
      for (const std::string& line : c.lines) {
        if (line.find(": RWM_QNQWCON_PPN_SET_READONLY ") == std::string::npos ||
            !EndsWith(line.substr(0, line.rfind(" = ")), " to window"))
          continue;
        pages_[named->second].readonly = Word(c, 2) == "1";
      }
    } else if (verb == "window_log") {
      bool modified = false;
      for (const std::string& line : c.lines)
        modified = modified || line.find("RWM_QNQWCON_PPN_PAGE_MODIFIED") != std::string::npos;
      if (modified && !modifiable_)
        judgement_.failure = "read-only bypassed: the page-modified message came while every page was read-only";
      modifiable_ = AnyEditable();
    } else if (verb == "apply_policy") {
      Write("POLICY_SETTINGS", {});
    } else if (verb == "apply_task") {
      Write("TASK_PARAMS", {});
    } else if ((verb == "storage_save" || verb == "params_save") && Word(c, 2) == "storage-" + Word(c, 1) + ".json") {
      if (!HasErrorLine(c)) saved_[Word(c, 1)] = seq_;
    } else if (verb == "storage_load") {
      Write(Word(c, 1), {});
    } else if (verb == "params_load") {
      Write(Word(c, 1), {});
    } else if (verb == "apply_default_data") {
      for (const char* storage : kStorages) Write(storage, {});
    } else if (verb == "dispatch_get" && c.words.size() >= 4) {
      DispatchGet(c);
    } else if (verb == "dispatch_call" && c.words.size() >= 3) {
      DispatchCall(c);
    }
  }

  static int ModeOf(const std::string& configuration) {
    const std::size_t space = configuration.find(' ');
    return space == std::string::npos ? -1 : std::atoi(configuration.c_str() + space + 1);
  }

  // A grouping lays out the pages of its kind (the policy's for a policy or its defaults, the
  // local settings'): each configurator of that kind in mode 0 given its interfaces before it takes
  // that layout, until its next set_interfaces. The task pad's grouping names no kind and a grouping
  // that answered nothing may have left the tables as they were: their layouts are not known.
  void Grouping(const Executed& c) {
    const bool taskpad = c.words.size() == 3;
    const int kind = taskpad ? 0 : std::atoi(Word(c, 2).c_str());
    const std::string& out = Word(c, c.words.size() - 1);
    bool made = false;
    for (const std::string& line : c.lines)
      made = made || (line.find(".GetGrouping(") != std::string::npos && EndsWith(line, " = " + out));
    for (auto& [name, configurator] : configurators_) {
      if (configurator.layout.empty() || ModeOf(configurator.configuration) != 0) continue;
      const int its = std::atoi(configurator.configuration.c_str());
      const bool ofKind = kind == 0 ? its == 0 || its == 13 : kind == 1 && its == 1;
      if (!ofKind) continue;
      configurator.layout = taskpad || !made ? "?" : GroupingSource(kind);
      configurator.grouping = taskpad || !made ? -1 : kind;
    }
  }

  // The page count, names and titles a configurator answers are its layout's.
  void CheckPageTable(const Executed& c) {
    const auto configurator = configurators_.find(Word(c, 1));
    if (configurator == configurators_.end()) return;
    const PageTable* table = TableOf(configurator->second.layout);
    if (table == nullptr) return;
    const std::string& verb = c.words[0];
    std::string expected;
    if (verb == "page_count") {
      expected = std::to_string(table->dialogs.size());
    } else {
      const std::vector<std::string>& texts = verb == "page_name" ? table->names : table->titles;
      if (texts.size() != table->dialogs.size()) return;
      const std::size_t index = static_cast<std::size_t>(std::atol(Word(c, 2).c_str()));
      expected = index < texts.size() ? "\"" + texts[index] + "\"" : "null";
    }
    const std::string call = Word(c, 1) + ".GetPage";
    for (const std::string& line : c.lines) {
      if (line.rfind(call, 0) != 0 || line.find(" = ") == std::string::npos) continue;
      const std::string answer = line.substr(line.find(" = ") + 3);
      if (answer != expected)
        judgement_.failure = "page mix-up: " + line.substr(0, line.find(" = ")) + " answered " + answer + ", not " +
                             expected + " as " + Word(c, 1) + "'s layout (" + configurator->second.layout +
                             ") names";
      return;
    }
  }

  // Whether the sections describe an item of that path in the dialog: the dialog, a group on the
  // way to a field or a list, a field, a list or one of its buttons.
  bool Described(const std::string& dialog, const std::string& path) const {
    const auto found = dialogs_.find(dialog);
    if (found == dialogs_.end()) return false;
    const auto leads = [&](const std::string& to) {
      return to == path || (to.size() > path.size() && to.compare(0, path.size(), path) == 0 && to[path.size()] == '.');
    };
    if (path == found->second.id) return true;
    for (const std::string& field : found->second.fields)
      if (leads(field)) return true;
    for (const ListDescription& list : found->second.lists) {
      if (leads(list.path)) return true;
      for (const std::string& button : list.buttons)
        if (path == list.path + "." + button) return true;
    }
    return false;
  }

  void CreatePage(const Executed& c) {
    const std::string& name = Word(c, 3);
    bool made = false;
    for (const std::string& line : c.lines)
      made = made || (line.find(".CreatePage(") != std::string::npos && EndsWith(line, " = " + name));
    if (!made) {
      ++judgement_.figures.pagesNotOpened;
      // The host keeps no page under the name.
      if (pageNames_.count(name)) pages_[pageNames_[name]].alive = false;
      pageNames_.erase(name);
      return;
    }
    Page page;
    const auto configurator = configurators_.find(Word(c, 1));
    page.configuration = configurator != configurators_.end() ? configurator->second.configuration : "?";
    page.kind = configurator != configurators_.end() ? std::atoi(page.configuration.c_str()) : -1;
    page.index = std::atoi(Word(c, 2).c_str());
    page.source = configurator != configurators_.end() ? configurator->second.layout : "?";
    page.grouping = configurator != configurators_.end() ? configurator->second.grouping : -1;
    page.life = life_;
    page.dialog = "?";
    // The page its configurator's layout names at the index: its own table, or the grouping of its
    // kind made for it last.
    if (const PageTable* table = TableOf(page.source)) {
      if (page.index >= 0 && static_cast<std::size_t>(page.index) < table->dialogs.size()) {
        page.dialog = table->dialogs[static_cast<std::size_t>(page.index)];
      } else {
        judgement_.failure = "page mix-up: " + Word(c, 1) + ".CreatePage(" + Word(c, 2) + ") made a page where " +
                             Word(c, 1) + "'s layout (" + page.source + ") has " +
                             std::to_string(table->dialogs.size()) + " pages";
        return;
      }
    }
    if (pageNames_.count(name)) pages_[pageNames_[name]].alive = false;
    const std::string id = "#" + std::to_string(++made_);
    pageNames_[name] = id;
    pages_[id] = page;
  }

  // Whether a live page may take an edit.
  bool AnyEditable() const {
    for (const auto& [id, page] : pages_)
      if (page.alive && page.life == life_ && !page.readonly) return true;
    return false;
  }

  // The one live page showing `dialog`, empty when none or more than one may.
  std::string PageShowing(const std::string& dialog) const {
    std::string found;
    for (const auto& [name, page] : pages_) {
      if (!page.alive || page.life != life_) continue;
      if (page.dialog == "?") return {};
      if (page.dialog != dialog) continue;
      if (!found.empty()) return {};
      found = name;
    }
    return found;
  }

  void DispatchGet(const Executed& c) {
    const std::string& from = Word(c, 1);
    const std::string& member = Word(c, 2);
    const std::string& out = Word(c, 3);
    objects_.erase(out);
    roots_.erase(out);
    const std::optional<std::string> answer = OkAnswer(c, from, member);
    if (roots_.count(from) && member == "GetItem" && answer != out) MissingItem(c);
    const auto source = objects_.find(from);
    if (answer && source != objects_.end() && source->second.of == Of::Rows && member == "GetItemByIdx") {
      // A row or none: either tells how many rows there are.
      ListOp found{ListOp::Found};
      found.index = std::atol(Word(c, 4).c_str());
      found.exists = *answer == out;
      Log(source->second, found);
    }
    if (!answer || *answer != out) return;
    if (member == "GetObject" || (roots_.count(from) && member == "Clone")) {
      roots_.insert(out);
      return;
    }
    Object object;
    object.life = life_;
    if (roots_.count(from) && member == "GetItem") {
      object.path = Word(c, 4);
      const std::size_t dot = object.path.find('.');
      const std::string dialog = object.path.substr(0, dot);
      if (dialog != "Editor") {
        object.page = PageShowing(dialog);
        object.field = IsField(dialog, object.path);
        object.depth = static_cast<int>(std::count(object.path.begin(), object.path.end(), '.'));
        const std::size_t last = object.path.rfind('.');
        const std::string tail = last == std::string::npos ? std::string() : object.path.substr(last + 1);
        object.list = object.path;
        if (tail == "Add" || tail == "Edit" || tail == "Delete" || tail == "MoveUp" || tail == "MoveDown" ||
            tail == "Export" || tail == "Import") {
          object.of = Of::Button;
          object.list = object.path.substr(0, last);
          object.name = tail;
        }
      } else {
        object.of = Of::Editor;
        for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
          if (object.path != run->dialog && object.path.rfind(run->dialog + ".", 0) != 0) continue;
          object.run = run->owner;
          object.depth = static_cast<int>(std::count(
              object.path.begin() + static_cast<std::ptrdiff_t>(run->dialog.size()), object.path.end(), '.'));
          break;
        }
      }
    } else if (roots_.count(from)) {
      // Between the root and the pages' dialogs: items of no one page.
      object.of = Of::Other;
    } else {
      const auto parent = objects_.find(from);
      if (parent == objects_.end()) return;
      const Object& from = parent->second;
      if (member == "Clone") {
        objects_[out] = from;
        return;
      }
      object.page = from.page;
      object.life = from.life;
      object.list = from.list;
      object.shape = from.shape;
      if (from.of == Of::Item && member == "Children") {
        object.of = Of::Rows;
      } else if (from.of == Of::Item && member == "GetItem" && Word(c, 4) == "cols") {
        object.of = Of::Cols;
      } else if (from.of == Of::Cols) {
        object.of = Of::Column;
        if (member == "GetItem") object.name = Word(c, 4);
      } else if (from.of == Of::Rows && member == "GetItemByIdx") {
        object.of = Of::Row;
        object.index = std::atol(Word(c, 4).c_str());
        object.shape = ListOf(from).shape;
      } else if (from.of == Of::Row && member == "Cell") {
        object.of = Of::Cell;
        object.index = from.index;
        object.shape = from.shape;
        const auto column = objects_.find(Word(c, 4));
        if (column != objects_.end() && column->second.of == Of::Column) object.name = column->second.name;
      } else {
        object.of = Of::Other;
        object.run = from.run;
        if (member == "GetItemByIdx" && from.depth >= 0) object.depth = from.depth + 1;
        if (member == "GetParent" && from.depth > 0) object.depth = from.depth - 1;
        if (member == "GetParent" && from.depth <= 0) {
          // The dialog's parent holds every page's dialog.
          object.page.clear();
          object.run = kNone;
        }
      }
    }
    objects_[out] = object;
  }

  // A path the root found nothing at. An item the sections describe in a dialog that one live page,
  // made by index from a layout the model knows, shows: the root finds it, or that page is another.
  void MissingItem(const Executed& c) {
    const std::string& path = Word(c, 4);
    const std::string dialog = path.substr(0, path.find('.'));
    for (const auto& [id, page] : pages_)
      if (page.alive && page.life == life_ && page.dialog == dialog) judgement_.missingOnShownPages.insert(path);
    // S_FALSE alone: an item no longer shown, or a GUI gone with the plug-in, says so itself.
    bool missing = false;
    for (const std::string& line : c.lines) {
      missing = missing || line.find(") = 0x00000001") != std::string::npos;
      if (line.rfind("  automation: ", 0) == 0) return;
    }
    if (!missing || !Described(dialog, path)) return;
    const std::string shown = PageShowing(dialog);
    if (shown.empty()) return;
    // The root finds a path's first name anywhere: another page's group of that name takes it.
    for (const auto& [id, page] : pages_) {
      if (id == shown || !page.alive || page.life != life_) continue;
      const auto other = dialogs_.find(page.dialog);
      if (other == dialogs_.end()) return;
      const auto holds = [&](const std::string& path) {
        return path.find("." + dialog + ".") != std::string::npos || EndsWith(path, "." + dialog);
      };
      for (const std::string& field : other->second.fields)
        if (holds(field)) return;
      for (const ListDescription& list : other->second.lists)
        if (holds(list.path)) return;
    }
    const Page& page = pages_[shown];
    judgement_.failure = "page mix-up: the page made as index " + std::to_string(page.index) + " of a " +
                         page.configuration + " configurator (its layout " + page.source + ") shows no " + dialog +
                         ": GetItem " + path + " found nothing";
  }

  static std::string KeyOf(const std::string& page, const std::string& list) { return page + "|" + list; }

  ListLog& ListOf(const Object& object) {
    ListLog& log = lists_[KeyOf(object.page, object.list)];
    log.page = object.page;
    log.path = object.list;
    return log;
  }

  // A list's change or read; one through a page the model does not know spoils every list of
  // that path.
  void Log(const Object& object, ListOp op) {
    if (object.list.empty()) return;
    const bool change = op.kind != ListOp::Found && op.kind != ListOp::Count;
    if (object.page.empty()) {
      if (change) unknownLists_.insert(object.list);
      return;
    }
    ListLog& log = ListOf(object);
    op.seq = seq_;
    if (change && log.firstChange == kNone) log.firstChange = seq_;
    log.ops.push_back(op);
  }

  void Spoil(const Object& object) {
    if (object.page.empty())
      unknownLists_.insert(object.list);
    else
      ListOf(object).unknown = true;
  }

  // What an automation call does to the rows of a list the model follows.
  void ListCall(const Executed& c, const Object& object) {
    const std::string& name = Word(c, 1);
    const std::string& member = Word(c, 2);
    const std::optional<std::string> answer = OkAnswer(c, name, member);
    const bool clean = answer.has_value() && !HasErrorLine(c);
    if (member == "GetCount" && (object.of == Of::Rows || object.of == Of::Item)) {
      if (!answer || answer->empty() || !std::isdigit(static_cast<unsigned char>((*answer)[0]))) return;
      ListOp count{ListOp::Count};
      count.index = std::atol(answer->c_str());
      return Log(object, count);
    }
    if (object.of == Of::Row && member == "Select") {
      if (!clean || Word(c, 3) != "true" || object.shape != ListOf(object).shape) return Spoil(object);
      ListOp select{ListOp::Select};
      select.index = object.index;
      return Log(object, select);
    }
    if (object.of == Of::Cell && member == "SetValueInteger") {
      if (!clean || object.name.empty() || object.shape != ListOf(object).shape) return Spoil(object);
      ListOp cell{ListOp::Cell};
      cell.index = object.index;
      cell.column = object.name;
      cell.value = Word(c, 3);
      cell.what = name + ".SetValueInteger(" + cell.value + ")";
      return Log(object, cell);
    }
    // A cell's text or check: what a column reads back of it is not known.
    if (object.of == Of::Cell && (member == "SetValueString" || member == "SetCheck")) return Spoil(object);
    if (object.of == Of::Editor && (member == "SetValueInteger" || member == "SetValueString" || member == "SetCheck")) {
      if (!clean || object.run == kNone || runs_.empty()) return;
      for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
        if (run->owner != object.run) continue;
        // The dialog's own item is no field of the row.
        if (object.path.size() <= run->dialog.size()) {
          run->unknown = true;
          break;
        }
        const std::string field = object.path.substr(run->dialog.size() + 1);
        // A field of the row itself reads back through the column of its name.
        // A check box's value as a column reads it is not known: the row's field is left unread.
        if (member == "SetCheck")
          run->cells.erase(field);
        else if (field.find('.') == std::string::npos && IsField(run->dialog, object.path))
          run->cells[field] = EditValue(member, Word(c, 3));
        break;
      }
      return;
    }
    if (object.of != Of::Button || member != "Click" || object.list.empty()) return;
    // An editor's commit or an added row leaves the rows where they were; the other buttons do not.
    if (object.name != "Add" && object.name != "Edit") ++ListOf(object).shape;
    if (object.name == "Add" || object.name == "Edit") {
      if (c.run.empty()) return Spoil(object);
      for (const OpenRun& run : runs_)
        if (run.dialog == c.run) Spoil(object);  // whose editor an item belongs to is not clear
      OpenRun run{seq_,
                  c.run,
                  object.page.empty() ? std::string() : KeyOf(object.page, object.list),
                  object.name == "Add",
                  {},
                  name + ".Click on " + object.path};
      if (object.page.empty()) unknownLists_.insert(object.list);
      if (object.name == "Edit") {
        ListOp open{ListOp::Open};
        open.run = seq_;
        Log(object, open);
      }
      runs_.push_back(run);
      if (c.end == seq_) CloseRun(c);  // nothing queued: it closed at once
      return;
    }
    if (!clean) return Spoil(object);
    if (object.name == "Delete") return Log(object, ListOp(ListOp::Delete));
    if (object.name == "MoveUp") return Log(object, ListOp(ListOp::MoveUp));
    if (object.name == "MoveDown") return Log(object, ListOp(ListOp::MoveDown));
    Spoil(object);
  }

  // An editor's run closed: its row added or changed only with OK and a click answered without a
  // word against it.
  void CloseRun(const Executed& owner) {
    OpenRun run = runs_.back();
    runs_.pop_back();
    if (run.list.empty()) return;
    ListLog& log = lists_[run.list];
    if (owner.result.empty() || run.unknown) {
      log.unknown = true;
      return;
    }
    ListOp commit{ListOp::Commit};
    commit.seq = seq_;
    commit.run = run.owner;
    commit.add = run.add;
    commit.clean = OkAnswer(owner, Word(owner, 1), "Click").has_value() && !HasErrorLine(owner);
    commit.keep = commit.clean && owner.result == "OK";
    commit.cells = run.cells;
    commit.what = run.what;
    if (commit.keep && log.firstChange == kNone) log.firstChange = seq_;
    log.ops.push_back(commit);
  }

  // A change through an item whose path is not known: it may have reached any field or list of
  // the settings, or, inside an editor, its row.
  void UnknownChange(std::size_t run) {
    for (OpenRun& open : runs_) {
      if (run == kNone || open.owner != run) continue;
      open.unknown = true;
      return;
    }
    unknownChanges_.push_back(seq_);
  }

  // Whether such a change came after `from` (kNone: from the start) and before `to`.
  bool UnknownChangeBetween(std::size_t from, std::size_t to) const {
    for (const std::size_t at : unknownChanges_)
      if ((from == kNone || at > from) && at < to) return true;
    return false;
  }

  static std::string EditValue(const std::string& member, const std::string& value) {
    if (member != "SetValueString") return value;
    std::string quoted = "\"";
    for (const char ch : value) quoted += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
    return quoted + "\"";
  }

  void DispatchCall(const Executed& c) {
    const std::string& name = Word(c, 1);
    const std::string& member = Word(c, 2);
    const bool changes =
        member == "SetValueInteger" || member == "SetValueString" || member == "SetCheck" || member == "Click";
    const auto found = objects_.find(name);
    if (changes || member == "Select" || member == "Expand" || member == "DoCommand") {
      if (roots_.count(name)) UnknownChange(kNone);
      // An item that is no field, a list's button or an editor's item: what it changes is not known.
      if (found != objects_.end() &&
          (found->second.of == Of::Other || (found->second.of == Of::Item && !found->second.field)))
        UnknownChange(found->second.run);
    }
    if (found != objects_.end()) ListCall(c, found->second);
    if (member == "Enable" && found != objects_.end() && !found->second.page.empty()) {
      const Page& page = pages_[found->second.page];
      const std::optional<std::string> answer = OkAnswer(c, name, member);
      if (page.alive && page.life == life_ && page.readonly && answer && *answer == "true")
        judgement_.failure = "enabled while read-only: " + name + ".Enable() answered true on a read-only page";
      return;
    }
    if (!changes) return;
    const bool clean = OkAnswer(c, name, member).has_value() && !HasErrorLine(c);
    if (found == objects_.end()) return;
    const Object& object = found->second;
    if (clean && !object.page.empty()) {
      const Page& page = pages_[object.page];
      if (object.life != life_) {
        judgement_.failure = "silent edit: " + name + "." + member + " answered S_OK without a word after deinit";
        return;
      }
      if (!page.alive) {
        judgement_.failure =
            "silent edit: " + name + "." + member + " answered S_OK without a word after its page was released";
        return;
      }
    }
    if (!object.field || member == "Click") return;
    Edit edit{seq_, object.page, object.path.substr(object.path.find('.') + 1), {}, {}, {}, clean};
    const std::string value = Word(c, 3);
    if (member == "SetValueInteger") {
      edit.member = "ValueInteger";
      edit.value = value;
    } else if (member == "SetValueString") {
      edit.member = "Text";
      edit.value = EditValue(member, value);
    } else {
      edit.member = "Check";
      edit.value = value == "true" || value == "1" ? "1" : "0";
    }
    edit.what = name + "." + member + "(" + value + ") on " + object.path;
    edits_.push_back(edit);
  }

  struct Replayed {
    enum { Holds, Contradicts, Ambiguous } outcome = Holds;
    std::vector<std::pair<int, std::map<std::string, std::string>>> rows;  // at the cut: id, cells
    std::string lost;  // an editor's OK answered S_OK for a row that was gone
  };

  // The list's rows from `loaded` rows on; `rows` as they were after the command `cut`.
  static Replayed Replay(const ListLog& log, std::size_t loaded, std::size_t cut) {
    Replayed r;
    std::vector<std::pair<int, std::map<std::string, std::string>>> rows;
    for (std::size_t i = 0; i < loaded; ++i) rows.push_back({static_cast<int>(i), {}});
    int next = static_cast<int>(loaded);
    int selected = -1;
    std::map<std::size_t, int> editing;
    bool taken = false;
    const auto at = [&](int id) -> long {
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == id) return static_cast<long>(i);
      return -1;
    };
    for (const ListOp& op : log.ops) {
      if (!taken && op.seq > cut) r.rows = rows, taken = true;
      const long size = static_cast<long>(rows.size());
      switch (op.kind) {
        case ListOp::Found:
          if ((op.index >= 0 && op.index < size) != op.exists) r.outcome = Replayed::Contradicts;
          break;
        case ListOp::Count:
          if (op.index != size) r.outcome = Replayed::Contradicts;
          break;
        case ListOp::Select:
          if (op.index < 0 || op.index >= size)
            r.outcome = Replayed::Contradicts;
          else
            selected = rows[static_cast<std::size_t>(op.index)].first;
          break;
        case ListOp::Cell:
          if (op.index < 0 || op.index >= size)
            r.outcome = Replayed::Contradicts;
          else
            rows[static_cast<std::size_t>(op.index)].second[op.column] = op.value;
          break;
        case ListOp::Open:
          editing[op.run] = selected;
          break;
        case ListOp::Delete:
        case ListOp::MoveUp:
        case ListOp::MoveDown: {
          const long i = at(selected);
          if (i < 0) {
            r.outcome = Replayed::Ambiguous;
            break;
          }
          if (op.kind == ListOp::Delete) {
            rows.erase(rows.begin() + i);
            selected = -1;
          } else if (op.kind == ListOp::MoveUp && i > 0) {
            std::swap(rows[static_cast<std::size_t>(i)], rows[static_cast<std::size_t>(i - 1)]);
          } else if (op.kind == ListOp::MoveDown && i + 1 < size) {
            std::swap(rows[static_cast<std::size_t>(i)], rows[static_cast<std::size_t>(i + 1)]);
          }
          break;
        }
        case ListOp::Commit: {
          if (!op.keep) break;
          if (op.add) {
            rows.push_back({next, op.cells});
            selected = next++;
            break;
          }
          const auto edited = editing.find(op.run);
          if (edited == editing.end() || edited->second < 0) {
            r.outcome = Replayed::Ambiguous;
            break;
          }
          const long i = at(edited->second);
          if (i < 0) {
            if (r.lost.empty()) r.lost = op.what;
            break;
          }
          for (const auto& [field, value] : op.cells) rows[static_cast<std::size_t>(i)].second[field] = value;
          break;
        }
      }
      if (r.outcome != Replayed::Holds) return r;
    }
    if (!taken) r.rows = rows;
    return r;
  }

  // The rows the list must hold after the command `cut`, when exactly one loaded row count agrees
  // with every count and row the walk was answered.
  std::optional<Replayed> Follow(const ListLog& log, std::size_t cut) const {
    if (log.unknown || unknownLists_.count(log.path) || log.firstChange == kNone) return std::nullopt;
    // Rows selected, changed or added through an item the model cannot place.
    if (UnknownChangeBetween(kNone, cut == kNone ? log.ops.back().seq : cut)) return std::nullopt;
    std::optional<Replayed> found;
    for (std::size_t loaded = 0; loaded <= 256; ++loaded) {
      Replayed r = Replay(log, loaded, cut);
      if (r.outcome == Replayed::Ambiguous) return std::nullopt;
      if (r.outcome == Replayed::Contradicts) continue;
      if (found) return std::nullopt;
      found = std::move(r);
    }
    return found;
  }

  void ConcludeLists() {
    for (const auto& [key, log] : lists_) {
      const std::optional<Replayed> r = Follow(log, kNone);
      if (r && !r->lost.empty()) {
        judgement_.failure = "lost row: " + r->lost +
                             " committed the editor's OK answered S_OK without a word, "
                             "but its row had gone while the editor was open";
        return;
      }
    }
  }

  // What the lists of the page whose apply `last` stored must hold.
  void ExpectLists(const std::vector<Writer>& writers, const Writer& last, StoredPage& stored) const {
    for (const auto& [key, log] : lists_) {
      if (log.page != last.page || log.firstChange == kNone || log.firstChange > last.seq) continue;
      bool other = false;
      for (const Writer& writer : writers) other = other || (writer.seq > log.firstChange && writer.page != last.page);
      for (const auto& [at, name] : readonly_) other = other || (name == last.page && at > log.firstChange);
      // The pages of one configurator share the rows: a change through another page is not followed.
      for (const auto& [otherKey, otherLog] : lists_)
        other = other || (otherKey != key && otherLog.path == log.path && otherLog.firstChange != kNone);
      if (other) continue;
      const std::optional<Replayed> r = Follow(log, last.seq);
      if (!r || !r->lost.empty()) continue;
      ExpectedList list;
      list.path = log.path;
      list.count = r->rows.size();
      for (std::size_t i = 0; i < r->rows.size(); ++i)
        for (const auto& [column, value] : r->rows[i].second)
          if (!SetByApply(log.path, column)) list.cells.push_back(ExpectedCell{i, column, value, column + " " + value});
      stored.lists.push_back(list);
    }
  }

  // Why the last clean edit of a field is not read back, empty when it is.
  std::string Unjudged(const Edit& edit) const {
    if (edit.page.empty()) return "its page is not known";
    const Page& page = pages_.at(edit.page);
    const std::string storage = StorageOf(page.kind);
    const auto writers = writers_.find(storage);
    if (writers == writers_.end() || writers->second.empty() || writers->second.back().seq < edit.seq)
      return "not stored after it";
    const Writer& last = writers->second.back();
    if (last.page != edit.page) return "its storage written last by another";
    const auto saved = saved_.find(storage);
    if (saved == saved_.end() || saved->second < last.seq) return "its storage not saved";
    if (page.dialog.empty() || page.dialog == "?") return "its page's dialog not known";
    for (const auto& [at, name] : readonly_)
      if (name == last.page && at > edit.seq) return "its page made read-only";
    if (UnknownChangeBetween(edit.seq, last.seq)) return "a change the model cannot follow";
    return {};
  }

  void CountUnjudged() {
    std::map<std::string, const Edit*> lastEdits;
    for (const Edit& edit : edits_) lastEdits[edit.page + "|" + edit.identity] = &edit;
    for (const auto& [key, edit] : lastEdits) {
      if (!edit->clean) continue;
      const std::string why = Unjudged(*edit);
      if (!why.empty()) ++judgement_.figures.unjudged[why];
    }
  }

  void Conclude() {
    ConcludeLists();
    if (!judgement_.failure.empty()) return;
    CountUnjudged();
    for (const char* storage : kStorages) {
      const auto writers = writers_.find(storage);
      if (writers == writers_.end() || writers->second.empty()) continue;
      const Writer& last = writers->second.back();
      if (last.page.empty()) continue;
      // The check run reads the file the epilogue saves; a modal block left open swallows it.
      const auto saved = saved_.find(storage);
      if (saved == saved_.end() || saved->second < last.seq) continue;
      const Page& page = pages_[last.page];
      if (page.dialog.empty() || page.dialog == "?") continue;
      StoredPage stored;
      stored.storage = storage;
      stored.configuration = page.configuration;
      stored.grouping = page.source == page.configuration ? -1 : page.grouping;
      stored.index = page.index;
      // The last edit of each field in the walk, if it was this page's, clean and stored by its apply.
      std::map<std::string, const Edit*> lastEdits;
      for (const Edit& edit : edits_) lastEdits[edit.identity] = &edit;
      for (const auto& [identity, edit] : lastEdits) {
        if (edit->page != last.page || !edit->clean || edit->seq > last.seq) continue;
        bool otherWriter = false;
        for (const Writer& writer : writers->second)
          otherWriter = otherWriter || (writer.seq > edit->seq && writer.page != last.page);
        bool readonly = false;
        for (const auto& [at, name] : readonly_) readonly = readonly || (name == last.page && at > edit->seq);
        if (otherWriter || readonly || UnknownChangeBetween(edit->seq, last.seq)) continue;
        stored.expected.push_back(ExpectedValue{page.dialog + "." + identity, edit->member, edit->value, edit->what});
      }
      ExpectLists(writers->second, last, stored);
      judgement_.stored.push_back(stored);
    }
  }

  // Whether the item at `path` (its dialog first) is bound to a field: a group or a list holds
  // nothing an edit of its own would store.
  bool IsField(const std::string& dialog, const std::string& path) const {
    const auto found = dialogs_.find(dialog);
    if (found == dialogs_.end()) return false;
    const std::vector<std::string>& fields = found->second.fields;
    return std::find(fields.begin(), fields.end(), path) != fields.end();
  }

  const Dialogs& dialogs_;
  std::size_t seq_ = 0;
  int depth_ = 0;
  int life_ = 0;
  std::size_t outerStart_ = 0;  // the console's outermost call, and the last line of its runs
  std::size_t outerEnd_ = 0;
  bool unloadWaits_ = false;
  // A configurator the plug-in made and the layout its pages come from: "" before its
  // set_interfaces, then its own table's source (its configuration) or a grouping's, "?" when the
  // model cannot tell.
  struct Configurator {
    std::string configuration;  // "KIND MODE TASK"
    std::string layout;
    int grouping = -1;
  };
  std::map<std::string, Configurator> configurators_;
  std::map<std::string, Page> pages_;  // by a name of the model's own: the script's may be used again
  std::map<std::string, std::string> pageNames_;
  int made_ = 0;
  bool modifiable_ = false;  // since the last window_log
  std::set<std::string> roots_;
  std::map<std::string, Object> objects_;
  std::vector<Edit> edits_;
  std::map<std::string, std::vector<Writer>> writers_;
  std::vector<std::pair<std::size_t, std::string>> readonly_;
  std::map<std::string, ListLog> lists_;  // by page and path
  std::set<std::string> unknownLists_;    // paths changed through a page the model does not know
  std::vector<std::size_t> unknownChanges_;
  std::map<std::string, std::size_t> saved_;  // by storage: when its file for the check run was saved
  std::vector<OpenRun> runs_;
  Judgement judgement_;
};

}  // namespace

std::string HostNotRun(int status, const std::string& transcript) {
  if (status == kNotStarted || status == 2) {
    std::string last;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) last = line;
    return "status " + std::to_string(status) + ": " + (last.empty() ? "no output" : last);
  }
  for (const Executed& command : SplitTranscript(transcript)) {
    if (command.words.empty() || command.words[0] != "init") continue;
    if (std::find(command.lines.begin(), command.lines.end(), "InitPlugin() = 0x00000000") == command.lines.end())
      return "init answered " + (command.lines.empty() ? std::string("nothing") : command.lines.front());
  }
  return {};
}

std::size_t AnswerStart(const std::string& line) {
  if (line.rfind("  queued ", 0) == 0) return line.size();
  // Lines below a command (indented) are what the host found or the plug-in did.
  if (line.empty() || line[0] == ' ') return 0;
  // The call and its arguments, then " = " and the answer: the first " = " outside quotes and
  // parentheses ends what the host wrote of the script's own words.
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && line.compare(i, 3, " = ") == 0) {
      return i + 3;
    }
  }
  // A call without an answer ("P.Apply()", "DeinitPlugin()") is all the script's own words.
  std::size_t name = 0;
  while (name < line.size() && (std::isalnum(static_cast<unsigned char>(line[name])) || line[name] == '_' ||
                                line[name] == '.' || line[name] == ':'))
    ++name;
  if (name > 0 && name < line.size() && line[name] == '(' && line.back() == ')') return line.size();
  return 0;
}

bool AnswerShows(const std::vector<Executed>& commands, const std::string& text) {
  for (const Executed& command : commands)
    for (const std::string& line : command.lines) {
      // The text may name the call it is the answer of, but must hold some of the answer.
      const std::size_t start = AnswerStart(line);
      const std::size_t from = start >= text.size() ? start + 1 - text.size() : 0;
      if (start < line.size() && line.find(text, from) != std::string::npos) return true;
    }
  return false;
}

std::string UnmetClaims(const std::string& script, const std::string& transcript, const Judgement& judgement) {
  const std::vector<Executed> commands = SplitTranscript(transcript);
  const auto shows = [&](const std::string& text) { return AnswerShows(commands, text); };
  const auto named = [](const std::string& path, const std::string& item) {
    return path == item || EndsWith(path, "." + item);
  };
  const auto judged = [&](const std::string& item) {
    for (const StoredPage& page : judgement.stored) {
      for (const ExpectedValue& value : page.expected)
        if (named(value.item, item)) return true;
      for (const ExpectedList& list : page.lists)
        if (named(list.path, item)) return true;
    }
    return false;
  };
  const auto refused = [&](const std::string& path) { return judgement.missingOnShownPages.count(path) != 0; };
  bool claims = false;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    for (const std::string kind : {"reaches", "judges", "refuses"}) {
      const std::string prefix = "# " + kind + ": ";
      if (line.rfind(prefix, 0) != 0) continue;
      claims = true;
      const std::string what = line.substr(prefix.size());
      const bool met = kind == "judges"    ? judged(what)
                       : kind == "refuses" ? refused(what)
                       : what == "deinit inside a run" ? judgement.deinitInsideRun
                                                       : shows(what);
      if (!met) return "unreached: the script " + kind + " " + what + ", the run shows no such thing";
    }
  }
  if (!claims) return "unreached: the script states nothing it must reach";
  // Lines queued for a run that never came did not run where the script meant them to.
  static const std::string kUnrun = "ran in no modal run";
  if (shows(kUnrun) && script.find(kUnrun) == std::string::npos)
    return "unreached: a block of lines queued for a modal run " + kUnrun;
  return {};
}

Judgement JudgeTranscript(const std::string& transcript, const Dialogs& dialogs) {
  return Model(dialogs).Run(SplitTranscript(transcript));
}

std::string Epilogue() {
  return "storage_save POLICY_SETTINGS storage-POLICY_SETTINGS.json\n"
         "storage_save LOCAL_SETTINGS storage-LOCAL_SETTINGS.json\n"
         "params_save TASK_PARAMS storage-TASK_PARAMS.json\n";
}

std::string CheckScript(const std::vector<StoredPage>& stored) {
  std::string script;
  int n = 0;
  for (const StoredPage& page : stored) {
    const std::string file = "storage-" + page.storage + ".json";
    const std::string s = std::to_string(n++);
    script += "init\n";
    // Tasks' and local settings' pages read the policy beside their own settings.
    if (page.storage != "POLICY_SETTINGS") script += "storage_load POLICY_SETTINGS storage-POLICY_SETTINGS.json\n";
    script += page.storage == "TASK_PARAMS" ? "params_load TASK_PARAMS " + file + "\n"
                                            : "storage_load " + page.storage + " " + file + "\n";
    script += "accessor A" + s + "\ncreate_configurator A" + s + " " + page.configuration + " C" + s +
              "\nset_interfaces C" + s + "\n";
    if (page.grouping >= 0)
      script += "query QNPlugin::IPropGrouping Q" + s + "\ngrouping Q" + s + " " + std::to_string(page.grouping) +
                " O" + s + "\n";
    script += "create_page C" + s + " " + std::to_string(page.index) + " P" + s + "\nset_active P" + s + "\n";
    script +=
        "dispatch_create G" + s + " ZORIZARERUV.Ndp10Controller\ndispatch_get G" + s + " GetObject R" + s + " \"\"\n";
    int i = 0;
    for (const ExpectedValue& value : page.expected) {
      const std::string item = "F" + s + "_" + std::to_string(i++);
      script += "dispatch_get R" + s + " GetItem " + item + " " + value.item + " 0 true\n";
      script += "dispatch_call " + item + " " + value.member + "\nrelease " + item + "\n";
    }
    for (std::size_t j = 0; j < page.lists.size(); ++j) {
      const ExpectedList& list = page.lists[j];
      const std::string l = s + "_" + std::to_string(j);
      script += "dispatch_get R" + s + " GetItem L" + l + " " + list.path + " 0 true\ndispatch_get L" + l +
                " Children W" + l + "\ndispatch_call W" + l + " GetCount\ndispatch_get L" + l + " GetItem H" + l +
                " \"cols\"\n";
      std::vector<std::string> columns;
      for (const ExpectedCell& cell : list.cells)
        if (std::find(columns.begin(), columns.end(), cell.column) == columns.end()) {
          script += "dispatch_get H" + l + " GetItem K" + l + "_" + std::to_string(columns.size()) + " \"" +
                    cell.column + "\"\n";
          columns.push_back(cell.column);
        }
      std::string releases;
      for (std::size_t m = 0; m < list.cells.size(); ++m) {
        const ExpectedCell& cell = list.cells[m];
        const std::string c = l + "_" + std::to_string(m);
        const std::size_t k =
            static_cast<std::size_t>(std::find(columns.begin(), columns.end(), cell.column) - columns.begin());
        script += "dispatch_get W" + l + " GetItemByIdx I" + c + " " + std::to_string(cell.row) + "\ndispatch_get I" +
                  c + " Cell X" + c + " K" + l + "_" + std::to_string(k) + "\ndispatch_call X" + c + " Text\n";
        releases += "release X" + c + "\nrelease I" + c + "\n";
      }
      for (std::size_t k = 0; k < columns.size(); ++k) releases += "release K" + l + "_" + std::to_string(k) + "\n";
      script += releases + "release H" + l + "\nrelease W" + l + "\nrelease L" + l + "\n";
    }
    script += "release R" + s + "\nrelease G" + s + "\nrelease P" + s + "\nrelease C" + s + "\ndeinit\n";
  }
  return script;
}

namespace {

// An integer as the host writes it (bare, or quoted text), taken modulo 2^32: a field of four
// bytes takes -1 and 4294967295 alike and reads back either.
std::optional<std::uint32_t> Integer(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::size_t used = 0;
  try {
    const long long value = std::stoll(text, &used, 10);
    if (used != text.size()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  } catch (...) {
    return std::nullopt;
  }
}

bool SameValue(const std::string& member, const std::string& expected, const std::string& read) {
  if (expected == read) return true;
  if (member == "Check") return (expected == "1") == (read == "1" || read == "true");
  const std::optional<std::uint32_t> a = Integer(expected), b = Integer(read);
  return a && b && *a == *b;
}

}  // namespace

std::string JudgeCheck(const std::vector<StoredPage>& stored, const std::string& transcript) {
  const std::vector<Executed> commands = SplitTranscript(transcript);
  int n = 0;
  for (const StoredPage& page : stored) {
    const std::string s = std::to_string(n++);
    for (const Executed& c : commands) {
      if (c.words.empty()) continue;
      if ((c.words[0] == "storage_load" || c.words[0] == "params_load") && c.words.size() == 3 &&
          c.words[2] == "storage-" + page.storage + ".json" && HasErrorLine(c))
        return "stored settings do not load again: " + page.storage + " (" + (c.lines.empty() ? "" : c.lines[0]) + ")";
      if (c.words[0] == "create_page" && c.words.size() >= 4 && c.words[3] == "P" + s) {
        bool made = false;
        for (const std::string& line : c.lines) made = made || line.find(") = P" + s) != std::string::npos;
        if (!made)
          return "stored settings do not load again: no page " + std::to_string(page.index) + " of " +
                 page.configuration + " over the saved " + page.storage;
      }
    }
    int i = 0;
    for (const ExpectedValue& value : page.expected) {
      const std::string item = "F" + s + "_" + std::to_string(i++);
      for (const Executed& c : commands) {
        if (c.words.size() < 3 || c.words[0] != "dispatch_call" || c.words[1] != item) continue;
        const std::optional<std::string> answer = OkAnswer(c, item, value.member);
        if (!answer || !SameValue(value.member, value.value, *answer))
          return "lost edit: " + value.what + " answered S_OK, stored " + (answer ? *answer : "nothing readable") +
                 " after the page's apply, not " + value.value;
      }
    }
    for (std::size_t j = 0; j < page.lists.size(); ++j) {
      const ExpectedList& list = page.lists[j];
      const std::string l = s + "_" + std::to_string(j);
      const auto find = [&](const std::string& verb, const std::string& object) -> const Executed* {
        for (const Executed& c : commands)
          if (c.words.size() >= 3 && c.words[0] == verb && c.words[1] == object) return &c;
        return nullptr;
      };
      const Executed* count = find("dispatch_call", "W" + l);
      const std::optional<std::string> rows = count ? OkAnswer(*count, "W" + l, "GetCount") : std::nullopt;
      if (!rows || *rows != std::to_string(list.count))
        return "lost row: " + list.path + " holds " + (rows ? *rows : std::string("nothing readable")) +
               " rows after the page's apply, not " + std::to_string(list.count);
      std::vector<std::string> columns;
      for (std::size_t m = 0; m < list.cells.size(); ++m) {
        const ExpectedCell& cell = list.cells[m];
        std::size_t k = 0;
        while (k < columns.size() && columns[k] != cell.column) ++k;
        if (k == columns.size()) columns.push_back(cell.column);
        // A column of another name than the field the editor set is not read.
        const std::string column = "K" + l + "_" + std::to_string(k);
        bool known = false;
        for (const Executed& c : commands)
          known = known || (c.words.size() >= 4 && c.words[0] == "dispatch_get" && c.words[3] == column &&
                            OkAnswer(c, c.words[1], "GetItem") == column);
        if (!known) continue;
        const std::string x = "X" + l + "_" + std::to_string(m);
        const Executed* read = find("dispatch_call", x);
        const std::optional<std::string> text = read ? OkAnswer(*read, x, "Text") : std::nullopt;
        if (!text || !SameValue("Text", cell.value, *text))
          return "overwritten row: " + list.path + " row " + std::to_string(cell.row) + " holds " + cell.column + " " +
                 (text ? *text : std::string("nothing readable")) + " after the page's apply, not " + cell.value;
      }
    }
  }
  return {};
}

}  // namespace walker
