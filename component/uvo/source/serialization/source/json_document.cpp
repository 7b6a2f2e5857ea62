#include <component/uvo/serialization/json_document.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/text/conversion.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

namespace uvo::json {
namespace {

// Characters that end a bare token.
constexpr std::string_view kTokenStops = " \r\n\t{}[],\"";
constexpr std::string_view kQuote = "\"";
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::uint32_t kMinIndexDigits = 4;

bool InSet(std::string_view set, char c) noexcept {
  return set.find(c) != std::string_view::npos;
}

// Whether `text` ends with an odd run of backslashes.
bool EndsEscaped(const types::string_t& text) noexcept {
  bool escaped = false;
  for (std::uint32_t i = text.size(); i > 0 && text[i - 1] == '\\'; --i) escaped = !escaped;
  return escaped;
}

// Index of the first stop character in [begin, end), or end; `escaped`
// carries the backslash parity across calls.
const char* FindStop(const char* begin, const char* end, std::string_view stopSet, bool& escaped) noexcept {
  for (const char* p = begin; p != end; ++p) {
    if (InSet(stopSet, *p) && !(*p == '"' && escaped)) return p;
    escaped = *p == '\\' ? !escaped : false;
  }
  return end;
}

// A decimal index: ASCII digits only. Too large a value saturates, so it
// lies past the end of any array.
bool ParseIndex(std::string_view name, std::uint32_t& index) noexcept {
  if (name.empty()) return false;
  std::uint64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    if (value <= std::numeric_limits<std::uint32_t>::max()) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  index = value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(value);
  return true;
}

// "%04u".
void FormatEntryName(std::uint32_t position, types::string_t& name) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof(digits), position).ptr;
  const auto count = static_cast<std::uint32_t>(end - digits);
  name.clear();
  if (count < kMinIndexDigits) name.append(kMinIndexDigits - count, '0');
  name.append(digits, count);
}

bool MatchesKind(const Holder& holder, std::uint8_t kind) noexcept {
  const bool isValue = holder != nullptr && holder->AsValue() != nullptr;
  return kind == kValueEntries ? isValue : !isValue;
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at text[at]; false when there are fewer.
bool ReadHex4(const char* text, std::uint32_t size, std::uint32_t at, char32_t& unit) noexcept {
  if (size < 4 || at > size - 4) return false;
  unit = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return true;
}

constexpr bool IsHighSurrogate(char32_t c) noexcept {
  return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t c) noexcept {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes the \u escape whose "u" is at text[at]; `consumed` counts the
// characters after the backslash. A pair of surrogate escapes is one code
// point; a surrogate without its partner is the replacement character.
result_t DecodeUnicodeEscape(const char* text, std::uint32_t size, std::uint32_t at, char32_t& codePoint,
                             std::uint32_t& consumed) noexcept {
  char32_t unit = 0;
  if (!ReadHex4(text, size, at + 1, unit)) return eUnexpected;
  consumed = 5;
  codePoint = unit;
  if (IsLowSurrogate(unit)) {
    codePoint = kReplacementCharacter;
  } else if (IsHighSurrogate(unit)) {
    codePoint = kReplacementCharacter;
    char32_t low = 0;
    if (at + 6 < size && text[at + 5] == '\\' && text[at + 6] == 'u' && ReadHex4(text, size, at + 7, low) &&
        IsLowSurrogate(low)) {
      codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      consumed = 11;
    }
  }
  return sOk;
}

char SimpleEscape(char c) noexcept {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// Replaces the escapes of text[0, size) in place (the output never outgrows
// the input) and cuts the text to the result.
result_t UnescapeInPlace(types::string_t& text, std::uint32_t size) noexcept {
  char* data = text.data();
  std::uint32_t out = 0;
  std::uint32_t in = 0;
  while (in < size) {
    if (data[in] != '\\') {
      data[out++] = data[in++];
      continue;
    }
    if (in + 1 >= size) return eMediaError;
    const char escaped = data[in + 1];
    if (escaped == 'u') {
      char32_t codePoint = 0;
      std::uint32_t consumed = 0;
      const result_t result = DecodeUnicodeEscape(data, size, in + 1, codePoint, consumed);
      if (UVO_FAILED(result)) return result;
      out += text::CodePointToUtf8(codePoint, data + out);
      in += 1 + consumed;
      continue;
    }
    const char plain = SimpleEscape(escaped);
    if (plain == 0) return eMediaError;
    data[out++] = plain;
    in += 2;
  }
  text.resize(out);
  return sOk;
}

// The letter of a two-character escape, or 0.
char ShortEscapeOf(unsigned char c) noexcept {
  switch (c) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    case '"':
    case '/':
    case '\\':
      return static_cast<char>(c);
    default:
      return 0;
  }
}

result_t SinkResult(const ISink& sink) noexcept {
  return sink.good() ? sOk : eOutOfMemory;
}

// The separator before every entry but the first.
void PutEntrySeparator(ISink& sink, std::int32_t entryIndent, const WriterOptions& options) noexcept {
  sink.Put(',');
  if (entryIndent != 0) {
    sink.Put('\n');
  } else if (options.indentStep >= 0) {
    sink.Put(' ');
  }
}

// Indentations come from the caller's options: saturate rather than overflow.
std::int32_t AddIndent(std::int32_t indent, std::int32_t extra) noexcept {
  const std::int64_t sum = static_cast<std::int64_t>(indent) + extra;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, std::numeric_limits<std::int32_t>::max()));
}

