// The records that carry profiles between the console, the task profile view and the profile's
// owner: a task's report description, the profile with its task configuration, the extended
// profile with its children and reports, and the extended configuration of a save batch. Also the
// list object that holds an extended profile's children.
#pragma once

#include <product/common/task_profile.h>

#include <cstdint>

// The description of one report of a task ("eventlog"); the record type is -1 when unknown.
#define cTaskReportDsc_FIELDS(F)           \
  F(Text, ReportName, , nullptr)           \
  F(Text, SecondText, , nullptr)           \
  F(Text, ThirdText, , nullptr)            \
  F(Value, RecordType, std::int32_t, -1)   \
  F(Vector, Ids, tDWORD, )
PRODUCT_SETTINGS_CLASS(cTaskReportDsc, 0x160600, product::catalogue::RowBase)
  void PreDestroy() override;
};

// A profile with its task configuration. A profile source copies whole; a cProfileBase source its
// base part only.
#define cProfile_FIELDS(F)                          \
  F(Value, ProfileFlags, tDWORD, 0)                 \
  F(Class, Config, cCfg, )                          \
  F(Pointer, ExtraSettings, cSerializable, )        \
  F(Text, FirstText, , nullptr)                     \
  F(Value, SettingsId, std::int32_t, 0)             \
  F(Value, ExtraSettingsId, std::int32_t, 0)        \
  F(Value, Marker, std::int32_t, 1)                 \
  F(Value, Status0, std::int32_t, 0)                \
  F(Value, Status1, std::int32_t, 0)                \
  F(Value, Status2, std::int32_t, 0)                \
  F(Value, Status3, std::int32_t, 0)                \
  F(Text, SecondText, , nullptr)                    \
  F(Value, LastRunValid, tDWORD, 0)                 \
  F(DateTime, LastRunTime, , 0)
PRODUCT_SETTINGS_CLASS(cProfile, 0x160D00, cProfileBase)
  // The flag bits a profile keeps apart from its configuration's flags word.
  static constexpr tDWORD kProfileFlagBits = 0x300;

  explicit cProfile(tDWORD flags) noexcept { SetFlags(flags); }

  // The configuration's flags word with the profile's own bits.
  tDWORD EffectiveFlags() const noexcept { return Config.Version | ProfileFlags; }
  void SetFlags(tDWORD flags) noexcept {
    Config.Version = flags;
    ProfileFlags = flags & kProfileFlagBits;
  }

  void PreDestroy() override;
};

// A profile's configuration is stored beside the profile's own fields (unnamed); its second
// settings object is the profile's statistics.
template <>
struct product::catalogue::RecordNames<cProfile> {
  static constexpr std::array<RecordNaming, 2> kNames{{
      {"Config", nullptr, 0},
      {"ExtraSettings", "statistics", 0},
  }};
};

// The extended profile's class; its children are held by id only.
inline constexpr tDWORD kProfileExSerId = 0x160E00;
using cProfileExCell = cSerObj<cSerializable, kProfileExSerId>;
// A cell is one pointer: vectors move it as bytes.
template <>
inline constexpr bool product::kMovesAsBytes<cProfileExCell> = true;

struct cProfileEx;

// The child profiles of an extended profile, each owned and given back through the root.
#define cProfileExList_FIELDS(F) F(Vector, Profiles, cProfileExCell, )
PRODUCT_SETTINGS_CLASS(cProfileExList, 0x161000, product::catalogue::RowBase)
  // Every child given back and the list emptied.
  void PreDestroy() override { Profiles.Clear(); }
  // Gives back and erases the first child whose profile name equals the text, ignoring case:
  // 1; an empty name or none found: 0, nothing changed.
  tDWORD EraseByName(const char16_t* name);
  // The first child whose profile name equals the narrow text, ignoring case; none for a missing or
  // empty name. Grandchildren are not searched.
  cProfileEx* FindByName(const char* name) const;
};

// The children are stored right in the owner's "profiles" container, each under its name.
template <>
struct product::catalogue::RecordNames<cProfileExList> {
  static constexpr std::array<RecordNaming, 1> kNames{{{"Profiles", nullptr, 0}}};
};

