/*
 * Implements the value that expression nodes exchange: one storage shared by a text, a number, a
 * data reference and an object, with kind_ telling which is alive. Setters go through Clear or
 * MakeText, which end the old content before kind_ changes; writing the storage directly would
 * leak or corrupt it. Text is kept as UTF-8 and converted to and from UTF-16 on request. Objects
 * are counted by the global root, while the data behind a reference is not owned.
 */
#include <tgbgui/node_value.h>

#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/integer_scan.h>
#include <gui_runtime/root_trace.h>
#include <pal/code_pages.h>
#include <product/common/wstring.h>

#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr std::int32_t kToTerminator = -1;

// A length of -1 means the text ends at its terminator; any other length is taken as it stands, in
// UTF-16 units.
std::int32_t UnitsOf(const char16_t* text, std::int32_t length) noexcept {
  return length == kToTerminator ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(text)) : length;
}

void AddRootReference(cSerializable* object) noexcept {
  if (IQuindleRoot* const root = g_QuindleRoot; root != nullptr) root->AddRefSerializable(object);
}

void ReleaseRootReference(cSerializable* object) noexcept {
  // Gives back what AddRootReference took. Without a root both do nothing.
  if (IQuindleRoot* const root = g_QuindleRoot; root != nullptr) root->DestroySerializable(object);
}

}  // namespace

void WideToUtf8(const char16_t* text, std::int32_t length, std::string& out) {
  out.clear();
  if (text == nullptr) return;
  const std::int32_t units = UnitsOf(text, length);
  if (units <= 0) return;
  // The first call only measures and the second fills. As the length is explicit, no terminator is
  // counted: one unit u"é" gives a size of 2 bytes.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  out.resize(static_cast<std::size_t>(size));
  // A second call that writes another size than measured leaves the text empty, not half filled.
  if (WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), size, nullptr, nullptr) != size) out.clear();
}

void FormatInt64Text(std::string& out, std::int64_t number) {
  out.clear();
  uvo::text::AppendDecimal(out, number);
}

std::uint32_t EncodeUtf8CodePoint(std::uint32_t codePoint, char* out) noexcept {
  return uvo::text::CodePointToUtf8(codePoint, out);
}

cNodeValue::cNodeValue(const char* text) {
  // A null pointer still makes a text, an empty one, and not an empty value.
  MakeText();
  if (text != nullptr) payload_.text = text;
}

cNodeValue::cNodeValue(const char16_t* text) {
  MakeText();
  if (text != nullptr) WideToUtf8(text, kToTerminator, payload_.text);
}

// Assignment looks at this value's own kind_ first, so the members must already have their initial
// values here.
cNodeValue::cNodeValue(const cNodeValue& other) { *this = other; }

cNodeValue& cNodeValue::operator=(const cNodeValue& other) {
  switch (other.kind_) {
    case kText:
      if (&other != this) SetString(other.payload_.text);
      break;
    case kDataRef:
      SetDataRef(other.payload_.reference);
      break;
    case kObject:
      if (&other != this) SetObject(other.payload_.object);
      break;
    default: {
      // Both are read before Clear, because `other` may be this very value and would be wiped.
      const std::int64_t number = other.payload_.number;
      const tDWORD kind = other.kind_;
      Clear();
      kind_ = kind;
      // An empty value keeps the zero that Clear has set.
      if (IsNumeric()) payload_.number = number;
      break;
    }
  }
  return *this;
}

cNodeValue::~cNodeValue() { Clear(); }

// The text was built in place inside the shared storage, so its destructor has to be called by
// hand. A data reference needs no release. The storage ends up empty and zero, so clearing twice
// is harmless.
void cNodeValue::Clear() noexcept {
  if (kind_ == kText) {
    payload_.text.~basic_string();
  } else if (kind_ == kObject && payload_.object != nullptr) {
    ReleaseRootReference(payload_.object);
  }
  kind_ = kEmpty;
  payload_.number = 0;
}

void cNodeValue::SetBool(bool flag) noexcept {
  Clear();
  payload_.number = flag ? 1 : 0;
  kind_ = kInteger;
}

void cNodeValue::SetUInt32(tDWORD number) noexcept {
  Clear();
  // Widened without a sign: 0xFFFFFFFF is stored as 4294967295, not -1.
  payload_.number = number;
  kind_ = kInteger;
}

void cNodeValue::SetInt64(std::int64_t number) noexcept {
  Clear();
  payload_.number = number;
  kind_ = kInteger;
}