void PutIndent(ISink& sink, std::int32_t count) noexcept {
  if (count > 0) sink.PutRepeated(static_cast<std::uint32_t>(count), ' ');
}

// Writes the frame of a container around `writeEntry(sink, index, entryIndent)`.
template <class Entries, class WriteEntry>
result_t WriteContainer(ISink& sink, bool newlineFirst, std::int32_t indent, const WriterOptions& options, char open,
                        char close, const Entries& entries, WriteEntry&& writeEntry) noexcept {
  const bool pretty = options.valueIndent >= 0;
  const bool spaced = options.indentStep >= 0;
  if (pretty) {
    if (newlineFirst) {
      sink.Put('\n');
      PutIndent(sink, indent);
    }
    sink.Put(open);
    sink.Put('\n');
  } else {
    sink.Put(open);
    if (spaced) sink.Put(' ');
  }
  const std::int32_t entryIndent = spaced ? AddIndent(indent, options.indentStep) : indent;
  bool first = true;
  for (const auto& entry : entries) {
    if (!sink.good()) break;
    if (!first) PutEntrySeparator(sink, entryIndent, options);
    PutIndent(sink, entryIndent);
    const result_t result = writeEntry(entry, first, entryIndent);
    if (UVO_FAILED(result)) return result;
    first = false;
  }
  if (pretty) {
    sink.Put('\n');
    PutIndent(sink, indent);
  } else if (spaced) {
    sink.Put(' ');
  }
  sink.Put(close);
  return SinkResult(sink);
}

result_t WriteHolder(const Holder& node, ISink& sink, bool newlineFirst, std::int32_t indent,
                     const WriterOptions& options) noexcept {
  if (node == nullptr) {
    sink.Write("null", 4);
    return SinkResult(sink);
  }
  return node->Write(sink, newlineFirst, indent, options);
}

result_t ReadArrayItems(ISource& source, Array& array, std::uint32_t depth) noexcept {
  result_t result = source.Skip(kBlanks);
  char c = 0;
  if (UVO_SUCCEEDED(result)) result = source.Peek(c);
  while (UVO_SUCCEEDED(result)) {
    if (c != ']') {
      Holder* slot = nullptr;
      result = array.Append(&slot);
      if (UVO_SUCCEEDED(result)) result = ReadValue(source, *slot, depth + 2);
      if (UVO_FAILED(result)) return result;
    }
    result = source.Get(c);
    if (UVO_FAILED(result)) return result;
    if (c == ']') return sOk;
    if (c != ',') return eMediaError;
    result = source.Skip(kBlanks);
    if (UVO_SUCCEEDED(result)) result = source.Peek(c);
  }
  return result;
}

