#include <component/uvo/serialization/json_storage.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/json_document.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "name_buffer.h"

namespace uvo {
namespace {

using types::variant_t;
namespace kind = types::value_kind;

using text::AppendDecimal;
using text::AppendDecimalPadded;

// ---------------------------------------------------------------------------
// Value texts

void AppendHexBytes(types::string_t& text, const std::uint8_t* begin, const std::uint8_t* end) {
  text::AppendHexBytes(text, begin, end, text::HexCase::Lower, ' ');
}

// "2020-01-02 03:04:05.000006"; the value that is not set has the empty text.
void AppendDateTime(types::string_t& text, const datetime::TimeStamp& stamp) {
  if (!stamp.IsValid()) return;
  datetime::ExplodedTime fields{};
  stamp.Explode(fields);
  AppendDecimal(text, static_cast<unsigned>(fields.year));
  text.push_back('-');
  AppendDecimalPadded(text, fields.month + 1u, 2);
  text.push_back('-');
  AppendDecimalPadded(text, fields.day, 2);
  text.push_back(' ');
  AppendDecimalPadded(text, fields.hour, 2);
  text.push_back(':');
  AppendDecimalPadded(text, fields.minute, 2);
  text.push_back(':');
  AppendDecimalPadded(text, fields.second, 2);
  text.push_back('.');
  const auto microseconds = static_cast<unsigned>(fields.milliseconds * 1000u + (stamp.Value() / 10) % 1000);
  AppendDecimalPadded(text, microseconds, 6);
}

// The document text of a value without a converter; `quoted` says whether it is a JSON string.
result_t WriteValueText(const variant_t& value, types::string_t& text, bool& quoted) {
  text.clear();
  quoted = false;
  switch (value.GetBaseKind()) {
    case kind::Bool:
      text = *value.Get<bool>() ? "true" : "false";
      return sOk;
    case kind::Int8:
      AppendDecimal(text, *value.Get<std::int8_t>());
      return sOk;
    case kind::Int16:
      AppendDecimal(text, *value.Get<std::int16_t>());
      return sOk;
    case kind::Int32:
      AppendDecimal(text, *value.Get<std::int32_t>());
      return sOk;
    case kind::Int64:
      AppendDecimal(text, *value.Get<std::int64_t>());
      return sOk;
    case kind::UInt8:
      AppendDecimal(text, *value.Get<std::uint8_t>());
      return sOk;
    case kind::UInt16:
      AppendDecimal(text, *value.Get<std::uint16_t>());
      return sOk;
    case kind::UInt32:
      AppendDecimal(text, *value.Get<std::uint32_t>());
      return sOk;
    case kind::UInt64:
      AppendDecimal(text, *value.Get<std::uint64_t>());
      return sOk;
    case kind::Double: {
      // The reader takes no text for infinities and NaN: storing one would
      // make the whole document unreadable.
      const double number = *value.Get<double>();
      if (!std::isfinite(number)) return eNumericalOverflow;
      text.assign(text::FormatDouble(number));
      return sOk;
    }
    case kind::DateTime:
      quoted = true;
      AppendDateTime(text, *value.Get<datetime::TimeStamp>());
      return sOk;
    case kind::String: {
      quoted = true;
      const types::string_t& narrow = *value.Get<types::string_t>();
      text.assign(narrow.data(), narrow.size());
      return sOk;
    }
    case kind::WideString:
      quoted = true;
      return text::Utf16ToUtf8(*value.Get<types::u16string_t>(), text);
    case kind::ByteRange: {
      quoted = true;
      const types::byte_range_t& range = *value.Get<types::byte_range_t>();
      AppendHexBytes(text, range.begin, range.end);
      return sOk;
    }
    case kind::ByteVector: {
      quoted = true;
      const types::byte_vector_t& bytes = *value.Get<types::byte_vector_t>();
      AppendHexBytes(text, bytes.data(), bytes.data() + bytes.size());
      return sOk;
    }
    default:  // empty, null, objects and described objects have no text here
      return eNotInitialized;
  }
}

// True when `text` is not greater than `limit` as a number of the same
// length: equal lengths compare like their digit strings.
bool FitsDigits(std::string_view text, std::string_view limit) noexcept {
  return text.size() < limit.size() || (text.size() == limit.size() && text <= limit);
}

// The kind a value of an empty variant takes from its text alone.
types::value_kind_t InferValueKind(std::string_view text, bool quoted) noexcept {
  if (quoted) return kind::WideString;
  if (text == "true" || text == "false") return kind::Bool;
  if (text.find_first_of(".Ee") != std::string_view::npos) return kind::Double;
  if (text.starts_with('-')) {
    if (FitsDigits(text, "-2147483647")) return kind::Int32;
    if (FitsDigits(text, "-9223372036854775807")) return kind::Int64;
    return kind::Double;
  }
  if (FitsDigits(text, "4294967295")) return kind::UInt32;
  if (FitsDigits(text, "18446744073709551615")) return kind::UInt64;
  return kind::Double;
}

// The value of the eight ASCII digits at `p`; false when any of them is no digit.
bool ReadEightDigits(const char* p, std::uint64_t& value) noexcept {
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0;
  constexpr std::uint64_t kZeros = 0x3030303030303030;
  std::uint64_t chars = 0;
  std::memcpy(&chars, p, 8);
  // Each byte from "0" to "9": its high half is 3, also after adding 6 (no byte carries then).
  if ((chars & kHighHalves) != kZeros || ((chars + 0x0606060606060606) & kHighHalves) != kZeros) return false;
  // The first character is the lowest byte: pairs, then fours, then all eight, the earlier ones
  // being the higher digits.
  std::uint64_t digits = chars - kZeros;
  digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
  digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
  value = (digits * 10000 + (digits >> 32)) & 0xFFFFFFFF;
  return true;
}

// A whole decimal text with an optional "-": its sign and magnitude.
// eUnexpected for anything else, eNumericalOverflow past 64 bits.
result_t ParseInteger(std::string_view text, bool& negative, std::uint64_t& magnitude) noexcept {
  negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty()) return eUnexpected;
  // Up to nineteen digits cannot overflow: eight at a time (most numbers of a document are
  // identifiers and time stamps), the rest one by one.
  if (std::endian::native == std::endian::little && text.size() < 20) {
    const char* p = text.data();
    std::size_t left = text.size();
    std::uint64_t value = 0;
    for (std::uint64_t eight = 0; left >= 8; p += 8, left -= 8) {
      if (!ReadEightDigits(p, eight)) return eUnexpected;
      value = value * 100000000 + eight;
    }
    for (; left != 0; ++p, --left) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
      if (digit > 9) return eUnexpected;
      value = value * 10 + digit;
    }
    magnitude = value;
    return sOk;
  }
  const char* end = text.data() + text.size();
  const std::from_chars_result parsed = std::from_chars(text.data(), end, magnitude);
  if (parsed.ec == std::errc::result_out_of_range) return eNumericalOverflow;
  if (parsed.ec != std::errc() || parsed.ptr != end) return eUnexpected;
  return sOk;
}

