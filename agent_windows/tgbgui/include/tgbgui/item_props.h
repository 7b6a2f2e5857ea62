// Item property bags: the property text of a dialog description's element ("name(arg, arg)" lists,
// optionally prefixed by "+" or "-", with free text between them) parsed into named value lists,
// looked up by name, read as flags, numbers and text, merged and written back as text.
//
// Both vectors live on the root heap of the module's root cell; a growth the heap refuses leaves
// the bag as it was and the operation that needed it does nothing. Slot order is part of the
// contract with the GUI library, whose own bag answers the lookups the same way.
#pragma once

#include <product/common/vector.h>
#include <quindle/types.h>

#include <cstdint>
#include <string>

// One property: its values in order, its name and its prefix flag.
class CItemPropVals {
 public:
  using Values = cVector<std::string, cMoveFactory<std::string>>;

  // Record flags: how the property was written.
  static constexpr tDWORD kPlusPrefix = 0x1000;
  static constexpr tDWORD kMinusPrefix = 0x2000;
  static constexpr tDWORD kPrefixMask = kPlusPrefix | kMinusPrefix;

  // Value modes of ParseArgs and Assign; the prefix flag travels in the same word.
  static constexpr tDWORD kModeAppend = 0x1;   // keep the values there are, append
  static constexpr tDWORD kModeJoin = 0x2;     // everything into the first value, "; " between
  static constexpr tDWORD kModeMove = 0x8;     // move values instead of copying them
  static constexpr tDWORD kModeMeasure = 0x10; // only count what would be consumed

  CItemPropVals() noexcept = default;
  CItemPropVals(CItemPropVals&& other) noexcept;
  CItemPropVals(const CItemPropVals&) = delete;
  CItemPropVals& operator=(const CItemPropVals&) = delete;
  ~CItemPropVals() = default;

  // The one record that stands for a missing property; it never holds anything.
  static CItemPropVals& Missing() noexcept;

  virtual tDWORD Count() const;                                       // 0
  virtual const std::string& Name() const;                            // 1
  // The value at the index; past the end: with create, the list grows with empty values up to
  // it; without (or when the heap refuses), a shared empty text.
  virtual const std::string& GetValue(tDWORD index, bool create);     // 2
  virtual const char* GetText(tDWORD index) const;                    // 3
  virtual bool GetBool(tDWORD index) const;                           // 4
  virtual std::int64_t GetNumber(tDWORD index) const;                 // 5
  virtual void RemoveAt(tDWORD index);                                // 6
  virtual std::string TakeValue(tDWORD index);                        // 7
  virtual bool IsValid() const;                                       // 8
  virtual bool IsEmpty() const;                                       // 9
  virtual bool Contains(const char* text) const;                      // 10
  virtual bool Equals(const CItemPropVals& other) const;              // 11
  // Parses "(a, b, ...)" (or, bare, a list up to an unmatched ")" or the end) into the values;
  // answers the characters consumed, 0 when the text holds no complete list.
  virtual tDWORD ParseArgs(const char* text, tDWORD mode, bool bare); // 12
  // Appends " +name(v1,v2)" (name: the given one, else the record's own); bare: the values only.
  virtual void ToText(std::string& out, const char* name, bool bare) const;  // 13
  virtual void Assign(CItemPropVals& other, tDWORD mode);             // 14
  virtual void SetValue(tDWORD index, const char* text);              // 15

  tDWORD Flags() const noexcept { return flags_; }

  // The number rule of property texts: "a|b" ORs both sides (each read by this rule), "0x..."
  // is hexadecimal, any other text is read as "%I64i" reads it; no number reads as 0.
  static std::int64_t ReadNumber(const char* text) noexcept;

 private:
  friend class CItemProps;

  explicit CItemPropVals(std::string name);
  bool IsMissing() const noexcept { return this == &Missing(); }
  // Room for `more` values beyond the count: 0, or the heap's refusal with nothing changed.
  tERROR MakeRoom(tDWORD more);
  std::string* ValueAt(tDWORD index);  // with create; null when the heap refuses
  void StorePrefix(tDWORD mode) noexcept;

  Values values_;
  std::string name_;
  tDWORD flags_ = 0;
};

// The bag: the properties in order of first appearance.
class CItemProps {
 public:
  using Records = cVector<CItemPropVals, cMoveFactory<CItemPropVals>>;

  // Flags of Parse (1, 2, 4, 16), Merge (1, 8) and ToText (4).
  static constexpr tDWORD kKeep = 0x1;        // do not empty the bag first
  static constexpr tDWORD kJoin = 0x2;        // every property joins its values into one
  static constexpr tDWORD kBareNames = 0x4;   // Parse: a name without "(" is a property too;
                                              // ToText: write properties without values as well
  static constexpr tDWORD kTakeOver = 0x8;    // Merge: move, or take the other's storage whole
  static constexpr tDWORD kMeasure = 0x10;    // Parse: store nothing

  // Parses `text` with no filter and flags 0; the free text goes to `residual` when given.
  explicit CItemProps(const char* text = nullptr, std::string* residual = nullptr);
  CItemProps(const CItemProps&) = delete;
  CItemProps& operator=(const CItemProps&) = delete;
  ~CItemProps() = default;

  virtual void DestroyContents();                                                    // 0
  // names: accepted property names, ended by a null entry; null accepts every name.
  virtual void Parse(const char* text, std::string* residual, const char* const* names, tDWORD flags);  // 1
  virtual void ToText(std::string& out, tDWORD flags) const;                         // 2
  virtual void Clear();                                                              // 3
  // The first record of that exact name; missing: with create a new one at the end, without
  // (or when the heap refuses) CItemPropVals::Missing().
  virtual CItemPropVals& Get(const char* name, bool create);                         // 4
  virtual CItemPropVals& GetAt(tDWORD index);                                        // 5
  virtual std::int32_t IndexOf(const CItemPropVals& record) const;                   // 6
  virtual bool Remove(const char* name);                                             // 7
  virtual bool RemoveAt(tDWORD index);                                               // 8
  virtual tDWORD Count() const;                                                      // 9
  virtual void Merge(CItemProps& other, tDWORD flags);                               // 10

  // The value mode of a property of this name under Parse or Merge flags and a prefix flag.
  static tDWORD ValueMode(const std::string& name, tDWORD flags, tDWORD prefix) noexcept;

 private:
  Records records_;
};