// A profile with its child profiles and report descriptions. Its copy rebuilds the children: each
// is created with the receiving profile's own class and flags, so a derived profile's children are
// of the derived class. A child the root cannot create ends the copy with the root's code; the
// children made before it stay.
#define cProfileEx_FIELDS(F)                 \
  F(Class, Children, cProfileExList, )       \
  F(Vector, Reports, cTaskReportDsc, )
struct cProfileEx : cProfile {
 public:
  using CatalogueBase = cProfile;
  using CataloguePart = ::product::catalogue::NoPart;
  static constexpr tDWORD kSerId = kProfileExSerId;

  cProfileEx_FIELDS(PRODUCT_CATALOGUE_MEMBER)

  cProfileEx() = default;
  explicit cProfileEx(tDWORD flags) noexcept : cProfile(flags) {}
  cProfileEx(const cProfileEx&) = default;
  cProfileEx& operator=(const cProfileEx& source) noexcept {
    CopyFields(source);
    return *this;
  }
  ~cProfileEx() { cProfileEx::PreDestroy(); }

  tERROR CopyFields(const cProfileEx& source) noexcept;
  cSerializable* Destroy(tDWORD /*flags*/ = 0) noexcept {
    void* const place = this;
    this->cProfileEx::~cProfileEx();
    return std::launder(static_cast<cSerializable*>(place));
  }

  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cProfile::IsBasedOn(serId); }
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    return ::product::catalogue::TypedAssign(*this, source, strict, checkOnly);
  }
  tERROR CopyTo(cSerializable* destination, bool strict) const override {
    return destination != nullptr ? destination->Assign(this, strict, false) : quindle::kErrInvalidArgument;
  }
  tDWORD GetSize() const override { return sizeof(cProfileEx); }
  static const cSerDescriptor& Descriptor() noexcept;

  void PreDestroy() override;

  // The profile's own changed test: plain records are never changed.
  virtual bool IsChanged() const { return false; }
  // Changed, or one of the direct children is.
  bool IsChangedDeep() const;

  tDWORD ChildCount() const noexcept { return Children.Profiles.Count(); }
  cProfileEx* Child(tDWORD index) const noexcept {
    return index < ChildCount() ? static_cast<cProfileEx*>(Children.Profiles[index].Get()) : nullptr;
  }
  // The direct child of that narrow name (cProfileExList::FindByName).
  cProfileEx* FindChildProfile(const char* name) const { return Children.FindByName(name); }
};

template <>
struct product::catalogue::RecordNames<cProfileEx> {
  static constexpr std::array<RecordNaming, 1> kNames{{{"Children", "profiles", 0}}};
};

// A task configuration with names and child configurations: the batch of a save.
struct cCfgEx;
template <>
inline constexpr bool product::kMovesAsBytes<cCfgEx> = false;

#define cCfgEx_FIELDS(F)                   \
  F(Text, FirstName, , nullptr)            \
  F(Text, SecondName, , nullptr)           \
  F(Vector, Children, cCfgEx, )
PRODUCT_SETTINGS_CLASS(cCfgEx, 0x160B00, cCfg)
  explicit cCfgEx(tDWORD flags) noexcept : cCfg(flags) {}

  // The field copy of another extended configuration, names and children included.
  tERROR AssignFields(const cCfgEx& source) noexcept { return CopyFields(source); }

  void PreDestroy() override;
};

#define PRODUCT_PROFILE_RECORDS_ROWS(ROW)            \
  ROW(cTaskReportDsc, product_catalogue_NoPart)      \
  ROW(cProfile, product_catalogue_NoPart)            \
  ROW(cProfileExList, product_catalogue_NoPart)      \
  ROW(cProfileEx, product_catalogue_NoPart)          \
  ROW(cCfgEx, product_catalogue_NoPart)

namespace product {

// The runtime's date-time (10 ns units since 0001-01-01) as seconds since 1970: 0 stays 0, a
// moment before 1970 gives 0x7FFFFFFF.
std::uint32_t ToUnixTime(tDATETIME dateTime) noexcept;

}  // namespace product
