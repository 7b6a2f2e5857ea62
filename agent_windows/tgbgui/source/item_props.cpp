/*
 * Reads, edits and writes property text such as "name(value,value) other(value)".
 * CItemProps::Parse finds the names and keeps one CItemPropVals record for each; the record's
 * ParseArgs cuts the bracketed list into values with ScanArgumentList and SplitValues. Mode bits
 * worked out by ValueMode decide, for Parse and Merge alike, whether new values replace, follow or
 * are joined to the old ones. A failed lookup gives the shared Missing record instead of null; it
 * reads as empty, and ValueAt, ParseArgs and Assign leave it unchanged.
 */
#include <tgbgui/item_props.h>

#include <component/uvo/text/integer_scan.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const std::string kEmptyText;
constexpr char kJoinSeparator[] = "; ";

// The range from tab to carriage return also takes in line feed, vertical tab and form feed. No
// locale is consulted.
bool IsBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) noexcept { return IsLetter(c) || IsDigit(c) || c == '_' || c == '@'; }

std::string_view Trimmed(std::string_view piece) noexcept {
  while (!piece.empty() && IsBlank(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && IsBlank(piece.back())) piece.remove_suffix(1);
  return piece;
}

// An argument list: where its inner text lies, how much of the text it takes and where its
// values are cut (commas outside brackets and double quotes); not complete when the list has no
// end. Brackets inside double quotes do not count.
struct ArgumentList {
  bool complete = false;
  std::size_t innerBegin = 0;
  std::size_t innerLength = 0;
  std::size_t consumed = 0;
  // Positions in the whole scanned text, not in the inner text, in rising order as SplitValues
  // needs them.
  std::vector<std::size_t> commas;
};

// With bare set the text starts inside the list, without an opening bracket. For (a,b(c,d),"e,f")
// the result is innerBegin 1, innerLength 14, consumed 16 and commas at 2 and 9; the commas in the
// inner brackets and the quotes do not cut.
ArgumentList ScanArgumentList(std::string_view text, bool bare) {
  ArgumentList list;
  std::size_t at = 0;
  if (!bare) {
    if (text.empty() || text.front() != '(') return list;
    at = 1;
  }
  list.innerBegin = at;
  std::size_t depth = 0;
  bool quoted = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    // Quotes only switch the mode; they stay part of the value, and there is no escape for them.
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A closing bracket with nothing open ends the list. A bare list leaves it unread: "a,b)"
      // takes 3 characters bare, "(a,b)" takes all 5.
      if (depth == 0) {
        list.complete = true;
        list.innerLength = at - list.innerBegin;
        list.consumed = bare ? at : at + 1;
        return list;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      list.commas.push_back(at);
    }
  }
  // The end of the text closes a bare list only; "(a,b" stays incomplete and the caller takes
  // nothing from it.
  if (bare) {
    list.complete = true;
    list.innerLength = text.size() - list.innerBegin;
    list.consumed = text.size();
  }
  return list;
}

// The values of a complete list, each trimmed; none for an empty inner text.
std::vector<std::string_view> SplitValues(std::string_view text, const ArgumentList& list) {
  std::vector<std::string_view> pieces;
  // "()" has no values, but "( )" has one empty value and "(,)" has two.
  if (list.innerLength == 0) return pieces;
  std::size_t start = list.innerBegin;
  for (const std::size_t comma : list.commas) {
    pieces.push_back(Trimmed(text.substr(start, comma - start)));
    start = comma + 1;
  }
  pieces.push_back(Trimmed(text.substr(start, list.innerBegin + list.innerLength - start)));
  return pieces;
}

// "a" joined with "b" gives "a; b"; an empty first text gets no separator.
void AppendJoined(std::string& first, std::string_view text) {
  if (!first.empty()) first += kJoinSeparator;
  first.append(text);
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) noexcept {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// The array ends with a null pointer; a null array accepts each name.
bool IsAccepted(const std::string& name, const char* const* names) noexcept {
  if (names == nullptr) return true;
  for (; *names != nullptr; ++names) {
    if (name == *names) return true;
  }
  return false;
}

}  // namespace