// Stores the number when the kind's range holds it.
template <class T>
result_t StoreInteger(std::string_view text, variant_t& value) noexcept {
  bool negative = false;
  std::uint64_t magnitude = 0;
  const result_t parsed = ParseInteger(text, negative, magnitude);
  if (UVO_FAILED(parsed)) return parsed;
  T number = 0;
  if (negative) {
    // The magnitude of the lowest value, computed without overflowing T.
    const std::uint64_t lowest = std::is_signed_v<T> ? std::uint64_t{std::numeric_limits<T>::max()} + 1 : 0;
    if (magnitude > lowest) return eNumericalOverflow;
    if (magnitude != 0) number = static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1);
  } else {
    if (magnitude > std::uint64_t{std::numeric_limits<T>::max()}) return eNumericalOverflow;
    number = static_cast<T>(magnitude);
  }
  *value.Get<T>() = number;
  return sOk;
}

// Bytes written as hexadecimal digits: blanks separate them, a run of more
// than two digits is cut into pairs and a single digit is a byte of its own.
result_t ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const int high = text::HexDigitValue(static_cast<unsigned char>(text[i]));
    if (high < 0) return eUnexpected;
    ++i;
    if (i == text.size() || text[i] == ' ') {
      bytes.push_back(static_cast<std::uint8_t>(high));
      continue;
    }
    const int low = text::HexDigitValue(static_cast<unsigned char>(text[i]));
    if (low < 0) return eUnexpected;
    ++i;
    bytes.push_back(static_cast<std::uint8_t>((high << 4) | low));
  }
  return sOk;
}

result_t ReadByteRange(std::string_view text, types::byte_range_t& range) {
  std::vector<std::uint8_t> bytes;
  const result_t parsed = ParseHexBytes(text, bytes);
  if (UVO_FAILED(parsed)) return parsed;
  if (bytes.size() > range.size()) return eOutOfSpace;
  if (!bytes.empty()) std::memcpy(range.begin, bytes.data(), bytes.size());
  range.end = range.begin + bytes.size();
  return sOk;
}