// A bare token that starts with `first`; "null" leaves the holder empty.
result_t ReadToken(ISource& source, char first, Holder& holder) noexcept {
  try {
    types::string_t token(1, first);
    const result_t result = source.ReadUntil(token, false, kTokenStops);
    if (UVO_FAILED(result)) return result;
    if (token.view() != "null") holder = NewValue(token.view(), false).release();
    return sOk;
  } catch (...) {
    return ManageException();
  }
}

template <class T>
result_t StoreNew(Holder& holder, T*& node) noexcept {
  try {
    node = new T();
    holder = node;
    return sOk;
  } catch (...) {
    return ManageException();
  }
}

}  // namespace

// ---------------------------------------------------------------- StringSink

std::uint32_t StringSink::Put(char c) noexcept {
  try {
    target_.push_back(c);
    return 1;
  } catch (...) {
    set_bad();
    return 0;
  }
}

std::uint32_t StringSink::PutRepeated(std::uint32_t count, char c) noexcept {
  try {
    target_.append(count, c);
    return count;
  } catch (...) {
    set_bad();
    return 0;
  }
}

std::uint32_t StringSink::Write(const char* text, std::uint32_t count) noexcept {
  try {
    target_.append(text, count);
    return count;
  } catch (...) {
    set_bad();
    return 0;
  }
}

// --------------------------------------------------------------- RangeSource

result_t RangeSource::Get(char& c) noexcept {
  if (position_ == end_) return eInvalidState;
  c = *position_++;
  return sOk;
}

result_t RangeSource::Peek(char& c) noexcept {
  if (position_ == end_) return eInvalidState;
  c = *position_;
  return sOk;
}

result_t RangeSource::Skip(std::string_view set) noexcept {
  while (position_ != end_ && InSet(set, *position_)) ++position_;
  return sOk;
}

result_t RangeSource::ReadUntil(types::string_t& text, bool includeStop, std::string_view stopSet) noexcept {
  try {
    bool escaped = EndsEscaped(text);
    const char* stop = FindStop(position_, end_, stopSet, escaped);
    const bool found = stop != end_;
    if (found && includeStop) ++stop;
    text.append(position_, static_cast<std::uint32_t>(stop - position_));
    position_ = stop;
    return found ? sOk : sFalse;
  } catch (...) {
    return ManageException();
  }
}

result_t RangeSource::Expect(std::string_view literal) noexcept {
  if (static_cast<std::size_t>(end_ - position_) < literal.size() ||
      std::string_view(position_, literal.size()) != literal) {
    return eNotFound;
  }
  position_ += literal.size();
  return sOk;
}

// ------------------------------------------------------------------ IoSource

result_t IoSource::Fill() noexcept {
  if (position_ < size_) return sOk;
  if (ended_) return sFalse;
  if (!io_) return eInvalidArgument;
  std::uint32_t read = 0;
  const result_t result = io_->Read(buffer_, kChunkSize, &read);
  if (UVO_FAILED(result)) return result;
  if (read > kChunkSize) return eUnexpected;
  position_ = 0;
  size_ = read;
  if (read == 0) {
    ended_ = true;
    return sFalse;
  }
  return sOk;
}

result_t IoSource::Get(char& c) noexcept {
  const result_t result = Peek(c);
  if (result == sOk) ++position_;
  return result;
}

result_t IoSource::Peek(char& c) noexcept {
  const result_t result = Fill();
  if (result == sFalse) return eInvalidState;
  if (UVO_FAILED(result)) return result;
  c = buffer_[position_];
  return sOk;
}

result_t IoSource::Skip(std::string_view set) noexcept {
  for (;;) {
    const result_t result = Fill();
    if (result != sOk) return result == sFalse ? sOk : result;
    while (position_ < size_ && InSet(set, buffer_[position_])) ++position_;
    if (position_ < size_) return sOk;
  }
}