// ---- CItemPropVals ----

CItemPropVals::CItemPropVals(std::string name) : name_(std::move(name)) {}

CItemPropVals::CItemPropVals(CItemPropVals&& other) noexcept
    : name_(std::move(other.name_)), flags_(other.flags_) {
  values_.TakeOver(other.values_);
}

// One object serves all failed lookups, so callers can chain calls without a null check. A value
// stored in it would appear under each name that is not found.
CItemPropVals& CItemPropVals::Missing() noexcept {
  static CItemPropVals missing;
  return missing;
}

tDWORD CItemPropVals::Count() const { return values_.Count(); }

const std::string& CItemPropVals::Name() const { return name_; }

tERROR CItemPropVals::MakeRoom(tDWORD more) {
  // Summed in 64 bits so that it cannot wrap.
  const std::uint64_t needed = std::uint64_t{values_.Count()} + more;
  if (needed <= values_.Capacity()) return quindle::kOk;
  // Growth at least doubles, so that repeated single additions do not reserve each time: with 3
  // values and a capacity of 3, one more reserves 8.
  const std::uint64_t grown = std::max<std::uint64_t>(needed, std::uint64_t{values_.Count()} * 2 + 2);
  // The size in bytes must still fit 32 bits.
  if (grown > 0xFFFFFFFFu / Values::kElementSize) return quindle::kErrOutOfMemory;
  return values_.Reserve(static_cast<tDWORD>(grown));
}

// An index past the end fills the gap with empty values: with 1 value, index 3 adds three and
// returns the fourth. Null means the Missing record or refused growth.
std::string* CItemPropVals::ValueAt(tDWORD index) {
  if (IsMissing()) return nullptr;
  const tDWORD count = values_.Count();
  if (index < count) return &values_[index];
  if (MakeRoom(index - count + 1) < 0) return nullptr;
  while (values_.Count() <= index) values_.Add();
  return &values_[index];
}

// The reference points into the values or at the shared empty text, so use it before the values
// change again.
const std::string& CItemPropVals::GetValue(tDWORD index, bool create) {
  if (index < values_.Count()) return values_[index];
  if (!create) return kEmptyText;
  const std::string* value = ValueAt(index);
  return value != nullptr ? *value : kEmptyText;
}

const char* CItemPropVals::GetText(tDWORD index) const {
  return index < values_.Count() ? values_[index].c_str() : kEmptyText.c_str();
}

// A property with at most one value is a switch that is on unless it says otherwise: "x()" and
// "x(other)" are true, "x(no)" is false. With two or more values each must say yes itself, so in
// "x(1,other)" index 1 is false, as is an index past the end.
bool CItemPropVals::GetBool(tDWORD index) const {
  if (IsMissing()) return false;
  const tDWORD count = values_.Count();
  if (count >= 2) {
    const std::string& value = index < count ? values_[index] : kEmptyText;
    return value == "1" || value == "yes" || value == "true";
  }
  if (index >= count) return true;
  const std::string& value = values_[index];
  return !(value == "0" || value == "no" || value == "false");
}

std::int64_t CItemPropVals::ReadNumber(const char* text) noexcept {
  if (text == nullptr || *text == '\0') return 0;
  // Parts between bars are read one by one and combined as bits: "0x10|2" is 16 | 2, which is 18.
  if (const char* bar = std::strchr(text, '|'); bar != nullptr) {
    const std::string before(text, static_cast<std::size_t>(bar - text));
    return ReadNumber(before.c_str()) | ReadNumber(bar + 1);
  }
  std::int64_t value = 0;
  if (text[0] == '0' && text[1] == 'x') {
    uvo::text::ScanInteger64(text + 2, value, uvo::text::ScanRadix::Hexadecimal);
  } else {
    uvo::text::ScanInteger64(text, value);
  }
  return value;
}

std::int64_t CItemPropVals::GetNumber(tDWORD index) const { return ReadNumber(GetText(index)); }