result_t ReadByteVector(std::string_view text, types::byte_vector_t& vector) {
  std::vector<std::uint8_t> bytes;
  const result_t parsed = ParseHexBytes(text, bytes);
  if (UVO_FAILED(parsed)) return parsed;
  vector.AssignRange(bytes.data(), bytes.data() + bytes.size());
  return sOk;
}

// ---------------------------------------------------------------------------
// Date and time texts

// Reads "2020-01-02 03:04:05.000006", "2020-01-02T03:04:05Z" and forms with a
// "+01:00" or "-01:00" zone, which is taken off to give UTC.
class DateTimeTextReader {
 public:
  explicit DateTimeTextReader(std::string_view text) noexcept : text_(text) {}

  result_t Read(datetime::TimeStamp& stamp) {
    if (text_.empty()) {
      stamp.SetInvalid();
      return sOk;
    }
    SYSTEMTIME fields{};
    const bool negativeYear = Accept('-');
    fields.wYear = Number<WORD>();
    Expect('-');
    fields.wMonth = Number<WORD>();
    Expect('-');
    fields.wDay = Number<WORD>();
    if (!Accept(' ') && !Accept('T')) Fail();
    fields.wHour = Number<WORD>();
    Expect(':');
    fields.wMinute = Number<WORD>();
    Expect(':');
    fields.wSecond = Number<WORD>();
    const std::uint32_t microseconds = Accept('.') ? Fraction() : 0;
    fields.wMilliseconds = static_cast<WORD>(microseconds / 1000);
    const std::int64_t zoneTicks = Zone();
    if (position_ != text_.size() || fields.wMonth < 1 || negativeYear) Fail();
    if (UVO_FAILED(result_)) return result_;

    datetime::TimeStamp local;
    datetime::SystemTimeToFileTime(fields, local);
    const std::uint64_t ticks = local.Value() + (microseconds % 1000) * 10;
    const std::uint64_t utc = ticks - static_cast<std::uint64_t>(zoneTicks);
    // A zone must not carry the value past either end of the time scale.
    if ((zoneTicks > 0 && utc > ticks) || (zoneTicks < 0 && utc < ticks) || utc == datetime::TimeStamp::kNotSet) {
      return eNumericalOverflow;
    }
    stamp.Set(utc);
    return sOk;
  }

 private:
  void Fail() noexcept { result_ = eUnexpected; }

  bool Accept(char c) noexcept {
    if (position_ >= text_.size() || text_[position_] != c) return false;
    ++position_;
    return true;
  }

  void Expect(char c) noexcept {
    if (!Accept(c)) Fail();
  }

  // Unsigned decimal digits; none, or a number beyond T, fail.
  template <class T>
  T Number() noexcept {
    T number = 0;
    const char* begin = text_.data() + position_;
    const std::from_chars_result parsed = std::from_chars(begin, text_.data() + text_.size(), number);
    if (parsed.ec != std::errc()) {
      Fail();
      return 0;
    }
    position_ += static_cast<std::size_t>(parsed.ptr - begin);
    return number;
  }

  // Digits after the point as a fraction of a second, in microseconds;
  // digits past the sixth are finer than the value keeps and are dropped.
  std::uint32_t Fraction() noexcept {
    std::uint32_t microseconds = 0;
    int digits = 0;
    for (; position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9'; ++position_, ++digits) {
      if (digits < 6) microseconds = microseconds * 10 + static_cast<std::uint32_t>(text_[position_] - '0');
    }
    if (digits == 0) Fail();
    for (; digits < 6; ++digits) microseconds *= 10;
    return microseconds;
  }

  // Ticks to take off for the zone: positive east of UTC.
  std::int64_t Zone() noexcept {
    if (Accept('Z')) return 0;
    std::int64_t sign = 0;
    if (Accept('+')) {
      sign = 1;
    } else if (Accept('-')) {
      sign = -1;
    } else {
      return 0;
    }
    const auto hours = Number<std::uint16_t>();
    Expect(':');
    const auto minutes = Number<std::uint16_t>();
    return sign * static_cast<std::int64_t>(hours * datetime::kTicksPerHour + minutes * datetime::kTicksPerMinute);
  }

  std::string_view text_;
  std::size_t position_ = 0;
  result_t result_ = sOk;
};

