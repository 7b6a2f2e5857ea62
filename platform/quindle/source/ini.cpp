// The INI object over a byte stream: sections and keys in the order first met, values as the
// text after the first '=' with the blanks around keys and values dropped.
#include <quindle/ini.h>
#include <quindle/io.h>

#include "internal.h"

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quindle::core {
namespace {

// The result is a view into the caller's text, so it lives no longer than that text. Counting '\r'
// as a blank lets lines ending in CR LF be split at '\n' alone.
std::string_view Trimmed(std::string_view text) noexcept {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Folds only A to Z, without regard to locale; other bytes must match exactly, so accented letters
// that differ in case make different names.
bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Written out, a line break inside a name or value would be read back as the start of another
// line.
bool HoldsLineBreak(std::string_view text) noexcept {
  return text.find_first_of("\r\n", 0) != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
};

class IniObject final : public BuiltinObject<IQuindleIni> {
 public:
  tERROR GetValue(const char* section, const char* key, char* buffer, tDWORD size, tDWORD* length) override {
    // The length is cleared first, so a missing key leaves 0, while a buffer that is null or too
    // small leaves the size needed. The value "abc" reports 4, its terminator included.
    if (length != nullptr) *length = 0;
    if (section == nullptr || key == nullptr || length == nullptr) return kErrInvalidArgument;
    // Held until the copy is done, because Find returns a pointer into the sections.
    tsa::Lock lock(mutex_);
    const std::string* const value = Find(section, key);
    if (value == nullptr) return kErrNotFound;
    const auto needed = static_cast<tDWORD>(value->size() + 1);
    *length = needed;
    if (buffer == nullptr || size < needed) return kErrBufferTooSmall;
    std::memcpy(buffer, value->c_str(), needed);
    return kOk;
  }
  tERROR SetValue(const char* section, const char* key, const char* value) override {
    if (section == nullptr || key == nullptr || value == nullptr) return kErrInvalidArgument;
    if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value)) return kErrInvalidArgument;
    // Parse ends a section name at the first ']' and a key at the first '=', so neither may hold
    // its own end mark. A value may hold '=', since only the first one on a line splits it.
    if (std::string_view(section).find(']') != std::string_view::npos) return kErrInvalidArgument;
    if (std::string_view(key).find('=') != std::string_view::npos) return kErrInvalidArgument;
    try {
      tsa::Lock lock(mutex_);
      Section& target = SectionNamed(section);
      for (auto& [name, text] : target.keys) {
        if (SameName(name, key)) {
          // The value changes in place, so the key keeps its position and the spelling it was
          // first given. The stream sees nothing of this until Commit.
          text = value;
          return kOk;
        }
      }
      target.keys.emplace_back(key, value);
    } catch (const std::bad_alloc&) {
      return kErrOutOfMemory;
    }
    return kOk;
  }
  // The text is built under the lock but written after it is released, so the stream's code does
  // not run with the mutex held. Comments and lines that Parse skipped are not in the sections and
  // so are not written back.
  tERROR Commit() override {
    if (const tERROR injected = hooks::InjectedFailure("IniCommit")) return injected;
    std::string text;
    try {
      tsa::Lock lock(mutex_);
      for (const Section& section : sections_) {
        text += "[" + section.name + "]\r\n";
        for (const auto& [name, value] : section.keys) text += name + "=" + value + "\r\n";
      }
    } catch (const std::bad_alloc&) {
      return kErrOutOfMemory;
    }
    IQuindleIO* const io = Io();
    if (io == nullptr) return kErrInvalidArgument;
    // WriteAt takes a 32-bit count, which the cast below would otherwise cut short.
    if (text.size() > 0xFFFFFFFFu) return kErrOutOfMemory;
    // Emptied first, so that a shorter text leaves no tail of the old one behind it.
    tERROR result = io->SetSize(0);
    if (result < 0) return result;
    tDWORD written = 0;
    result = io->WriteAt(&written, 0, text.data(), static_cast<tDWORD>(text.size()));
    return result < 0 ? result : kOk;
  }

  // Reads the stream's text into sections and keys.
  tERROR Load() {
    IQuindleIO* const io = Io();
    if (io == nullptr) return kErrInvalidArgument;
    tQWORD size = 0;
    tERROR result = io->GetSize(&size, 0);
    if (result < 0) return result;
    // Refused before any memory is asked for; the bound also lets the size fit the 32-bit count of
    // ReadAt.
    if (size > 0x7FFFFFFFu) return kErrOutOfMemory;
    std::string text;
    try {
      text.resize(static_cast<std::size_t>(size));
      tDWORD read = 0;
      result = io->ReadAt(&read, 0, text.data(), static_cast<tDWORD>(size));
      if (result < 0) return result;
      // Drops the zeros left by the resize when fewer bytes were read, so they are not parsed as
      // text.
      text.resize(read);
      tsa::Lock lock(mutex_);
      Parse(text);
    } catch (const std::bad_alloc&) {
      return kErrOutOfMemory;
    }
    return kOk;
  }

 private:
  IQuindleIO* Io() noexcept {
    // The stream is fetched from the object's property on each use and not kept here, so a Commit
    // writes to whatever the property holds at that time.
    if (system_ == nullptr) return nullptr;
    return static_cast<IQuindleIO*>(system_->GetPropPtr(kPropIniIo));
  }

  void Parse(std::string_view text) TSA_REQUIRES(mutex_) {
    sections_.clear();
    // Points into sections_, which may move when a section is added. That happens only at a header
    // line, where the pointer is set anew from the result.
    Section* current = nullptr;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      // On the last line without a '\n', end is npos and substr takes all that is left.
      std::string_view line = Trimmed(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      // A ';' starts a comment only at the front of a line; after a value it is part of the value.
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        const std::size_t close = line.find(']');
        // A header without ']' clears the current section, so its keys are skipped and do not fall
        // into the section before. A repeated name leads back to the first section, which merges
        // the two.
        current = close == std::string_view::npos ? nullptr : &SectionNamed(Trimmed(line.substr(1, close - 1)));
        continue;
      }
      const std::size_t equals = line.find('=');
      if (current == nullptr || equals == std::string_view::npos) continue;
      const std::string_view key = Trimmed(line.substr(0, equals));
      if (key.empty()) continue;
      const std::string_view value = Trimmed(line.substr(equals + 1));
      bool replaced = false;
      // For a key given twice the later value wins but stays at the first one's place: "a=1",
      // "b=2", "A=3" gives a=3, then b=2.
      for (auto& [name, held] : current->keys) {
        if (SameName(name, key)) {
          held.assign(value);
          replaced = true;
          break;
        }
      }
      if (!replaced) current->keys.emplace_back(std::string(key), std::string(value));
    }
  }

  // Finds the section or adds an empty one at the end. The reference holds until the next section
  // is added.
  Section& SectionNamed(std::string_view name) TSA_REQUIRES(mutex_) {
    for (Section& section : sections_)
      if (SameName(section.name, name)) return section;
    sections_.push_back(Section{std::string(name), {}});
    return sections_.back();
  }

  // The pointer stays good only while the mutex is held and the sections are unchanged. Null
  // covers both a missing section and a missing key.
  const std::string* Find(std::string_view section, std::string_view key) const noexcept TSA_REQUIRES(mutex_) {
    for (const Section& held : sections_) {
      if (!SameName(held.name, section)) continue;
      for (const auto& [name, value] : held.keys)
        if (SameName(name, key)) return &value;
    }
    return nullptr;
  }

  tsa::Mutex mutex_;
  std::vector<Section> sections_ TSA_GUARDED_BY(mutex_);
};

class IniClass final : public BuiltinClassFor<IniObject> {
 public:
  IniClass() noexcept : BuiltinClassFor<IniObject>(kIidIni, kPidIni) {}
  // Loading happens at CreateObjectDone, so the stream property must be set between creation and
  // that call; without it the answer is kErrInvalidArgument.
  tERROR InitDone(hOBJECT object) const override { return From(object).Load(); }
};

}  // namespace

const BuiltinClass& IniBuiltin() {
  static const IniClass instance;
  return instance;
}

}  // namespace quindle::core