void CItemPropVals::RemoveAt(tDWORD index) {
  if (index < values_.Count()) values_.Remove(index);
}

std::string CItemPropVals::TakeValue(tDWORD index) {
  if (index >= values_.Count()) return {};
  // Moved out before Remove takes the slot away; the values behind it then have an index one
  // lower.
  std::string value = std::move(values_[index]);
  values_.Remove(index);
  return value;
}

bool CItemPropVals::IsValid() const { return !IsMissing(); }

// True for no values at all and also when each value is empty, as in "x(,)".
bool CItemPropVals::IsEmpty() const {
  return std::all_of(values_.begin(), values_.end(), [](const std::string& value) { return value.empty(); });
}

bool CItemPropVals::Contains(const char* text) const {
  if (text == nullptr) return false;
  return std::any_of(values_.begin(), values_.end(), [&](const std::string& value) { return value == text; });
}

bool CItemPropVals::Equals(const CItemPropVals& other) const {
  // The counts must match first, because std::equal reads the other list as far as this one goes.
  // Names and prefixes are not compared.
  if (values_.Count() != other.values_.Count()) return false;
  return std::equal(values_.begin(), values_.end(), other.values_.begin());
}

void CItemPropVals::StorePrefix(tDWORD mode) noexcept {
  const tDWORD prefix = mode & kPrefixMask;
  // A mode without a prefix keeps the one already stored; a new prefix replaces both bits.
  if (prefix != 0) flags_ = (flags_ & ~kPrefixMask) | prefix;
}

// Returns how many characters the list takes, or 0 for a null or incomplete one. The length is
// returned even when the values could not be stored, so that Parse still steps over the list.
tDWORD CItemPropVals::ParseArgs(const char* text, tDWORD mode, bool bare) {
  if (text == nullptr) return 0;
  const std::string_view whole(text);
  const ArgumentList list = ScanArgumentList(whole, bare);
  if (!list.complete) return 0;
  const auto consumed = static_cast<tDWORD>(list.consumed);
  if ((mode & kModeMeasure) != 0 || IsMissing()) return consumed;

  if ((mode & kModeJoin) != 0) {
    std::string* first = ValueAt(0);
    if (first == nullptr) return consumed;
    // A join takes the inner text whole, with its commas and blanks: "x" joined with "(a, b)"
    // becomes the single value "x; a, b".
    AppendJoined(*first, whole.substr(list.innerBegin, list.innerLength));
  } else {
    const std::vector<std::string_view> pieces = SplitValues(whole, list);
    const bool append = (mode & kModeAppend) != 0;
    const auto added = static_cast<tDWORD>(pieces.size());
    // Room first, so that a refused growth leaves the values as they were.
    if (append ? MakeRoom(added) < 0 : (added > values_.Capacity() && values_.Reserve(added) < 0)) return consumed;
    if (!append) values_.Resize(0);
    for (const std::string_view piece : pieces) values_.Add()->assign(piece);
  }
  StorePrefix(mode);
  return consumed;
}

void CItemPropVals::ToText(std::string& out, const char* name, bool bare) const {
  if (IsMissing()) return;
  if (!bare) {
    if (!out.empty()) out += ' ';
    // Plus goes before minus if both bits are set. A record with values a and b is written as
    // "+name(a,b)"; a bare one as just "a,b".
    if ((flags_ & kPlusPrefix) != 0) {
      out += '+';
    } else if ((flags_ & kMinusPrefix) != 0) {
      out += '-';
    }
    out += name != nullptr ? name : name_.c_str();
    out += '(';
  }
  for (tDWORD i = 0; i < values_.Count(); ++i) {
    if (i != 0) out += ',';
    out += values_[i];
  }
  if (!bare) out += ')';
}

