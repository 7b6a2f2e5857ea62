// The settings of the scanning tasks and of file protection: scan settings, the protection
// settings derived from them, scan scope entries, object path masks, text items with an enabled
// flag, and cSerString, which carries a caller's wide string through operations that take a
// serializable. The fields' meanings are their descriptors' consumers'; protection and scan
// settings number their fields as they lie.
#pragma once

#include <product/common/task_settings.h>

#include <cstdint>

// A text of a string list with its enabled flag.
#define cEnabledStrItem_FIELDS(F) \
  F(Value, Enabled, tDWORD, 1)    \
  F(Text, Text, , nullptr)
PRODUCT_SETTINGS_CLASS(cEnabledStrItem, 0x300, product::catalogue::RowBase)
  explicit cEnabledStrItem(const cWString& text) : Text(text) {}
  cEnabledStrItem(tDWORD enabled, const cWString& text) : Enabled(enabled), Text(text) {}
  // Takes over the source's text, which is left empty; the source keeps its flag.
  cEnabledStrItem(cEnabledStrItem&& other) noexcept : Enabled(other.Enabled), Text(std::move(other.Text)) {}
};

// Lists find an item by its text under the string service's comparison; the flag is not compared.
inline bool operator==(const cEnabledStrItem& a, const cEnabledStrItem& b) { return a.Text == b.Text; }

// A path or mask of an exclusion or a scope.
#define cObjectPathMask_FIELDS(F) \
  F(Text, Mask, , nullptr)        \
  F(Value, Recursive, tDWORD, 1)
PRODUCT_SETTINGS_CLASS(cObjectPathMask, 0xF0700, product::catalogue::RowBase)
};

// One entry of a scan scope: the object's type, a name, its path text and ten options.
#define cScanObject_FIELDS(F)    \
  F(Value, Type, tDWORD, 0)      \
  F(Text, Name, , nullptr)       \
  F(Text, Path, , nullptr)       \
  F(Value, Option1, tDWORD, 1)   \
  F(Value, Option2, tDWORD, 1)   \
  F(Value, Option3, tDWORD, 1)   \
  F(Value, Option4, tDWORD, 1)   \
  F(Value, Option5, tDWORD, 0)   \
  F(Value, Option6, tDWORD, 0)   \
  F(Value, Option7, tDWORD, 0)   \
  F(Value, Option8, tDWORD, 0)   \
  F(Value, Option9, tDWORD, 1)   \
  F(Value, Option10, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cScanObject, 0xF1100, product::catalogue::RowBase)
  // The default object is type 0 without a path. The third argument is not used.
  explicit cScanObject(tDWORD type, const char16_t* path = nullptr, tDWORD unused = 0);
};

// The plain structure part of the scan settings, after the task settings' fields.
#define cScanSettingsBase_FIELDS(F) \
  F(Value, Scan1, tDWORD, 1)        \
  F(Value, Scan2, tDWORD, 1)        \
  F(Value, Scan3, tDWORD, 1)        \
  F(Value, Scan4, tDWORD, 1)        \
  F(Value, Scan5, tDWORD, 1)        \
  F(Value, Scan6, tDWORD, 1)        \
  F(Value, Scan7, tDWORD, 1)        \
  F(Value, Scan8, tDWORD, 1)        \
  F(Value, Scan9, tDWORD, 0)
PRODUCT_SETTINGS_PART(cScanSettingsBase)
};

#define cScanSettings_FIELDS(F)
PRODUCT_SETTINGS_CLASS_WITH_PART(cScanSettings, 0xF5200, cTaskSettings, cScanSettingsBase)
};