result_t IoSource::ReadUntil(types::string_t& text, bool includeStop, std::string_view stopSet) noexcept {
  try {
    bool escaped = EndsEscaped(text);
    for (;;) {
      const result_t result = Fill();
      if (result != sOk) return result;
      const char* begin = buffer_ + position_;
      const char* end = buffer_ + size_;
      const char* stop = FindStop(begin, end, stopSet, escaped);
      const bool found = stop != end;
      if (found && includeStop) ++stop;
      text.append(begin, static_cast<std::uint32_t>(stop - begin));
      position_ += static_cast<std::uint32_t>(stop - begin);
      if (found) return sOk;
    }
  } catch (...) {
    return ManageException();
  }
}

result_t IoSource::Expect(std::string_view literal) noexcept {
  for (char expected : literal) {
    const result_t result = Fill();
    if (UVO_FAILED(result)) return result;
    if (result == sFalse || buffer_[position_] != expected) return eUnexpected;
    ++position_;
  }
  return sOk;
}

// --------------------------------------------------------------------- Value

void Value::Destroy() noexcept {
  delete this;
}

result_t Value::Insert(std::string_view, Holder**) noexcept {
  return eNotSupported;
}

result_t Value::Remove(std::string_view) noexcept {
  return eNotSupported;
}

result_t Value::Find(std::string_view, Holder** holder) noexcept {
  if (holder != nullptr) *holder = nullptr;
  return eNotSupported;
}

result_t Value::Count(std::uint32_t* count, std::uint8_t) noexcept {
  if (count != nullptr) *count = 0;
  return eNotSupported;
}

result_t Value::Entry(std::uint32_t, std::uint8_t, types::string_t* name, std::string_view* nameRange,
                      Holder** holder) noexcept {
  if (name == nullptr || nameRange == nullptr || holder == nullptr) return eInvalidArgument;
  name->clear();
  *nameRange = {};
  *holder = nullptr;
  return eNotSupported;
}

result_t Value::Write(ISink& sink, bool, std::int32_t, const WriterOptions&) const noexcept {
  if (!quoted) {
    if (text.empty()) return eInvalidState;
    sink.Write(text.data(), text.size());
    return SinkResult(sink);
  }
  sink.Put('"');
  const result_t result = WriteString(text.view(), sink);
  if (UVO_FAILED(result)) return result;
  sink.Put('"');
  return SinkResult(sink);
}

// --------------------------------------------------------------------- Array

Array::~Array() {
  for (Holder node : slots_) NodeDestroyer()(node);
}

void Array::Destroy() noexcept {
  delete this;
}

result_t Array::Append(Holder** holder) noexcept {
  if (holder == nullptr) return eInvalidArgument;
  try {
    *holder = &slots_.emplace_back(nullptr);
    return sOk;
  } catch (...) {
    return ManageException();
  }
}

result_t Array::Insert(std::string_view name, Holder** holder) noexcept {
  std::uint32_t index = 0;
  if (holder == nullptr || !ParseIndex(name, index)) return eInvalidArgument;
  try {
    auto position = index >= slots_.size() ? slots_.end() : std::next(slots_.begin(), index);
    *holder = &*slots_.insert(position, nullptr);
    return sOk;
  } catch (...) {
    return ManageException();
  }
}

result_t Array::Remove(std::string_view name) noexcept {
  std::uint32_t index = 0;
  if (!ParseIndex(name, index)) return eInvalidArgument;
  if (index >= slots_.size()) return sFalse;
  const auto position = std::next(slots_.begin(), index);
  NodeDestroyer()(*position);
  slots_.erase(position);
  return sOk;
}

result_t Array::Find(std::string_view name, Holder** holder) noexcept {
  std::uint32_t index = 0;
  if (holder == nullptr || !ParseIndex(name, index)) return eInvalidArgument;
  if (index >= slots_.size()) {
    *holder = nullptr;
    return sFalse;
  }
  *holder = &*std::next(slots_.begin(), index);
  return sOk;
}

result_t Array::Count(std::uint32_t* count, std::uint8_t kind) noexcept {
  if (count == nullptr) return eInvalidArgument;
  std::uint32_t n = 0;
  for (const Holder& slot : slots_) n += MatchesKind(slot, kind) ? 1 : 0;
  *count = n;
  return sOk;
}

