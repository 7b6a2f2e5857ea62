// The address-list text: a character machine over the text and its terminating zero.
#include <ui_common/url_list_text.h>

#include <ui_common/plugin_tracer.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>

namespace product::ui {
namespace {

// Marks a position that has not been seen yet; TakeEntry refuses it.
constexpr tDWORD kUnset = 0xFFFFFFFFu;

// Counting the carriage return as blank lets "\r\n" line ends pass on empty lines and behind a
// group header.
bool IsBlank(char16_t c) noexcept { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// The first two states handle the ungrouped addresses at the top. Once a header is opened the
// machine stays among the other five, so ungrouped addresses can stand only before the first
// group.
enum class State { kLineStart, kAddress, kHeaderOpened, kGroupName, kAfterHeader, kGroupLineStart, kGroupAddress };

// The entry between the two positions (end excluded), trimmed of white space at both ends.
bool TakeEntry(const cWString& text, tDWORD start, tDWORD end, cWString& entry) {
  // Only the positions are judged here. An entry that is empty after trimming still returns true.
  if (start == kUnset || end == kUnset || end < start) return false;
  entry = text.Substring(start, end - start);
  entry.TrimLeft();
  entry.TrimRight();
  return true;
}

// Adds the slot only once the entry has been cut out, so a refused range leaves the list
// unchanged.
bool StoreEntry(const cWString& text, tDWORD start, tDWORD end, cUrlVector& into) {
  cWString entry;
  if (!TakeEntry(text, start, end, entry)) return false;
  cWString* slot = into.Add();
  if (slot == nullptr) return false;
  slot->Swap(entry);
  return true;
}

// Stores a full copy or nothing. If the copy has fewer addresses than the source, say 0 instead of
// 3, it is removed again. Exceptions are traced and turned into false, so the parser sees a single
// kind of failure.
bool AppendGroup(cVector<UrlListGroup>& groups, const UrlListGroup& group) {
  try {
    const UrlListGroup* const copy = groups.AddCopy(group);
    if (copy == nullptr) return false;
    // A list the heap refused to copy comes out empty: that group is not stored.
    if (copy->Urls.Count() == group.Urls.Count()) return true;
    groups.Remove(groups.Count() - 1);
  } catch (...) {
    const uvo::iface_ptr_t<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
    (void)uvo::ManageCurrentException(tracer.get(), "gui\tAppendGroup: ");
  }
  return false;
}

}  // namespace

// Turns "a.com\n[G]\nb.com" into one ungrouped address and a group G holding b.com. On failure the
// output lists may keep what was stored so far, so callers must check the result first. The status
// alone does not tell failure: text ending at a line start sets one and still succeeds.
tERROR ParseUrlListText(const cWString& text, cUrlVector& urls, cVector<UrlListGroup>& groups,
                        tDWORD& status) {
  urls.Clear();
  groups.Clear();
  status = kUrlListOk;
  UrlListGroup current;
  State state = State::kLineStart;
  tDWORD start = kUnset;
  const tDWORD length = text.Length();
  const auto fail = [&](tDWORD why) {
    status = why;
    return quindle::kErrInvalidArgument;
  };
  // Runs one step past the last character, so that the added zero closes a last line without a
  // line end. A zero inside the text ends parsing in the same way.
  for (tDWORD i = 0; i <= length; ++i) {
    const char16_t c = i < length ? text.At(i) : u'\0';
    const bool end = c == u'\0';
    switch (state) {
      case State::kLineStart:
        if (end) {
          status = kUrlListEndBeforeGroup;
          return quindle::kOk;
        }
        // A bracket opens a header only as the first non-blank character of a line; "a[b" remains
        // an address.
        if (c == u'[') {
          state = State::kHeaderOpened;
        } else if (!IsBlank(c)) {
          start = i;
          state = State::kAddress;
        }
        break;
      case State::kAddress:
        if (c == u'\n' || end) {
          if (!StoreEntry(text, start, i, urls)) return fail(kUrlListStoreFailed);
          if (end) return quindle::kOk;
          state = State::kLineStart;
        }
        break;
      case State::kHeaderOpened:
        // Catches "[]" as well as "[  ]", because blanks are skipped while waiting for the name.
        if (c == u'\n' || end || c == u']') return fail(kUrlListEmptyHeader);
        if (!IsBlank(c)) {
          start = i;
          state = State::kGroupName;
        }
        break;
      case State::kGroupName:
        if (c == u'\n' || end) return fail(kUrlListBrokenName);
        // The first closing bracket ends the name, so a name cannot contain one: "[a]b]" gives the
        // name "a" and then fails on the "b".
        if (c == u']') {
          if (!TakeEntry(text, start, i, current.Name)) return fail(kUrlListStoreFailed);
          if (current.Name.IsEmpty()) return fail(kUrlListEmptyName);
          // The same object is reused for each group. The previous group has already been stored
          // as a copy, so its addresses are dropped here.
          current.Urls.Clear();
          state = State::kAfterHeader;
        }
        break;
      // A header must be followed by a line end. "[G]" as the very last characters fails, while
      // "[G]\n" gives an empty group.
      case State::kAfterHeader:
        if (c == u'\n') {
          state = State::kGroupLineStart;
        } else if (end || !IsBlank(c)) {
          return fail(kUrlListTextAfterHeader);
        }
        break;
      case State::kGroupLineStart:
        // A group is stored when the next header or the end of the text is met, not at its own
        // header, because its addresses are known only then.
        if (end) return AppendGroup(groups, current) ? quindle::kOk : fail(kUrlListStoreFailed);
        if (c == u'[') {
          if (!AppendGroup(groups, current)) return fail(kUrlListStoreFailed);
          state = State::kHeaderOpened;
        } else if (!IsBlank(c)) {
          start = i;
          state = State::kGroupAddress;
        }
        break;
      case State::kGroupAddress:
        if (c == u'\n' || end) {
          if (!StoreEntry(text, start, i, current.Urls)) return fail(kUrlListStoreFailed);
          if (end) return AppendGroup(groups, current) ? quindle::kOk : fail(kUrlListStoreFailed);
          state = State::kGroupLineStart;
        }
        break;
    }
  }
  return quindle::kOk;  // not reached: the terminating zero ends every state
}

// Appends to the text already in out. Name "G" with "a.com" adds "[G]\r\na.com\r\n"; an empty name
// adds no header, which is how the ungrouped addresses are written.
void BuildUrlListBlockText(cWString& out, const cWString& name, const cUrlVector& urls) {
  if (!name.IsEmpty()) {
    out.Append("[", quindle::kCodePageNarrow);
    out += name;
    out.Append("]\r\n", quindle::kCodePageNarrow);
  }
  for (const cWString& url : urls) {
    out += url;
    out.Append("\r\n", quindle::kCodePageNarrow);
  }
}

// The ungrouped block has to come first, as the parser has no way to return to ungrouped addresses
// after a header.
cWString BuildUrlListText(const cUrlVector& urls, const cVector<UrlListGroup>& groups) {
  cWString text;
  BuildUrlListBlockText(text, cWString(), urls);
  for (const UrlListGroup& group : groups) BuildUrlListBlockText(text, group.Name, group.Urls);
  return text;
}

}  // namespace product::ui
