// The traffic monitor's port and include lists and the mail monitor's mask list, extended from the
// product's list files in its data folder.
#include <plugin/updatefileshelper.h>

#include <gui_runtime/gui_stub_access.h>
#include <ui_common/helpers.h>
#include <plugin/profile_adm.h>

#include <product/common/object_handle.h>
#include <product/common/root_client.h>

#include <quindle/file_enumerator.h>
#include <quindle/root.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace plugin::update_files {
namespace {

// %Data% must be expanded before these paths are used, and the asterisk is left for the file
// enumerator.
constexpr const char16_t* kWebPortsMask = u"%Data%\\ports_web*.dat";
constexpr const char16_t* kMailPortsMask = u"%Data%\\ports_mail*.dat";
constexpr const char16_t* kIncludeFiles[] = {u"%Data%\\includes.dat", u"%Data%\\includes64.dat"};
constexpr const char16_t* kMaskListFile = u"%Data%\\mask_list.dat";
// The traffic monitor's consumer kinds in order; 3 and 4 read the mail ports, the others the web.
constexpr tDWORD kConsumerKinds[] = {2, 3, 4, 5, 6, 8};

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t'; }
bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
bool IsBreak(char16_t c) noexcept { return c == u'\r' || c == u'\n'; }

std::u16string_view SkipBlanks(std::u16string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Cuts the next line off `rest`, its leading blanks dropped; false when nothing is left.
bool NextListLine(std::u16string_view& rest, std::u16string_view& line) noexcept {
  if (rest.empty()) return false;
  const std::size_t end = rest.find_first_of(u"\r\n");
  if (end == std::u16string_view::npos) {
    line = rest;
    rest = {};
  } else {
    line = rest.substr(0, end);
    std::size_t next = end + 1;
    // Two break characters in a row count as one break, whichever they are. This joins CR LF, and
    // it also swallows an empty line between two LF, which would give no entry anyway.
    if (next < rest.size() && IsBreak(rest[next])) ++next;
    rest.remove_prefix(next);
  }
  // The line may be empty here although the result is true; ParseListText passes over such lines.
  line = SkipBlanks(line);
  return true;
}

// Text without digits gives 0. The arithmetic is unsigned, so "-80" becomes 4294967216, which
// AddPorts then turns down as out of range.
tDWORD ParseLineNumber(std::u16string_view text) noexcept {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  tDWORD value = 0;
  for (; !text.empty() && IsDigit(text.front()); text.remove_prefix(1)) value = value * 10 + (text.front() - u'0');
  return negative ? 0u - value : value;
}

// The entry text after the number; a sign is not skipped and so begins it.
std::u16string_view SkipLineNumber(std::u16string_view text) noexcept {
  text = SkipBlanks(text);
  while (!text.empty() && IsDigit(text.front())) text.remove_prefix(1);
  return SkipBlanks(text);
}

cWString TextOf(std::u16string_view text) {
  cWString made;
  if (!text.empty()) {
    // Assign takes the length in bytes, hence the multiplication. Passing a length also matters
    // because a view into the file text has no terminator of its own.
    made.Assign(text.data(), quindle::kCodePageUtf16, static_cast<tDWORD>(text.size() * sizeof(char16_t)));
  }
  return made;
}

// A copy the heap refused has its texts empty.
bool CopiedWhole(const cTmPort& copy, const cTmPort& source) noexcept {
  return copy.Description.Length() == source.Description.Length();
}
bool CopiedWhole(const cTmInclude& copy, const cTmInclude& source) noexcept {
  return copy.KeyText.Length() == source.KeyText.Length() && copy.ValueText.Length() == source.ValueText.Length();
}
bool CopiedWhole(const cEnabledStrItem& copy, const cEnabledStrItem& source) noexcept {
  return copy.Text.Length() == source.Text.Length();
}

bool TextBefore(const cWString& a, const cWString& b) { return a.Compare(b.Text(), 0) < 0; }

// Only the number counts, so a port cannot appear twice with different descriptions.
struct PortBefore {
  bool operator()(const cTmPort* a, const cTmPort* b) const noexcept { return a->Port < b->Port; }
};
struct IncludeBefore {
  bool operator()(const cTmInclude* a, const cTmInclude* b) const {
    // The value decides between equal keys, so "a=1" and "a=2" are two entries, and only a repeat
    // of both parts is a duplicate.
    const std::int32_t key = a->KeyText.Compare(b->KeyText.Text(), 0);
    return key != 0 ? key < 0 : TextBefore(a->ValueText, b->ValueText);
  }
};
struct MaskBefore {
  bool operator()(const cEnabledStrItem* a, const cEnabledStrItem* b) const { return TextBefore(a->Text, b->Text); }
};

// The list's entries and the files' entries of new keys, ordered by key; Commit rebuilds the list.
template <class List, class Before>
class ListMerge {
 public:
  using Item = std::remove_reference_t<decltype(*std::declval<List&>().begin())>;

  explicit ListMerge(List& list) : list_(list) {
    // The list's own entries go in first, so they win over file entries with the same key. The set
    // holds pointers into the list, which therefore must not change until Commit.
    for (Item& item : list) Insert(&item);
  }
  // An entry made from the arguments; `whole` tells whether the heap gave all its texts.
  template <class Whole, class... Args>
  void Add(Whole whole, Args&&... args) {
    // The entry is built in its final place because the set keeps its address. A deque does not
    // move its elements when one is added or removed at the end, so earlier pointers stay valid.
    added_.emplace_back(std::forward<Args>(args)...);
    if (!whole(added_.back().item)) {
      // One refused text marks the whole merge as failed, and Commit then returns an error without
      // touching the list.
      failed_ = true;
      added_.pop_back();
    } else if (!Insert(&added_.back().item)) {
      added_.pop_back();
    }
  }
  // A new list in key order swapped in; the old one stays when the heap refused any part of it.
  tERROR Commit() {
    if (failed_) return quindle::kErrOutOfMemory;
    List rebuilt;
    if (const tERROR reserved = rebuilt.Reserve(static_cast<tDWORD>(set_.size())); reserved < 0) return reserved;
    for (const Item* item : set_) {
      const Item* const copy = rebuilt.AddCopy(*item);
      // Each copy is checked before the swap, since a record can exist while its texts are
      // missing.
      if (copy == nullptr || !CopiedWhole(*copy, *item)) return quindle::kErrOutOfMemory;
    }
    // The old entries, to which the set still points, are given up here, so a merge object serves
    // for one Commit.
    list_ = std::move(rebuilt);
    return quindle::kOk;
  }

 private:
  bool Insert(Item* item) {
    // Keeps the set sorted and free of duplicates. The search finds the first entry not before the
    // new one; if the new one is not before that entry either, their keys are equal and it is
    // dropped. With 25, 80 and 110 present, another 80 is refused and 100 goes in ahead of 110.
    const auto at = std::lower_bound(set_.begin(), set_.end(), item, Before());
    if (at != set_.end() && !Before()(item, *at)) return false;
    set_.insert(at, item);
    return true;
  }

  List& list_;
  std::vector<Item*> set_;
  // The records are not final and their destructor is not virtual: the deque destroys the final
  // holder, never a record directly.
  struct Added final {
    template <class... Args>
    explicit Added(Args&&... args) : item(std::forward<Args>(args)...) {}
    Item item;
  };
  std::deque<Added> added_;
  bool failed_ = false;
};

using PortMerge = ListMerge<PortList, PortBefore>;
using IncludeMerge = ListMerge<IncludeList, IncludeBefore>;
using MaskMerge = ListMerge<MaskList, MaskBefore>;

// Gives the length the text would have without its outer blanks and breaks: " ab " has its first
// character at 1 and its last at 2, so 2. Text of blanks alone gives 0.
std::size_t TrimmedLength(std::u16string_view text) noexcept {
  const std::size_t first = text.find_first_not_of(u" \t\r\n");
  return first == std::u16string_view::npos ? 0 : text.find_last_not_of(u" \t\r\n") - first + 1;
}

void AddPorts(PortMerge& merge, std::u16string_view text) {
  ParseListText(text, [&](tDWORD number, std::u16string_view entry) {
    // A port outside 0 to 65535 is a damaged line, never another port.
    if (number > 0xFFFFu) return;
    // The length in the file is the measure, because a text the heap refused comes out shorter
    // than its source.
    const auto whole = [&](const cTmPort& port) { return port.Description.Length() == entry.size(); };
    merge.Add(whole, static_cast<std::uint16_t>(number), TextOf(entry));
  });
}
void AddIncludes(IncludeMerge& merge, std::u16string_view text) {
  ParseListText(text, [&](tDWORD number, std::u16string_view entry) {
    // The record receives the uncut entry, and the lengths its two texts should have are worked
    // out here for the check. The first equals sign divides: "a = b=c" gives key length 1 and
    // value length 3. Without one the whole entry is the key and the value is empty.
    const std::size_t separator = entry.find(u'=');
    const std::size_t key = TrimmedLength(entry.substr(0, separator));
    const std::size_t value = separator == std::u16string_view::npos ? 0 : TrimmedLength(entry.substr(separator + 1));
    const auto whole = [&](const cTmInclude& include) {
      return include.KeyText.Length() == key && include.ValueText.Length() == value;
    };
    merge.Add(whole, number, entry);
  });
}
void AddMasks(MaskMerge& merge, std::u16string_view text) {
  ParseListText(text, [&](tDWORD number, std::u16string_view entry) {
    const auto whole = [&](const cEnabledStrItem& mask) { return mask.Text.Length() == entry.size(); };
    // The line's number is passed as the enabled value of the mask, so a line starting with 0 adds
    // a mask that is switched off.
    merge.Add(whole, number, TextOf(entry));
  });
}

// The whole file as UTF-16 text; nothing for an empty path or a file that cannot be read.
template <class Add>
void ReadListFile(const std::u16string& path, Add add) {
  if (path.empty()) return;
  std::string bytes;
  if (ReadFileBytes(cWString(path.c_str()), bytes) < 0) return;
  // An odd last byte is the low byte of a last unit.
  std::u16string text((bytes.size() + 1) / 2, u'\0');
  // The buffer is zero-filled and rounded up to whole units: 5 bytes give 3 units, the last with a
  // high byte of 0.
  if (!bytes.empty()) std::memcpy(text.data(), bytes.data(), bytes.size());
  // The view is valid only during this call, so whatever is kept from it must be copied.
  add(std::u16string_view(text));
}

// The full names of the plain files the mask matches, in the enumerator's order.
std::vector<std::u16string> EnumerateFiles(const std::u16string& mask) {
  std::vector<std::u16string> files;
  IQuindleRoot* const root = g_QuindleRoot;
  if (mask.empty() || root == nullptr) return files;
  cOwnedObject enumerator;
  // A failure to create or set up the enumerator gives an empty list, the same as a mask without
  // matches.
  if (root->CreateObject(enumerator.Put(), quindle::kIidFileEnumerator, quindle::kPidFileEnumerator, 0) < 0 ||
      !enumerator) {
    return files;
  }
  IQuindleSystem& system = *enumerator.Get()->system;
  // The mask is set between the creation of the object and CreateObjectDone, and stepping starts
  // only after both have succeeded.
  if (cWString(mask.c_str()).CopyTo(enumerator.Get(), quindle::kPropEnumMask) < 0 || system.CreateObjectDone() < 0) {
    return files;
  }
  auto& steps = *reinterpret_cast<IQuindleFileEnumerator*>(enumerator.Get());
  while (steps.Next() >= 0) {
    tDWORD folder = 0;
    tDWORD size = 0;
    // An entry whose folder mark cannot be read is treated as a file.
    if (system.GetProperty(&size, quindle::kPropEnumIsFolder, &folder, sizeof folder) >= 0 && folder != 0) continue;
    // The first call, without a buffer, asks for the size in bytes and the second fetches the
    // name. An entry that fails either call is skipped and the enumeration goes on.
    if (system.GetPropertyString(&size, quindle::kPropEnumFullName, nullptr, 0, quindle::kCodePageUtf16) < 0 ||
        size < sizeof(char16_t)) {
      continue;
    }
    std::u16string name(size / sizeof(char16_t), u'\0');
    if (system.GetPropertyString(&size, quindle::kPropEnumFullName, name.data(), size, quindle::kCodePageUtf16) < 0) {
      continue;
    }
    // The reported size may cover a terminator, so the name is cut at its first null character.
    name.resize(std::char_traits<char16_t>::length(name.c_str()));
    files.push_back(std::move(name));
  }
  return files;
}

std::u16string ExpandedOrEmpty(const char16_t* path) {
  std::u16string text(path);
  // A failed expansion may leave a half-expanded path behind, so it is emptied; the readers take
  // an empty path as nothing to read.
  if (!ExpandPathMacros(text)) text.clear();
  return text;
}

}  // namespace

// Calls entry for each line that has both a number and text after it. From "80 http", "note" and
// "443" on three lines only the first is reported, as 80 with "http": the second has no number and
// the third has no text.
void ParseListText(std::u16string_view text, const std::function<void(tDWORD, std::u16string_view)>& entry) {
  // Text after a null character is ignored; without one the whole text is kept.
  text = text.substr(0, text.find(u'\0'));
  std::u16string_view rest = text;
  std::u16string_view line;
  while (NextListLine(rest, line)) {
    // Whatever stands before the first digit or sign is dropped, so a byte order mark at the start
    // of the file does no harm.
    const std::size_t start = line.find_first_of(u"0123456789+-");
    if (start == std::u16string_view::npos) continue;
    line.remove_prefix(start);
    const std::u16string_view entryText = SkipLineNumber(line);
    if (entryText.empty()) continue;
    entry(ParseLineNumber(line), entryText);
  }
}

// Without a GUI stub, or with an empty expansion, the path stays as it was. If a percent sign is
// left over the result is also false, but the path has already been replaced.
bool ExpandPathMacros(std::u16string& path) {
  if (!HasGuiStub()) return false;
  std::u16string expanded = GuiStubExpandRootMacro(path);
  if (expanded.empty()) return false;
  path = std::move(expanded);
  return path.find(u'%') == std::u16string::npos;
}

std::vector<std::u16string> CollectPortFileMasks() {
  std::vector<std::u16string> masks;
  for (const tDWORD kind : kConsumerKinds) {
    const std::u16string mask = ExpandedOrEmpty(kind == 3 || kind == 4 ? kMailPortsMask : kWebPortsMask);
    // Several kinds share a mask, so repeats are dropped and at most two masks remain, the web
    // ports first. A mask that could not be expanded is an empty string here, for which
    // EnumerateFiles returns nothing.
    if (std::find(masks.begin(), masks.end(), mask) == masks.end()) masks.push_back(mask);
  }
  return masks;
}

// This and the next two functions merge text already in memory and pass on the result of Commit;
// on an error the list is unchanged.
tERROR MergePortsFromText(PortList& ports, std::u16string_view text) {
  PortMerge merge(ports);
  AddPorts(merge, text);
  return merge.Commit();
}

tERROR MergeIncludesFromText(IncludeList& includes, std::u16string_view text) {
  IncludeMerge merge(includes);
  AddIncludes(merge, text);
  return merge.Commit();
}

tERROR MergeMasksFromText(MaskList& masks, std::u16string_view text) {
  MaskMerge merge(masks);
  AddMasks(merge, text);
  return merge.Commit();
}

tERROR MergeTrafficPorts(cTrafficMonitorSettings& settings) {
  // One merge spans all the files, so the list is rebuilt once and the first file to name a port
  // supplies its description.
  PortMerge merge(settings.Ports);
  for (const std::u16string& mask : CollectPortFileMasks()) {
    for (const std::u16string& file : EnumerateFiles(mask)) {
      ReadListFile(file, [&](std::u16string_view text) { AddPorts(merge, text); });
    }
  }
  // The extension is optional: if it fails the old list stays in force and the caller still gets
  // kOk.
  static_cast<void>(merge.Commit());
  return quindle::kOk;
}

tERROR MergeTrafficIncludes(CProfileAdm* /*store*/, cTrafficMonitorSettings& settings) {
  IncludeMerge merge(settings.Includes);
  // Both files are read if present; a missing one adds nothing and does not stop the other.
  for (const char16_t* file : kIncludeFiles) {
    ReadListFile(ExpandedOrEmpty(file), [&](std::u16string_view text) { AddIncludes(merge, text); });
  }
  static_cast<void>(merge.Commit());
  return quindle::kOk;
}

tERROR MergeMailMaskList(MaskList& masks) {
  MaskMerge merge(masks);
  ReadListFile(ExpandedOrEmpty(kMaskListFile), [&](std::u16string_view text) { AddMasks(merge, text); });
  static_cast<void>(merge.Commit());
  return quindle::kOk;
}

void UpdateTrafficMonitorLists(CProfileAdm* store) {
  if (store == nullptr) return;
  CProfile* const found = store->FindProfile(u"TrafficMonitor");
  // The settings are loaded on demand, and the types of profile and settings are checked before
  // each cast. If any of this fails, the port and include lists are left alone.
  if (found != nullptr && found->IsBasedOn(CProfileAdm::kSerId) && found->LoadSettingsIfNeeded()) {
    cSerializable* const settings = found->Config.Settings.Get();
    if (settings != nullptr && settings->IsBasedOn(cTrafficMonitorSettings::kSerId)) {
      auto& monitor = static_cast<cTrafficMonitorSettings&>(*settings);
      MergeTrafficPorts(monitor);
      MergeTrafficIncludes(store, monitor);
    }
  }
  // The mail monitor's masks do not depend on the traffic monitor, so they are extended even if
  // that profile was not found.
  if (cMailMonitoringSettings* const mail = GetMailMonitoringSettings(store)) MergeMailMaskList(mail->MaskList);
}

}  // namespace plugin::update_files