result_t Array::Entry(std::uint32_t index, std::uint8_t kind, types::string_t* name, std::string_view* nameRange,
                      Holder** holder) noexcept {
  if (name == nullptr || nameRange == nullptr || holder == nullptr) return eInvalidArgument;
  std::uint32_t position = 0;
  for (Holder& slot : slots_) {
    if (MatchesKind(slot, kind) && index-- == 0) {
      try {
        FormatEntryName(position, *name);
      } catch (...) {
        return ManageException();
      }
      *nameRange = name->view();
      *holder = &slot;
      return sOk;
    }
    ++position;
  }
  name->clear();
  *nameRange = {};
  *holder = nullptr;
  return eNotFound;
}

result_t Array::Write(ISink& sink, bool newlineFirst, std::int32_t indent,
                      const WriterOptions& options) const noexcept {
  return WriteContainer(sink, newlineFirst, indent, options, '[', ']', slots_,
                        [&](const Holder& slot, bool, std::int32_t entryIndent) {
                          return WriteHolder(slot, sink, false, entryIndent, options);
                        });
}

// -------------------------------------------------------------------- Object

Object::~Object() {
  for (Member& member : members_) NodeDestroyer()(member.node);
}

void Object::Destroy() noexcept {
  delete this;
}

result_t Object::Insert(std::string_view name, Holder** holder) noexcept {
  if (holder == nullptr) return eInvalidArgument;
  try {
    Member& member = members_.emplace_back();
    member.name.assign(name);
    *holder = &member.node;
    return sOk;
  } catch (...) {
    return ManageException();
  }
}

result_t Object::Remove(std::string_view name) noexcept {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->name.view() == name) {
      NodeDestroyer()(it->node);
      members_.erase(it);
      return sOk;
    }
  }
  return eNotFound;
}

result_t Object::Find(std::string_view name, Holder** holder) noexcept {
  if (holder == nullptr) return eInvalidArgument;
  for (Member& member : members_) {
    if (member.name.view() == name) {
      *holder = &member.node;
      return sOk;
    }
  }
  *holder = nullptr;
  return eNotFound;
}

result_t Object::Count(std::uint32_t* count, std::uint8_t kind) noexcept {
  if (count == nullptr) return eInvalidArgument;
  std::uint32_t n = 0;
  for (const Member& member : members_) n += MatchesKind(member.node, kind) ? 1 : 0;
  *count = n;
  return sOk;
}

result_t Object::Entry(std::uint32_t index, std::uint8_t kind, types::string_t* name, std::string_view* nameRange,
                       Holder** holder) noexcept {
  if (name == nullptr || nameRange == nullptr || holder == nullptr) return eInvalidArgument;
  for (Member& member : members_) {
    if (MatchesKind(member.node, kind) && index-- == 0) {
      *nameRange = member.name.view();
      *holder = &member.node;
      return sOk;
    }
  }
  *nameRange = {};
  *holder = nullptr;
  return eNotFound;
}

result_t Object::Write(ISink& sink, bool newlineFirst, std::int32_t indent,
                       const WriterOptions& options) const noexcept {
  const bool pretty = options.valueIndent >= 0;
  const bool spaced = options.indentStep >= 0;
  const std::string_view separator = options.arrow != 0 ? (spaced ? " => " : "=>") : (spaced ? ": " : ":");
  return WriteContainer(sink, newlineFirst, indent, options, '{', '}', members_,
                        [&](const Member& member, bool first, std::int32_t entryIndent) {
                          sink.Put('"');
                          result_t result = WriteString(member.name.view(), sink);
                          if (UVO_FAILED(result)) return result;
                          sink.Put('"');
                          sink.Write(separator.data(), static_cast<std::uint32_t>(separator.size()));
                          const std::int32_t valueIndent =
                              pretty ? AddIndent(entryIndent, options.valueIndent) : entryIndent;
                          return WriteHolder(member.node, sink, !first, valueIndent, options);
                        });
}

// ------------------------------------------------------------ Free functions

node_ptr_t<Value> NewValue(std::string_view text, bool quoted) {
  return node_ptr_t<Value>(new Value(text, quoted));
}