// Reads a value node's text into the value, which keeps its kind; an empty
// variant first takes the kind the text suggests.
result_t ReadValueText(const json::Value& node, variant_t& value) {
  const std::string_view text = node.text.view();
  if (value.GetKind() == kind::Empty || value.GetKind() == kind::ReferenceFlag) {
    const result_t made = value.MakeDefault(InferValueKind(text, node.quoted != 0));
    if (UVO_FAILED(made)) return made;
  }
  switch (value.GetBaseKind()) {
    case kind::Bool:
      if (text != "true" && text != "false") return eUnexpected;
      *value.Get<bool>() = text == "true";
      return sOk;
    case kind::Int8:
      return StoreInteger<std::int8_t>(text, value);
    case kind::Int16:
      return StoreInteger<std::int16_t>(text, value);
    case kind::Int32:
      return StoreInteger<std::int32_t>(text, value);
    case kind::Int64:
      return StoreInteger<std::int64_t>(text, value);
    case kind::UInt8:
      return StoreInteger<std::uint8_t>(text, value);
    case kind::UInt16:
      return StoreInteger<std::uint16_t>(text, value);
    case kind::UInt32:
      return StoreInteger<std::uint32_t>(text, value);
    case kind::UInt64:
      return StoreInteger<std::uint64_t>(text, value);
    case kind::Double: {
      double number = 0;
      if (!text::ParseDouble(text, number)) return eUnexpected;
      *value.Get<double>() = number;
      return sOk;
    }
    case kind::DateTime: {
      datetime::TimeStamp stamp;
      const result_t read = DateTimeTextReader(text).Read(stamp);
      if (UVO_SUCCEEDED(read)) *value.Get<datetime::TimeStamp>() = stamp;
      return read;
    }
    case kind::String:
      value.Get<types::string_t>()->assign(text);
      return sOk;
    case kind::WideString:
      return text::Utf8ToUtf16(text, *value.Get<types::u16string_t>());
    case kind::ByteRange:
      return ReadByteRange(text, *value.Get<types::byte_range_t>());
    case kind::ByteVector:
      return ReadByteVector(text, *value.Get<types::byte_vector_t>());
    default:  // objects and described objects have no text form here
      return eNotInitialized;
  }
}

// The text of a value from a field's converter, written straight into the value node.
result_t ConvertToText(IValueTextConverter& converter, const variant_t& value, types::string_t& text) {
  text.resize(text.capacity());
  std::uint32_t size = text.size();
  result_t converted = converter.ToText(&value, text.data(), &size);
  if (converted == eBufferTooSmall) {
    text.resize(size);
    size = text.size();
    converted = converter.ToText(&value, text.data(), &size);
  }
  if (UVO_FAILED(converted)) return converted;
  // A converter must not report more than it was given room for.
  if (size > text.size()) return eBufferTooSmall;
  text.resize(size);
  return sOk;
}

// Copies a name by the storage's buffer protocol.
result_t CopyName(std::string_view name, char* buffer, std::uint32_t* size) noexcept {
  return name_buffer::CopyName(name, buffer, size, name_buffer::kJson);
}

// The container an empty node gets from the first name written into it:
// item names ("0000" and up) make an array, any other name an object.
result_t NewContainerFor(std::string_view name, json::NodeArena& arena, json::Holder& holder) {
  if (name.empty()) return eInvalidArgument;
  const bool itemName =
      name.size() >= 4 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (itemName) {
    holder = arena.NewArray();
  } else {
    holder = arena.NewObject();
  }
  return sOk;
}

// Answers of a container that mean the name is not there.
bool IsMissingEntry(result_t result, const json::Holder* holder) noexcept {
  return result == eNotFound || result == sFalse || (UVO_SUCCEEDED(result) && holder == nullptr);
}

// A save holds a text up to this size in memory, to walk the tree once; a larger one is walked
// twice (counted, then written through), so that it is never held whole.
constexpr std::uint64_t kMostBufferedText = 0x4000000;

// ---------------------------------------------------------------------------
// Nodes

class JsonStorage;

// What root and child nodes share: the operations over the container held in
// `holder_`. A node whose entry has gone has no holder and answers eInvalidState.
class JsonNodeBase : public IStorage {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IStorage>, InterfaceEntry<IStorage::Iid, IStorage>>;

  JsonNodeBase(const JsonNodeBase&) = delete;
  JsonNodeBase& operator=(const JsonNodeBase&) = delete;

