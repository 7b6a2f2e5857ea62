#include "judge.h"

#include "catalogue.h"

#include <cstdint>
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
  std::istringstream in(transcript);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) == 0) {
      commands.push_back(Executed{SplitWords(line.substr(2)), {}});
    } else if (!commands.empty()) {
      commands.back().lines.push_back(line);
    }
  }
  return commands;
}

std::string SanitizerReport(const std::string& transcript) {
  for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "AddressSanitizer:DEADLYSIGNAL", "ERROR: UndefinedBehaviorSanitizer"}) {
    const std::size_t at = transcript.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t start = transcript.rfind('\n', at);
    const std::size_t end = transcript.find('\n', at);
    return transcript.substr(start == std::string::npos ? 0 : start + 1,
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
  std::string source;         // the table it was made from
  int grouping = -1;
  int index = 0;
  std::string dialog;         // "" a wizard step or none, "?" not known
  bool alive = true;
  bool readonly = false;  // the console's read-only message reached its window
  int life = 0;
};

struct Object {
  std::string page;  // the page it was found on, empty when not known
  std::string path;  // a root item's automation path
  bool field = false;
  int life = 0;
};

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
  Judgement Run(const std::vector<Executed>& commands) {
    for (seq_ = 0; seq_ < commands.size(); ++seq_) {
      const Executed& command = commands[seq_];
      if (!command.words.empty()) Step(command);
      if (!judgement_.failure.empty()) return judgement_;
      modifiable_ = modifiable_ || AnyEditable();
    }
    Conclude();
    return judgement_;
  }

 private:
  const std::string& Word(const Executed& command, std::size_t i) const {
    static const std::string none;
    return i < command.words.size() ? command.words[i] : none;
  }

  void Write(const std::string& storage, const std::string& page) {
    if (!storage.empty()) writers_[storage].push_back(Writer{seq_, page});
  }

  void Step(const Executed& c) {
    const std::string& verb = c.words[0];
    if (verb == "init") {
      ++depth_;
    } else if (verb == "deinit") {
      if (depth_ > 0 && --depth_ == 0) {
        ++life_;
        for (auto& [name, page] : pages_) page.alive = false;
        configurators_.clear();
      }
    } else if (verb == "create_configurator" && c.words.size() >= 6) {
      const std::string name = Word(c, 5);
      bool made = false;
      for (const std::string& line : c.lines) made = made || EndsWith(line, " = " + name);
      if (made) configurators_[name] = Word(c, 2) + " " + Word(c, 3) + " " + Word(c, 4);
      else configurators_.erase(name);
    } else if (verb == "set_interfaces") {
      const auto found = configurators_.find(Word(c, 1));
      if (found != configurators_.end()) {
        source_ = found->second;
        grouping_ = -1;
      }
    } else if (verb == "grouping") {
      // grouping G KIND OUT fills the table; grouping G OUT does not name its kind.
      if (c.words.size() == 4) {
        source_ = GroupingSource(std::atoi(Word(c, 2).c_str()));
        grouping_ = std::atoi(Word(c, 2).c_str());
      } else {
        source_ = "?";
      }
    } else if (verb == "create_page" && c.words.size() >= 4) {
      CreatePage(c);
    } else if (verb == "release" && c.words.size() == 2) {
      const std::string& name = Word(c, 1);
      if (pageNames_.count(name)) pages_[pageNames_[name]].alive = false;
      pageNames_.erase(name);
      configurators_.erase(name);
      objects_.erase(name);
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
        if (line.find(": RWM_QNQWCON_PPN_SET_READONLY ") == std::string::npos || !EndsWith(line.substr(0, line.rfind(" = ")), " to window"))
          continue;
        pages_[named->second].readonly = Word(c, 2) == "1";
      }
    } else if (verb == "window_log") {
      bool modified = false;
      for (const std::string& line : c.lines) modified = modified || line.find("RWM_QNQWCON_PPN_PAGE_MODIFIED") != std::string::npos;
      if (modified && !modifiable_)
        judgement_.failure = "read-only bypassed: the page-modified message came while every page was read-only";
      modifiable_ = AnyEditable();
    } else if (verb == "apply_policy") {
      Write("POLICY_SETTINGS", {});
    } else if (verb == "apply_task") {
      Write("TASK_PARAMS", {});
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

  void CreatePage(const Executed& c) {
    const std::string& name = Word(c, 3);
    bool made = false;
    for (const std::string& line : c.lines)
      made = made || (line.find(".CreatePage(") != std::string::npos && EndsWith(line, " = " + name));
    if (!made) {
      // The host keeps no page under the name.
      if (pageNames_.count(name)) pages_[pageNames_[name]].alive = false;
      pageNames_.erase(name);
      return;
    }
    Page page;
    const auto configurator = configurators_.find(Word(c, 1));
    page.configuration = configurator != configurators_.end() ? configurator->second : "?";
    page.kind = configurator != configurators_.end() ? std::atoi(page.configuration.c_str()) : -1;
    page.index = std::atoi(Word(c, 2).c_str());
    page.source = source_;
    page.grouping = grouping_;
    page.life = life_;
    page.dialog = "?";
    // The table must be the configurator's own, or a grouping of its kind.
    const bool own = source_ == page.configuration ||
                     (grouping_ >= 0 && page.configuration == std::to_string(grouping_) + " 0 null");
    if (own) {
      const PageTable* table = TableOf(source_);
      if (table != nullptr && page.index >= 0 && static_cast<std::size_t>(page.index) < table->dialogs.size())
        page.dialog = table->dialogs[static_cast<std::size_t>(page.index)];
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
    const std::optional<std::string> answer = OkAnswer(c, from, member);
    if (!answer || *answer != out) return;
    if (member == "GetObject") {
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
        object.field = dot != std::string::npos;
      }
    } else {
      const auto parent = objects_.find(from);
      if (parent == objects_.end()) return;
      object.page = parent->second.page;
      object.life = parent->second.life;
    }
    objects_[out] = object;
  }

  void DispatchCall(const Executed& c) {
    const std::string& name = Word(c, 1);
    const std::string& member = Word(c, 2);
    const bool changes = member == "SetValueInteger" || member == "SetValueString" || member == "SetCheck" ||
                         member == "Click";
    const auto found = objects_.find(name);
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
      std::string quoted = "\"";
      for (const char ch : value) quoted += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
      edit.value = quoted + "\"";
    } else {
      edit.member = "Check";
      edit.value = value == "true" || value == "1" ? "1" : "0";
    }
    edit.what = name + "." + member + "(" + value + ") on " + object.path;
    edits_.push_back(edit);
  }

  void Conclude() {
    for (const char* storage : kStorages) {
      const auto writers = writers_.find(storage);
      if (writers == writers_.end() || writers->second.empty()) continue;
      const Writer& last = writers->second.back();
      if (last.page.empty()) continue;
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
        if (otherWriter || readonly) continue;
        stored.expected.push_back(ExpectedValue{page.dialog + "." + identity, edit->member, edit->value, edit->what});
      }
      judgement_.stored.push_back(stored);
    }
  }

  std::size_t seq_ = 0;
  int depth_ = 0;
  int life_ = 0;
  std::string source_;
  int grouping_ = -1;
  std::map<std::string, std::string> configurators_;
  std::map<std::string, Page> pages_;  // by a name of the model's own: the script's may be used again
  std::map<std::string, std::string> pageNames_;
  int made_ = 0;
  bool modifiable_ = false;  // since the last window_log
  std::set<std::string> roots_;
  std::map<std::string, Object> objects_;
  std::vector<Edit> edits_;
  std::map<std::string, std::vector<Writer>> writers_;
  std::vector<std::pair<std::size_t, std::string>> readonly_;
  Judgement judgement_;
};

}  // namespace

Judgement JudgeTranscript(const std::string& transcript) { return Model().Run(SplitTranscript(transcript)); }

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
    script += "dispatch_create G" + s + " ZORIZARERUV.Ndp10Controller\ndispatch_get G" + s + " GetObject R" + s +
              " \"\"\n";
    int i = 0;
    for (const ExpectedValue& value : page.expected) {
      const std::string item = "F" + s + "_" + std::to_string(i++);
      script += "dispatch_get R" + s + " GetItem " + item + " " + value.item + " 0 true\n";
      script += "dispatch_call " + item + " " + value.member + "\nrelease " + item + "\n";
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
  }
  return {};
}

}  // namespace walker