node_ptr_t<Array> NewArray() {
  return node_ptr_t<Array>(new Array());
}

node_ptr_t<Object> NewObject() {
  return node_ptr_t<Object>(new Object());
}

result_t ReadValue(ISource& source, Holder& holder, std::uint32_t depth) noexcept {
  NodeDestroyer()(holder);
  holder = nullptr;
  if (depth >= kMaxReadDepth) return eMediaError;
  result_t result = source.Skip(kBlanks);
  char c = 0;
  if (UVO_SUCCEEDED(result)) result = source.Get(c);
  if (UVO_FAILED(result)) return result;
  switch (c) {
    case '"': {
      Value* value = nullptr;
      result = StoreNew(holder, value);
      if (UVO_SUCCEEDED(result)) result = ReadString(source, value->text);
      break;
    }
    case '[': {
      Array* array = nullptr;
      result = StoreNew(holder, array);
      if (UVO_SUCCEEDED(result))
        result = depth + 2 > kMaxReadDepth ? eMediaError : ReadArrayItems(source, *array, depth);
      break;
    }
    case '{': {
      Object* object = nullptr;
      result = StoreNew(holder, object);
      if (UVO_SUCCEEDED(result)) result = ReadObjectMembers(source, *object, depth + 1);
      break;
    }
    case ',':
    case ':':
    case '=':
    case '>':
    case ']':
    case '}':
      return eMediaError;
    default:
      result = ReadToken(source, c, holder);
      break;
  }
  if (UVO_FAILED(result)) return result;
  return source.Skip(kBlanks);
}

result_t ReadObjectMembers(ISource& source, Object& object, std::uint32_t depth) noexcept {
  if (depth >= kMaxReadDepth) return eMediaError;
  result_t result = source.Skip(kBlanks);
  char c = 0;
  if (UVO_SUCCEEDED(result)) result = source.Get(c);
  while (UVO_SUCCEEDED(result)) {
    if (c == '}') return sOk;
    if (c != '"') return eMediaError;
    Holder* member = nullptr;
    {
      types::string_t name;
      result = ReadString(source, name);
      if (UVO_SUCCEEDED(result)) result = source.Skip(kBlanks);
      if (UVO_SUCCEEDED(result)) result = source.Expect(":");
      if (UVO_SUCCEEDED(result)) result = source.Skip(kBlanks);
      if (UVO_SUCCEEDED(result)) result = object.Insert(name.view(), &member);
    }
    if (UVO_SUCCEEDED(result)) result = ReadValue(source, *member, depth + 1);
    if (UVO_SUCCEEDED(result)) result = source.Get(c);
    if (UVO_FAILED(result)) return result;
    if (c == '}') return sOk;
    if (c != ',') return eMediaError;
    result = source.Skip(kBlanks);
    if (UVO_SUCCEEDED(result)) result = source.Get(c);
  }
  return result;
}

result_t ReadString(ISource& source, types::string_t& text) noexcept {
  text.clear();
  const result_t result = source.ReadUntil(text, true, kQuote);
  if (UVO_FAILED(result)) return result;
  if (result == sFalse || text.empty()) return eMediaError;
  return UnescapeInPlace(text, text.size() - 1);
}

result_t WriteString(std::string_view text, ISink& sink) noexcept {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  auto flushRun = [&](const char* upTo) {
    const auto count = static_cast<std::uint32_t>(upTo - run);
    return count == 0 || sink.Write(run, count) == count;
  };
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    char escape[6] = {'\\', 0, 0, 0, 0, 0};
    std::uint32_t length = 2;
    if (const char plain = ShortEscapeOf(c); plain != 0) {
      escape[1] = plain;
    } else if (c < 0x20) {
      escape[1] = 'u';
      escape[2] = '0';
      escape[3] = '0';
      escape[4] = kHex[c >> 4];
      escape[5] = kHex[c & 0xF];
      length = 6;
    } else {
      continue;
    }
    if (!flushRun(p) || sink.Write(escape, length) != length) return eOutOfMemory;
    run = p + 1;
  }
  return flushRun(end) ? sOk : eOutOfMemory;
}

}  // namespace uvo::json