  result_t CreateNode(const char* name, IStorage** node) noexcept override;
  result_t RemoveNode(const char* name) noexcept override;
  result_t GetNode(std::uint32_t index, IStorage** node) noexcept override;
  result_t GetNode(const char* name, IStorage** node) noexcept override;
  result_t GetName(char* buffer, std::uint32_t* size) noexcept override;
  result_t GetNodesCount(std::uint32_t* count) noexcept override;
  result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  result_t GetValuesCount(std::uint32_t* count) noexcept override;
  result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  result_t SetValue(const char* name, const variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t GetValue(std::uint32_t index, variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t GetValue(const char* name, variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t Flush() noexcept override;

  // Whether the node stands on the entry at `holder` or below it.
  bool IsAtOrBelow(const json::Holder* holder) const noexcept {
    for (const JsonNodeBase* node = this; node != nullptr; node = node->parent_) {
      if (node->entry_ == holder) return true;
    }
    return false;
  }
  void Detach() noexcept { holder_ = nullptr; }

 protected:
  JsonNodeBase(JsonStorage& root, json::Holder* holder, std::string_view name, const JsonNodeBase* parent)
      : holder_(holder), entry_(holder), root_(&root), parent_(parent), name_(name) {}
  ~JsonNodeBase() = default;

  JsonStorage& Root() const noexcept { return *root_; }

 private:
  // The node's container, made from `name` when the node is empty.
  result_t Container(std::string_view name, json::Node*& container);
  // A new node object on an entry of this node's container.
  result_t MakeChild(json::Holder* holder, std::string_view name, IStorage** node);
  // The index-th entry of a kind; eNotFound when there is none.
  result_t EntryAt(std::uint32_t index, std::uint8_t entryKind, types::string_t& name, std::string_view& range,
                   json::Holder*& holder);
  result_t ReadValueNode(json::Holder* holder, variant_t& value, IValueTextConverter* converter);

  json::Holder* holder_;
  // The entry the node was made on; it stays when the node is detached.
  const json::Holder* entry_;
  JsonStorage* root_;
  // The node this one was reached from (kept alive by the child), null for the root.
  const JsonNodeBase* parent_;
  types::string_t name_;
};

// The root: owns the document and saves it.
class JsonStorage : public JsonNodeBase {
 public:
  JsonStorage(IIO* io, const JsonStorageOptions& options, bool autoFlush)
      : JsonNodeBase(*this, &document_, {}, nullptr), io_(io), options_(options), autoFlush_(autoFlush) {}

  ~JsonStorage() {
    if (document_ != nullptr) document_->Destroy();
  }

  void FinalRelease() noexcept {
    if (autoFlush_ && modified_) (void)Guarded([this] { return Save(); });
  }

  // Reads the document; it must be an object or an array.
  result_t LoadFrom(IIO& io) {
    json::IoSource source(&io);
    const result_t read = json::ReadValue(source, document_, 0);
    if (UVO_FAILED(read)) return read;
    if (document_ == nullptr || document_->AsValue() != nullptr) return eUnexpected;
    return sOk;
  }

  result_t Save();
  // Hands a text of `size` characters to the stream through `write` (the stream's result), after
  // telling the stream its size. `written` is the writer's result; on a failure the stream keeps
  // what it took. The stream's failure, else the writer's, else sOk.
  template <class Write>
  result_t WriteOut(std::uint64_t size, result_t written, Write&& write);
  // Writes the text of `top` into memory and then to the stream (as WriteOut); nothing when
  // there was no memory for the text.
  std::optional<result_t> WriteBuffered(const json::Node& top, const json::WriterOptions& layout);
  void MarkModified() noexcept { modified_ = true; }
  // Where the nodes the storage makes come from.
  json::NodeArena& Arena() noexcept { return arena_; }
  const JsonStorageOptions& Options() const noexcept { return options_; }

  void AddLiveNode(JsonNodeBase* node) { liveNodes_.push_back(node); }
  void RemoveLiveNode(JsonNodeBase* node) noexcept { std::erase(liveNodes_, node); }
  // Node objects on the entry at `holder` or below it lose their entry.
  void DetachNodesAt(const json::Holder* holder) noexcept {
    for (JsonNodeBase* node : liveNodes_) {
      if (node->IsAtOrBelow(holder)) node->Detach();
    }
  }

 private:
  json::NodeArena arena_;
  json::Holder document_ = nullptr;
  iface_ptr_t<IIO> io_;
  JsonStorageOptions options_;
  bool autoFlush_;
  bool modified_ = false;
  // Child node objects alive now.
  std::vector<JsonNodeBase*> liveNodes_;
};

// A child node object; it keeps its parent alive, and through the parents the root and with it
// the document (one reference taken per child: a walk makes a child for every record).
class JsonStorageNode : public JsonNodeBase {
 public:
  JsonStorageNode(JsonStorage& root, json::Holder* holder, std::string_view name, JsonNodeBase& parent)
      : JsonNodeBase(root, holder, name, &parent), parentReference_(static_cast<IStorage*>(&parent)) {
    root.AddLiveNode(this);
  }

  // The parent, and so the root, is still held here.
  ~JsonStorageNode() { Root().RemoveLiveNode(this); }

 private:
  iface_ptr_t<IStorage> parentReference_;
};

using JsonStorageObject = Object<JsonStorage, SimpleObjectFactory>;
using JsonStorageNodeObject = Object<JsonStorageNode, SimpleObjectFactory>;

std::optional<result_t> JsonStorage::WriteBuffered(const json::Node& top, const json::WriterOptions& layout) {
  json::BufferSink buffer(kMostBufferedText);
  const result_t written = top.Write(buffer, false, 0, layout);
  if (!buffer.good()) return std::nullopt;
  return WriteOut(buffer.size(), written, [&] { return buffer.WriteTo(*io_); });
}

template <class Write>
result_t JsonStorage::WriteOut(std::uint64_t size, result_t written, Write&& write) {
  // The stream makes room once, instead of growing (and copying what it holds) again and again
  // as the text arrives. A stream that cannot take the size is written all the same.
  const bool sized = written == sOk && UVO_SUCCEEDED(io_->SetSize(size));
  const result_t streamed = write();
  if (sized && (UVO_FAILED(streamed) || UVO_FAILED(written))) {
    // What was written stays, as when the stream grew with the text.
    std::uint64_t position = 0;
    if (UVO_SUCCEEDED(io_->GetPosition(&position))) (void)io_->SetSize(position);
  }
  // The stream's own failure says more than the writer's "sink failed".
  if (UVO_FAILED(streamed)) return streamed;
  return written;
}

result_t JsonStorage::Save() {
  if (!io_) return eInvalidState;
  result_t result = io_->SetSize(0);
  if (UVO_FAILED(result)) return result;
  result = io_->Seek(kIoSeekBegin, 0, nullptr);
  if (UVO_FAILED(result)) return result;

  const json::WriterOptions layout{options_.valueIndent, options_.indentStep, options_.arrow};
  json::node_ptr_t<json::Object> empty;
  const json::Node* top = document_;
  if (top == nullptr) {
    empty = json::NewObject();
    top = empty.get();
  }
  // The tree is walked once, into memory; a text too large for that (or for the memory left) is
  // walked twice instead, to count it and then to write it through.
  std::optional<result_t> saved = WriteBuffered(*top, layout);
  if (!saved) {
    json::CountingSink counter;
    const result_t counted = top->Write(counter, false, 0, layout);
    json::IoSink sink(io_.get());
    // The second walk answers as the first did: only the stream can fail it now.
    saved = WriteOut(counter.count(), counted, [&] {
      (void)top->Write(sink, false, 0, layout);
      return sink.Flush();
    });
  }
  result = *saved;
  if (UVO_FAILED(result)) return result;
  result = io_->Flush();
  if (UVO_FAILED(result)) return result;
  modified_ = false;
  return sOk;
}

result_t JsonNodeBase::Container(std::string_view name, json::Node*& container) {
  if (*holder_ == nullptr) {
    const result_t made = NewContainerFor(name, root_->Arena(), *holder_);
    if (UVO_FAILED(made)) return made;
  }
  container = *holder_;
  return sOk;
}

result_t JsonNodeBase::MakeChild(json::Holder* holder, std::string_view name, IStorage** node) {
  JsonStorageNodeObject* child = nullptr;
  const result_t created = JsonStorageNodeObject::Create(nullptr, &child, *root_, holder, name, *this);
  if (UVO_FAILED(created)) return created;
  *node = child;
  return sOk;
}

result_t JsonNodeBase::EntryAt(std::uint32_t index, std::uint8_t entryKind, types::string_t& name,
                               std::string_view& range, json::Holder*& holder) {
  if (*holder_ == nullptr) return eNotFound;
  const result_t found = (*holder_)->Entry(index, entryKind, &name, &range, &holder);
  if (UVO_FAILED(found)) return found;
  return holder == nullptr ? eNotFound : sOk;
}

result_t JsonNodeBase::CreateNode(const char* name, IStorage** node) noexcept {
  if (name == nullptr || node == nullptr) return eInvalidArgument;
  *node = nullptr;
  return Guarded([&] {
    root_->MarkModified();
    if (holder_ == nullptr) return eInvalidState;
    json::Node* container = nullptr;
    result_t result = Container(name, container);
    if (UVO_FAILED(result)) return result;
    json::Holder* entry = nullptr;
    result = container->Insert(name, &entry);
    if (UVO_FAILED(result)) return result;
    return MakeChild(entry, name, node);
  });
}

result_t JsonNodeBase::RemoveNode(const char* name) noexcept {
  if (name == nullptr) return eInvalidArgument;
  return Guarded([&] {
    root_->MarkModified();
    if (holder_ == nullptr) return eInvalidState;
    json::Node* container = *holder_;
    if (container == nullptr) return eNotFound;
    json::Holder* entry = nullptr;
    const result_t found = container->Find(name, &entry);
    if (IsMissingEntry(found, entry)) return eNotFound;
    if (UVO_FAILED(found)) return found;
    root_->DetachNodesAt(entry);
    return container->Remove(name);
  });
}

result_t JsonNodeBase::GetNode(std::uint32_t index, IStorage** node) noexcept {
  if (node == nullptr) return eInvalidArgument;
  *node = nullptr;
  return Guarded([&] {
    if (holder_ == nullptr) return eInvalidState;
    types::string_t name;
    std::string_view range;
    json::Holder* entry = nullptr;
    const result_t found = EntryAt(index, json::kContainerEntries, name, range, entry);
    if (UVO_FAILED(found)) return found;
    return MakeChild(entry, range, node);
  });
}

result_t JsonNodeBase::GetNode(const char* name, IStorage** node) noexcept {
  if (name == nullptr || node == nullptr) return eInvalidArgument;
  *node = nullptr;
  return Guarded([&] {
    if (holder_ == nullptr) return eInvalidState;
    json::Node* container = *holder_;
    if (container == nullptr) return eNotFound;
    json::Holder* entry = nullptr;
    const result_t found = container->Find(name, &entry);
    // An array has no entry under a name that is not an index.
    if (IsMissingEntry(found, entry) || found == eInvalidArgument) return eNotFound;
    if (UVO_FAILED(found)) return found;
    if (*entry != nullptr && (*entry)->AsValue() != nullptr) return eNotFound;
    return MakeChild(entry, name, node);
  });
}

result_t JsonNodeBase::GetName(char* buffer, std::uint32_t* size) noexcept {
  return CopyName(name_.view(), buffer, size);
}

result_t JsonNodeBase::GetNodesCount(std::uint32_t* count) noexcept {
  if (count == nullptr) return eInvalidArgument;
  *count = 0;
  if (holder_ == nullptr) return eInvalidState;
  if (*holder_ == nullptr) return sOk;
  return (*holder_)->Count(count, json::kContainerEntries);
}

result_t JsonNodeBase::GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  return Guarded([&] {
    if (holder_ == nullptr) return eInvalidState;
    types::string_t name;
    std::string_view range;
    json::Holder* entry = nullptr;
    const result_t found = EntryAt(index, json::kContainerEntries, name, range, entry);
    if (UVO_FAILED(found)) return found;
    return CopyName(range, buffer, size);
  });
}

result_t JsonNodeBase::GetValuesCount(std::uint32_t* count) noexcept {
  if (count == nullptr) return eInvalidArgument;
  *count = 0;
  if (holder_ == nullptr) return eInvalidState;
  if (*holder_ == nullptr) return sOk;
  return (*holder_)->Count(count, json::kValueEntries);
}

result_t JsonNodeBase::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  return Guarded([&] {
    if (holder_ == nullptr) return eInvalidState;
    types::string_t name;
    std::string_view range;
    json::Holder* entry = nullptr;
    const result_t found = EntryAt(index, json::kValueEntries, name, range, entry);
    if (UVO_FAILED(found)) return found;
    return CopyName(range, buffer, size);
  });
}

result_t JsonNodeBase::SetValue(const char* name, const variant_t* value, IValueTextConverter* converter) noexcept {
  if (name == nullptr || value == nullptr) return eInvalidArgument;
  return Guarded([&] {
    root_->MarkModified();
    if (holder_ == nullptr) return eInvalidState;
    const std::string_view key(name);
    if (root_->Options().skipUniqueId != 0 && key == storage_names::UniqueId) return sOk;

    // The text first: a value that has none changes nothing.
    json::node_ptr_t<json::Value> node(root_->Arena().NewValue());
    result_t result = sOk;
    if (converter != nullptr) {
      result = ConvertToText(*converter, *value, node->text);
    } else if (const types::string_t* narrow = value->GetString()) {
      // Straight into the node: no text in between.
      node->text.assign(narrow->view());
    } else {
      bool quoted = false;
      result = WriteValueText(*value, node->text, quoted);
      node->quoted = quoted ? 1 : 0;
    }
    if (UVO_FAILED(result)) return result;

    json::Node* container = nullptr;
    result = Container(key, container);
    if (UVO_FAILED(result)) return result;

    // A name written again replaces its member, so a rewrite is never lost
    // behind an older value.
    json::Holder* entry = nullptr;
    const result_t found = container->Find(key, &entry);
    if (UVO_SUCCEEDED(found) && found != sFalse && entry != nullptr) {
      root_->DetachNodesAt(entry);
      if (*entry != nullptr) (*entry)->Destroy();
      *entry = node.release();
      // A child node may have become a value.
      container->EntriesChanged();
      return sOk;
    }
    result = container->Insert(key, &entry);
    if (UVO_FAILED(result)) return result;
    *entry = node.release();
    return sOk;
  });
}

result_t JsonNodeBase::ReadValueNode(json::Holder* holder, variant_t& value, IValueTextConverter* converter) {
  json::Value* node = *holder != nullptr ? (*holder)->AsValue() : nullptr;
  if (node == nullptr) return eNotFound;
  if (converter != nullptr) return converter->FromText(node->text.data(), node->text.size(), &value);
  return ReadValueText(*node, value);
}

result_t JsonNodeBase::GetValue(std::uint32_t index, variant_t* value, IValueTextConverter* converter) noexcept {
  if (value == nullptr) return eInvalidArgument;
  return Guarded([&] {
    if (holder_ == nullptr) return eInvalidState;
    types::string_t name;
    std::string_view range;
    json::Holder* entry = nullptr;
    const result_t found = EntryAt(index, json::kValueEntries, name, range, entry);
    if (UVO_FAILED(found)) return found;
    return ReadValueNode(entry, *value, converter);
  });
}

result_t JsonNodeBase::GetValue(const char* name, variant_t* value, IValueTextConverter* converter) noexcept {
  if (name == nullptr || value == nullptr) return eInvalidArgument;
  return Guarded([&] {
    if (holder_ == nullptr) return eInvalidState;
    json::Node* container = *holder_;
    if (container == nullptr) return eNotFound;
    json::Holder* entry = nullptr;
    const result_t found = container->Find(name, &entry);
    if (IsMissingEntry(found, entry) || found == eInvalidArgument) return eNotFound;
    if (UVO_FAILED(found)) return found;
    return ReadValueNode(entry, *value, converter);
  });
}

result_t JsonNodeBase::Flush() noexcept {
  return Guarded([this] { return root_->Save(); });
}

// A new root with one reference in *storage.
result_t NewRoot(IIO* io, const JsonStorageOptions* options, bool autoFlush, IIO* loadFrom, IStorage** storage) {
  JsonStorageObject* root = nullptr;
  const result_t created =
      JsonStorageObject::Create(nullptr, &root, io, options != nullptr ? *options : JsonStorageOptions{}, autoFlush);
  if (UVO_FAILED(created)) return created;
  iface_ptr_t<IStorage> held;
  held.attach(static_cast<IStorage*>(root));
  if (loadFrom != nullptr) {
    const result_t loaded = root->LoadFrom(*loadFrom);
    if (UVO_FAILED(loaded)) return loaded;
  } else {
    root->MarkModified();
  }
  *storage = held.detach();
  return sOk;
}

}  // namespace

result_t JsonStorageFactory::Create(IIO* io, const JsonStorageOptions* options, IStorage** storage) noexcept {
  return Create(io, options, false, storage);
}

result_t JsonStorageFactory::Load(IIO* io, bool readOnly, const JsonStorageOptions* options,
                                  IStorage** storage) noexcept {
  return Load(io, readOnly, options, false, storage);
}

result_t JsonStorageFactory::Create(IIO* io, const JsonStorageOptions* options, bool autoFlush,
                                    IStorage** storage) noexcept {
  if (io == nullptr || storage == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded([&] { return NewRoot(io, options, autoFlush, nullptr, storage); });
}

result_t JsonStorageFactory::Load(IIO* io, bool readOnly, const JsonStorageOptions* options, bool autoFlush,
                                  IStorage** storage) noexcept {
  if (io == nullptr || storage == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded([&] {
    if (readOnly) return NewRoot(nullptr, options, false, io, storage);
    return NewRoot(io, options, autoFlush, io, storage);
  });
}

}  // namespace uvo
