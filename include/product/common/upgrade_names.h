// Name lists of the settings upgrade ("Product,settings": names separated by ',', '/' or '\') and
// the key paths built from them.
#pragma once

#include <product/common/wstring.h>

// Iterator over a name list. The base has no names.
class TStrIter {
 public:
  TStrIter() noexcept = default;
  TStrIter(const TStrIter&) = default;
  TStrIter& operator=(const TStrIter&) = default;
  virtual ~TStrIter() = default;

  // The next name (zero-terminated) or null at the end.
  virtual const char16_t* Next() { return nullptr; }
  virtual void Reset() {}
  // The whole list text.
  virtual const char16_t* Text() const { return u"<empty>"; }
};

// Names of one text that it does not own, one at a time. An empty name (two separators in a row,
// or one at the start) ends the list there, and so does a name longer than the buffer holds.
class TNamesIter : public TStrIter {
 public:
  static constexpr tDWORD kMaxName = 255;

  TNamesIter() noexcept = default;
  explicit TNamesIter(const char16_t* names) noexcept : names_(names) {}

  const char16_t* Next() override;
  void Reset() override { position_ = 0; }
  // The list text; "" for no list.
  const char16_t* Text() const override { return names_ != nullptr ? names_ : u""; }

  // Another list, from its start.
  void SetNames(const char16_t* names) noexcept {
    names_ = names;
    position_ = 0;
  }

  static bool IsSeparator(char16_t c) noexcept { return c == u',' || c == u'/' || c == u'\\'; }

 private:
  const char16_t* names_ = nullptr;
  tDWORD position_ = 0;
  char16_t buffer_[kMaxName + 1] = {};
};

// Appends the component to a key path: behind the path's own separator ('\' or '/', whichever
// comes first; '\' when it has none) unless the path is empty or already ends with it. 0 or the
// string's code.
tERROR AppendKeyPath(cWString& path, const char16_t* component);
tERROR AppendKeyPath(cWString& path, const cWString& component);