// Field 28 holds an object of a runtime class known here by its id only.
#define cProtectionSettings_FIELDS(F)                                   \
  F(Value, Field1, tDWORD, 4)                                           \
  F(Value, Field2, tDWORD, 15)                                          \
  F(Value, Field3, tDWORD, 0x2400)                                      \
  F(Value, Field4, tDWORD, 1)                                           \
  F(Value, Field5, tDWORD, 1)                                           \
  F(Value, Field6, tDWORD, 0)                                           \
  F(Value, Field7, tDWORD, 1)                                           \
  F(Value, Field8, tDWORD, 0)                                           \
  F(Value, Field9, tDWORD, 1)                                           \
  F(Value, Field10, tDWORD, 1)                                          \
  F(Value, Field11, tDWORD, 0)                                          \
  F(Value, Field12, tDWORD, 1)                                          \
  F(Value, Field13, tDWORD, 0)                                          \
  F(Value, Field14, tDWORD, 1)                                          \
  F(Value, Field15, tDWORD, 0)                                          \
  F(Value, Field16, tDWORD, 100)                                        \
  F(Value, Field17, tDWORD, 0)                                          \
  F(Value, Field18, tDWORD, 1)                                          \
  F(Value, Field19, tDWORD, 0)                                          \
  F(Vector, Field20, cObjectPathMask, )                                 \
  F(Value, Field21, tDWORD, 0)                                          \
  F(Vector, Field22, cObjectPathMask, )                                 \
  F(Value, Field23, tDWORD, 0)                                          \
  F(Vector, Field24, cEnabledStrItem, )                                 \
  F(Value, Field25, tDWORD, 0)                                          \
  F(Value, Field26, tDWORD, 0)                                          \
  F(Value, Field27, tDWORD, 1)                                          \
  F(Pointer, Field28, product::catalogue::Opaque<0xF1A00>, )            \
  F(Value, Field29, tDWORD, 0xFFFFFFFFu)                                \
  F(Value, Field30, tDWORD, 0)                                          \
  F(Value, Field31, tDWORD, 0)                                          \
  F(Value, Field32, tDWORD, 0)                                          \
  F(Value, Field33, tDWORD, 0)                                          \
  F(Value, Field34, tDWORD, 0)                                          \
  F(Value, Field35, tDWORD, 0)                                          \
  F(Value, Field36, tDWORD, 0)                                          \
  F(Text, Field37, , nullptr)                                           \
  F(Value, Field38, tDWORD, 0)                                          \
  F(Value, Field39, tDWORD, 0)                                          \
  F(Value, Field40, tDWORD, 1)                                          \
  F(Value, Field41, tDWORD, 0)                                          \
  F(Value, Field42, tDWORD, 1)                                          \
  F(Value, Field43, tDWORD, 0)                                          \
  F(Value, Field44, tDWORD, 0)                                          \
  F(Value, Field45, tDWORD, 1000)                                       \
  F(Value, Field46, tDWORD, 0)                                          \
  F(Value, Field47, tDWORD, 0)                                          \
  F(Value, Field48, tDWORD, 3)                                          \
  F(Value, Field49, tDWORD, 0)                                          \
  F(Value, Field50, tDWORD, 15)                                         \
  F(Value, Field51, tDWORD, 1)                                          \
  F(Value, Field52, tDWORD, 0)                                          \
  F(Value, Field53, std::uint8_t, 1)                                    \
  F(Value, Field54, std::uint8_t, 0)                                    \
  F(Value, Field55, std::uint8_t, 0)                                    \
  F(Vector, Field56, tDWORD, )                                          \
  F(Value, Field57a, std::uint8_t, 1)                                   \
  F(Value, Field57b, std::uint8_t, 0)                                   \
  F(Value, Field57c, std::uint8_t, 0)                                   \
  F(Value, Field57d, std::uint8_t, 0)                                   \
  F(Value, Field58, tDWORD, 0)                                          \
  F(Value, Field59, tDWORD, 1)                                          \
  F(Value, Field60, tDWORD, 0)                                          \
  F(Value, Field61, std::uint8_t, 0)
PRODUCT_SETTINGS_CLASS(cProtectionSettings, 0xF5100, cScanSettings)
};

// The mail monitor's settings: the protection settings, then the masks of the mail objects it
// checks, which the update files extend.
#define cMailMonitoringSettings_FIELDS(F) F(Vector, MaskList, cEnabledStrItem, )
PRODUCT_SETTINGS_CLASS(cMailMonitoringSettings, 0x9C445000u, cProtectionSettings)
};

// File protection's settings: the protection settings, then fourteen switches of its own (the
// last is on for a new policy).
#define cFileMonitoringSettings_FIELDS(F) \
  F(Value, Field62, tDWORD, 0)             \
  F(Value, Field63, tDWORD, 0)             \
  F(Value, Field64, tDWORD, 0)             \
  F(Value, Field65, tDWORD, 0)             \
  F(Value, Field66, tDWORD, 0)             \
  F(Value, Field67, tDWORD, 0)             \
  F(Value, Field68, tDWORD, 0)             \
  F(Value, Field69, tDWORD, 0)             \
  F(Value, Field70, tDWORD, 0)             \
  F(Value, Field71, tDWORD, 0)             \
  F(Value, Field72, tDWORD, 0)             \
  F(Value, Field73, tDWORD, 0)             \
  F(Value, Field74, tDWORD, 0)             \
  F(Value, Field75, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cFileMonitoringSettings, 0xBF7F5000u, cProtectionSettings)
};

namespace product {

// The outside string a cSerString gives its value back to when it goes. Copies are unbound: only
// the wrapper that was bound writes back, and only once.
class StringWriteBack {
 public:
  StringWriteBack() noexcept = default;
  StringWriteBack(const StringWriteBack&) noexcept {}
  StringWriteBack& operator=(const StringWriteBack&) noexcept { return *this; }
  ~StringWriteBack() { WriteBack(); }

  void Bind(const cWString& value, cWString& target) noexcept {
    value_ = &value;
    target_ = &target;
  }
  bool IsBound() const noexcept { return target_ != nullptr; }
  // The whole value into the bound string; the binding ends.
  void WriteBack() noexcept;

 private:
  const cWString* value_ = nullptr;
  cWString* target_ = nullptr;
};

}  // namespace product

// A wide string carried as a serializable. Bound to a caller's string, it starts with a copy of
// its text and writes its value back when destroyed; the caller's string must outlive it.
#define cSerString_FIELDS(F) F(Text, Value, , nullptr)
PRODUCT_SETTINGS_CLASS(cSerString, 0x10100, product::catalogue::RowBase)
  explicit cSerString(cWString& bound) : Value(bound) { binding_.Bind(Value, bound); }
  bool IsBound() const noexcept { return binding_.IsBound(); }

 private:
  // Declared after the value, so destroyed before it.
  product::StringWriteBack binding_;
};

#define PRODUCT_SCAN_SETTINGS_ROWS(ROW)                \
  ROW(cEnabledStrItem, product_catalogue_NoPart)       \
  ROW(cObjectPathMask, product_catalogue_NoPart)       \
  ROW(cScanObject, product_catalogue_NoPart)           \
  ROW(cScanSettings, cScanSettingsBase)                \
  ROW(cProtectionSettings, product_catalogue_NoPart)   \
  ROW(cSerString, product_catalogue_NoPart)            \
  ROW(cMailMonitoringSettings, product_catalogue_NoPart) \
  ROW(cFileMonitoringSettings, product_catalogue_NoPart)