void CItemPropVals::Assign(CItemPropVals& other, tDWORD mode) {
  // Assigning a record to itself would empty the values before they were read.
  if (IsMissing() || &other == this) return;
  const bool move = (mode & kModeMove) != 0;
  if ((mode & kModeJoin) != 0) {
    // A join uses only the first value of the other record; without one nothing changes, not even
    // the prefix.
    if (other.values_.Count() == 0) return;
    std::string* first = ValueAt(0);
    if (first == nullptr) return;
    AppendJoined(*first, other.values_[0]);
  } else {
    const bool append = (mode & kModeAppend) != 0;
    const tDWORD added = other.values_.Count();
    // As in ParseArgs, room is made before the old values go, so a refusal leaves both records as
    // they were.
    if (append ? MakeRoom(added) < 0 : (added > values_.Capacity() && values_.Reserve(added) < 0)) return;
    if (!append) values_.Resize(0);
    for (std::string& value : other.values_) {
      std::string* const target = values_.Add();
      if (move) {
        *target = std::move(value);
      } else {
        *target = value;
      }
    }
  }
  // Moved-from strings have unspecified contents, and a join has only copied, so the source is
  // emptied here for both cases.
  if (move) other.values_.Clear();
  StorePrefix(mode);
}

void CItemPropVals::SetValue(tDWORD index, const char* text) {
  std::string* value = ValueAt(index);
  if (value != nullptr) value->assign(text != nullptr ? text : "");
}

// ---- CItemProps ----

CItemProps::CItemProps(const char* text, std::string* residual) { Parse(text, residual, nullptr, 0); }

void CItemProps::DestroyContents() { records_.Clear(); }

// The names listed here add to earlier values instead of replacing them: "at(1) at(2)" holds 1 and
// 2. A plus joins, so "text(a) +text(b)" holds the single value "a; b", while without the plus
// only b is left. If append and join are both set, join wins, since ParseArgs and Assign test it
// first.
tDWORD CItemProps::ValueMode(const std::string& name, tDWORD flags, tDWORD prefix) noexcept {
  tDWORD mode = flags & (CItemPropVals::kModeAppend | CItemPropVals::kModeJoin | CItemPropVals::kModeMove |
                         CItemPropVals::kModeMeasure);
  if (IsOneOf(name, {"at", "props"})) mode |= CItemPropVals::kModeAppend;
  if (IsOneOf(name, {"bp", "subst"}) || (prefix & CItemPropVals::kPlusPrefix) != 0) mode |= CItemPropVals::kModeJoin;
  return mode | (prefix & CItemPropVals::kPrefixMask);
}

// What is not taken as a property goes to residual in its old order. Without kBareNames, "font(a)
// foo bar(1)" gives records font and bar and the residual " foo ".
void CItemProps::Parse(const char* text, std::string* residual, const char* const* names, tDWORD flags) {
  if ((flags & kKeep) == 0) Clear();
  if (text == nullptr) return;
  const std::string_view whole(text);
  const auto keep = [&](std::string_view part) {
    if (residual != nullptr) residual->append(part);
  };
  // Names are looked for only at depth 0. If x is not accepted in "x(y(1))", the brackets that
  // follow raise the depth, so y stays plain text too.
  std::size_t depth = 0;
  std::size_t at = 0;
  // A digit starts a name only where a token starts: at the beginning or after a blank.
  bool tokenStart = true;
  while (at < whole.size()) {
    const char c = whole[at];
    if (depth == 0) {
      tDWORD prefix = 0;
      std::size_t nameBegin = at;
      // A sign is a prefix only directly before a name; otherwise it is ordinary text.
      if ((c == '+' || c == '-') && at + 1 < whole.size() &&
          (IsLetter(whole[at + 1]) || whole[at + 1] == '_' || whole[at + 1] == '@' ||
           (tokenStart && IsDigit(whole[at + 1])))) {
        prefix = c == '+' ? CItemPropVals::kPlusPrefix : CItemPropVals::kMinusPrefix;
        nameBegin = at + 1;
      }
      const char first = whole[nameBegin];
      if (IsLetter(first) || first == '_' || first == '@' || (tokenStart && IsDigit(first))) {
        std::size_t nameEnd = nameBegin;
        while (nameEnd < whole.size() && IsNameChar(whole[nameEnd])) ++nameEnd;
        std::string name(whole.substr(nameBegin, nameEnd - nameBegin));
        const bool opens = nameEnd < whole.size() && whole[nameEnd] == '(';
        if ((opens || (flags & kBareNames) != 0) && IsAccepted(name, names)) {
          // When only measuring, the list is parsed against the Missing record, which gives its
          // length but stores nothing.
          CItemPropVals& record = (flags & kMeasure) != 0 ? CItemPropVals::Missing() : Get(name.c_str(), true);
          const tDWORD consumed = record.ParseArgs(text + nameEnd, ValueMode(name, flags, prefix), false);
          // An incomplete list takes 0 characters, so its bracket is read next as plain text:
          // "font(a" leaves a font record without values and "(a" in the residual.
          at = nameEnd + consumed;
        } else {
          keep(whole.substr(at, nameEnd - at));
          at = nameEnd;
        }
        tokenStart = false;
        continue;
      }
    }
    // Angle brackets count like round ones, and the two kinds share one depth. A closing one at
    // depth 0 changes nothing.
    if (c == '(' || c == '<') {
      ++depth;
    } else if ((c == ')' || c == '>') && depth > 0) {
      --depth;
    }
    keep(whole.substr(at, 1));
    tokenStart = IsBlank(c);
    ++at;
  }
}

