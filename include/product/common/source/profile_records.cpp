/*
 * Resets, copies and searches profile records, and converts runtime times to Unix seconds. Where a
 * record has a base, its PreDestroy runs the base's part first and then empties its own fields.
 * Profile lists keep their entries in cells that may be empty or hold another class, so the name
 * searches test IsBasedOn before they cast.
 */
#include <product/common/per_user_settings.h>
#include <product/common/profile_records.h>

namespace {

// 0001-01-01 to 1970-01-01 in the runtime's 10 ns units, and the units of one second.
constexpr std::int64_t kUnixEpoch = 62135596800LL * 100000000LL;
constexpr std::int64_t kUnitsPerSecond = 100000000LL;

}  // namespace

void cTaskReportDsc::PreDestroy() {
  ReportName.Clear();
  SecondText.Clear();
  ThirdText.Clear();
  RecordType = -1;
  Ids.Clear();
}

void cProfile::PreDestroy() {
  cProfileBase::PreDestroy();
  Config.PreDestroy();
  ExtraSettings.Clear();
  SettingsId = 0;
  ExtraSettingsId = 0;
  Options = 0;
  Marker = 1;
  Status1 = 0;
  Status2 = 0;
  Status3 = 0;
}

tDWORD cProfileExList::EraseByName(const char16_t* name) {
  if (name == nullptr || name[0] == 0) return 0;
  const tDWORD count = Profiles.Count();
  // A count taken once is enough, because the loop ends at the first removal. Of two entries with
  // the same name, the later one stays.
  for (tDWORD i = 0; i < count; ++i) {
    const cSerializable* const held = Profiles[i].Get();
    if (held == nullptr || !held->IsBasedOn(cProfileBase::kSerId)) continue;
    if (static_cast<const cProfileBase*>(held)->Name.Compare(name, quindle::kStringIgnoreCase) != 0) continue;
    Profiles.Remove(i);
    return 1;
  }
  return 0;
}

cProfileEx* cProfileExList::FindByName(const char* name) const {
  if (name == nullptr || name[0] == 0) return nullptr;
  for (const cProfileExCell& cell : Profiles) {
    cSerializable* const held = cell.Get();
    // Stricter than the test in EraseByName, since the cast below needs a cProfileEx and not just
    // a cProfileBase.
    if (held == nullptr || !held->IsBasedOn(kProfileExSerId)) continue;
    auto* const profile = static_cast<cProfileEx*>(held);
    if (profile->Name.Compare(name, quindle::kStringIgnoreCase) == 0) return profile;
  }
  return nullptr;
}

tERROR cProfileEx::CopyFields(const cProfileEx& source) noexcept {
  // Copying onto itself would clear Children before they are read.
  if (this == &source) return quindle::kOk;
  tERROR first = cProfile::CopyFields(source);
  ::product::catalogue::KeepFirst(first, ::product::catalogue::CopyField(Reports, source.Reports));
  Children.Profiles.Clear();
  const tDWORD flags = EffectiveFlags();
  for (const cProfileExCell& sourceChild : source.Children.Profiles) {
    cProfileExCell* const cell = Children.Profiles.Add();
    if (cell == nullptr) return quindle::kErrOutOfMemory;
    // The new child takes the class of this object, not that of the source child.
    const tERROR created = cell->Create(GetSerId());
    if (created < 0) {
      Children.Profiles.Remove(Children.Profiles.Count() - 1);
      return created;
    }
    auto* const child = static_cast<cProfileEx*>(cell->Get());
    child->SetFlags(flags);
    // An empty source child, or one of another class, still leaves a fresh child here, so
    // positions match the source list.
    if (sourceChild.Get() != nullptr && sourceChild->IsBasedOn(kSerId)) {
      ::product::catalogue::KeepFirst(first, child->Assign(sourceChild.Get(), false, false));
    }
  }
  return first;
}

void cProfileEx::PreDestroy() {
  cProfile::PreDestroy();
  Children.PreDestroy();
  Reports.Clear();
}

bool cProfileEx::IsChangedDeep() const {
  if (IsChanged()) return true;
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    const cProfileEx* const child = Child(i);
    if (child != nullptr && child->IsChanged()) return true;
  }
  return false;
}

void cCfgEx::PreDestroy() {
  cCfg::PreDestroy();
  FirstName.Clear();
  SecondName.Clear();
  Children.Clear();
}

void cTaskSettingsPerUserItem::SetUserName(const char16_t* name) {
  UserName = cWString(name != nullptr && name[0] != 0 ? name : kDefaultUserName);
}

bool cTaskSettingsPerUserItem::IsDefault() const { return UserName.IsEmpty() || UserName.Equals(kDefaultUserName); }

namespace product {

// Zero stays 0, and a time before 1970 gives 0x7FFFFFFF. One day after the epoch is kUnixEpoch +
// 8640000000000 units and gives 86400; parts of a second are dropped.
std::uint32_t ToUnixTime(tDATETIME dateTime) noexcept {
  if (dateTime == 0) return 0;
  const std::int64_t since1970 = static_cast<std::int64_t>(dateTime) - kUnixEpoch;
  if (since1970 < 0) return 0x7FFFFFFFu;
  return static_cast<std::uint32_t>(since1970 / kUnitsPerSecond);
}

}  // namespace product
