// The script value passed between the GUI library's expressions and the operators: empty, UTF-8
// text, a reference to settings data, a 64-bit integer (booleans too) or a settings object, of
// which the value holds one root reference.
#pragma once

#include <quindle/types.h>

#include <cstdint>
#include <string>

struct cSerializable;
class cWString;

// The settings data a data-reference value points at: not owned.
struct cNodeDataRef {
  void* data = nullptr;
  tDWORD typeId = 1;
  tDWORD flags = 0;
};

class cNodeValue {
 public:
  enum Kind : tDWORD {
    kEmpty = 0,
    kText = 1,
    kDataRef = 2,
    kInteger = 3,
    kObject = 4,
    // Produced elsewhere; read and copied as integers.
    kNumeric5 = 5,
    kNumeric6 = 6,
  };

  cNodeValue() noexcept {}
  explicit cNodeValue(tDWORD number) noexcept { SetUInt32(number); }
  // Null gives empty text.
  explicit cNodeValue(const char* text);
  explicit cNodeValue(const char16_t* text);
  cNodeValue(const cNodeValue& other);
  cNodeValue& operator=(const cNodeValue& other);
  ~cNodeValue();

  void Clear() noexcept;

  void SetBool(bool flag) noexcept;
  void SetUInt32(tDWORD number) noexcept;
  // A signed integer, as operators answer -1 and other negative numbers.
  void SetInt64(std::int64_t number) noexcept;
  void SetString(const std::string& text);
  // length in units, -1 up to the terminator; a null text leaves the value text as it was.
  void SetWString(const char16_t* text, std::int32_t length = -1);
  void SetDataRef(const cNodeDataRef& reference) noexcept;
  // Holds one root reference to a non-null object.
  void SetObject(cSerializable* object) noexcept;

  tDWORD GetKind() const noexcept { return kind_; }
  // An integer of any of the kinds read as integers.
  bool IsNumeric() const noexcept { return kind_ == kInteger || kind_ == kNumeric5 || kind_ == kNumeric6; }
  std::int64_t ToInt64() const noexcept;
  bool ToBool() const noexcept;
  std::string& ToString(std::string& out) const;
  cWString& ToWString(cWString& out) const;
  // Turns the value into its text (integers in decimal, anything else empty text).
  std::string& AsString();
  // The UTF-8 characters of a text value, else null.
  const char* GetText() const noexcept;
  // The held object when its class is based on serId (-1: any class), else null.
  cSerializable* GetObject(tDWORD serId) const noexcept;
  // The reference of a data-reference value, else null.
  const cNodeDataRef* GetDataRef() const noexcept { return kind_ == kDataRef ? &payload_.reference : nullptr; }
  // Strict readers for operators (node_args_ex.h): the low 32 bits of ToInt64, and the held object
  // when its class is based on serId, else std::invalid_argument ("pointer is null"); no id accepts
  // every class, -1 included.
  std::int32_t ToInt32() const noexcept;
  cSerializable* GetRequiredObject(tDWORD serId) const;

 private:
  // Text kind with the string constructed, keeping an existing one.
  std::string& MakeText();

  tDWORD kind_ = kEmpty;
  union Payload {
    Payload() noexcept : number(0) {}
    ~Payload() {}
    std::string text;
    std::int64_t number;
    cNodeDataRef reference;
    cSerializable* object;
  } payload_;
};

// How a dialog's answer counts: yes for a non-empty text or a non-zero number (kinds 3 to 6).
bool IsYesAnswer(const cNodeValue& value);
// The UTF-8 form of UTF-16 text through the system conversion; length -1 up to the terminator.
void WideToUtf8(const char16_t* text, std::int32_t length, std::string& out);
// The signed decimal text of a number.
void FormatInt64Text(std::string& out, std::int64_t number);
// The UTF-8 bytes of a code point into out (at least four bytes): the count, 0 above 0x10FFFF.
std::uint32_t EncodeUtf8CodePoint(std::uint32_t codePoint, char* out) noexcept;