// A value that is already a text keeps its content, so a caller that wants a fresh text has to
// overwrite it. Any other kind is cleared first and starts empty.
std::string& cNodeValue::MakeText() {
  if (kind_ != kText) {
    Clear();
    new (&payload_.text) std::string();
    kind_ = kText;
  }
  return payload_.text;
}

void cNodeValue::SetString(const std::string& text) {
  std::string& own = MakeText();
  if (&own != &text) own.assign(text);
}

void cNodeValue::SetWString(const char16_t* text, std::int32_t length) {
  std::string& own = MakeText();
  if (text != nullptr) WideToUtf8(text, length, own);
}

// Only the reference is copied, so the data it points to must outlive this value.
void cNodeValue::SetDataRef(const cNodeDataRef& reference) noexcept {
  // The source may live in this value.
  const cNodeDataRef copy = reference;
  if (kind_ != kDataRef) {
    Clear();
    payload_.reference = cNodeDataRef{};
    kind_ = kDataRef;
  }
  payload_.reference = copy;
}

void cNodeValue::SetObject(cSerializable* object) noexcept {
  // Referenced before the old one goes: the old one may be the same object.
  if (object != nullptr) AddRootReference(object);
  Clear();
  payload_.object = object;
  kind_ = kObject;
}

std::int64_t cNodeValue::ToInt64() const noexcept {
  if (kind_ == kText) {
    std::int64_t number = 0;
    // The outcome of the scan is not checked; the initial 0 stands if it writes nothing.
    uvo::text::ScanInteger64(payload_.text, number);
    return number;
  }
  if (kind_ == kInteger) return payload_.number;
  return 0;
}

bool cNodeValue::ToBool() const noexcept {
  switch (kind_) {
    case kText:
      // Any text that is not empty counts as true, even "0", for which ToInt64 gives 0.
      return !payload_.text.empty();
    case kObject:
      return payload_.object != nullptr;
    case kInteger:
    case kNumeric5:
    case kNumeric6:
      return payload_.number != 0;
    default:
      return false;
  }
}

bool IsYesAnswer(const cNodeValue& value) {
  if (value.GetKind() == cNodeValue::kText) {
    std::string text;
    return !value.ToString(text).empty();
  }
  // The range test relies on the numeric kinds having consecutive numbers from kInteger to
  // kNumeric6; a new kind placed between them would be counted as numeric.
  return value.GetKind() >= cNodeValue::kInteger && value.GetKind() <= cNodeValue::kNumeric6 && value.ToInt64() != 0;
}

std::string& cNodeValue::ToString(std::string& out) const {
  // The caller may pass this value's own text, which the clearing below would erase.
  if (kind_ == kText && &out == &payload_.text) return out;
  out.clear();
  if (kind_ == kText) {
    out.assign(payload_.text);
  } else if (kind_ == kInteger) {
    FormatInt64Text(out, payload_.number);
  }
  return out;
}

cWString& cNodeValue::ToWString(cWString& out) const {
  out.Clear();
  if (kind_ == kText) {
    const std::string& text = payload_.text;
    // The conversion takes its length as an int and fails on a length of zero, so both cases end
    // here with an empty result.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX)) return out;
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // The buffer is written only after both calls have succeeded; a negative answer means there is
    // no room for the units.
    if (units <= 0 || out.Reserve(static_cast<tDWORD>(units)) < 0 || out.Resize(static_cast<tDWORD>(units)) < 0) {
      out.Clear();
      return out;
    }
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.buffer, units) != units) out.Clear();
  } else if (kind_ == kInteger) {
    out.Format(quindle::kCodePageUtf16, u"%I64d", payload_.number);
  }
  return out;
}

// Changes the value itself: an integer 42 becomes the text "42" and its kind is kText from then
// on. Kinds other than text and integer lose their content and become an empty text.
std::string& cNodeValue::AsString() {
  if (kind_ == kText) return payload_.text;
  if (kind_ == kInteger) {
    // Saved first, because MakeText clears the storage that holds the number.
    const std::int64_t number = payload_.number;
    std::string& own = MakeText();
    FormatInt64Text(own, number);
    return own;
  }
  Clear();
  return MakeText();
}

// The pointer leads into this value and holds only until the text changes. Numbers give null here;
// ToString converts them.
const char* cNodeValue::GetText() const noexcept {
  return kind_ == kText ? payload_.text.c_str() : nullptr;
}

// The object is lent without a new reference, so it may go once this value lets go of it.
// kAnyClass skips the class check.
cSerializable* cNodeValue::GetObject(tDWORD serId) const noexcept {
  if (kind_ != kObject || payload_.object == nullptr) return nullptr;
  if (serId == quindle::kAnyClass || payload_.object->IsBasedOn(serId)) return payload_.object;
  return nullptr;
}