void CItemProps::ToText(std::string& out, tDWORD flags) const {
  for (const CItemPropVals& record : records_) {
    // Records without any text are left out unless kBareNames asks for them.
    if (record.IsEmpty() && (flags & kBareNames) == 0) continue;
    record.ToText(out, nullptr, false);
  }
}

void CItemProps::Clear() { records_.Clear(); }

// Names are compared exactly, and a created record starts without values. Use the reference before
// another record is added or removed.
CItemPropVals& CItemProps::Get(const char* name, bool create) {
  if (name == nullptr) return CItemPropVals::Missing();
  for (CItemPropVals& record : records_) {
    if (record.name_ == name) return record;
  }
  if (!create) return CItemPropVals::Missing();
  CItemPropVals* const added = records_.Add();
  if (added == nullptr) return CItemPropVals::Missing();
  added->name_ = name;
  return *added;
}

CItemPropVals& CItemProps::GetAt(tDWORD index) {
  return index < records_.Count() ? records_[index] : CItemPropVals::Missing();
}

// Compares addresses, not names: an equal record from elsewhere, or the Missing one, gives -1.
std::int32_t CItemProps::IndexOf(const CItemPropVals& record) const {
  const tDWORD count = records_.Count();
  for (tDWORD i = 0; i < count; ++i) {
    if (&records_[i] == &record) return static_cast<std::int32_t>(i);
  }
  return -1;
}

bool CItemProps::Remove(const char* name) {
  if (name == nullptr) return false;
  const tDWORD count = records_.Count();
  for (tDWORD i = 0; i < count; ++i) {
    if (records_[i].name_ == name) return RemoveAt(i);
  }
  return false;
}

bool CItemProps::RemoveAt(tDWORD index) {
  if (index >= records_.Count()) return false;
  records_.Remove(index);
  return true;
}

tDWORD CItemProps::Count() const { return records_.Count(); }

void CItemProps::Merge(CItemProps& other, tDWORD flags) {
  // Without this check, Clear below would wipe the source when merging an object into itself.
  if (&other == this) return;
  // Taking over the whole list is possible only when nothing here is to be kept; with kKeep the
  // records must be merged name by name.
  if ((flags & kTakeOver) != 0 && (flags & kKeep) == 0) {
    records_.TakeOver(other.records_);
    return;
  }
  if ((flags & kKeep) == 0) Clear();
  for (CItemPropVals& theirs : other.records_) {
    CItemPropVals& ours = Get(theirs.name_.c_str(), true);
    // The other record's own prefix decides how it merges: with kKeep, "text(a)" here and
    // "+text(b)" there give "a; b".
    ours.Assign(theirs, ValueMode(theirs.name_, flags, theirs.flags_));
  }
}
