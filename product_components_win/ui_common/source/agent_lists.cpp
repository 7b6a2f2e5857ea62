// The lists filled from the agent's services: banned hosts, automatic SSL exclusions and global
// exclusions from traffic decoding.
#include <ui_common/agent_lists.h>
#include <ui_common/feature_lists.h>

#include <tgbgui/module_info.h>
#include <tgbgui/node.h>
#include <tgbgui/ql_uvo_remote.h>

#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <product/common/date_time.h>
#include <quindle/root.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdio>
#include <cstring>

namespace product::ui {
namespace {

constexpr tDWORD kFamilyIPv4 = 4;
constexpr tDWORD kFamilyIPv6 = 6;

std::string DottedOctets(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                address & 0xFFu);
  return text;
}

// Combines eight bytes with byte 0 lowest, independent of the host's byte order and of alignment.
std::uint64_t LittleEndian64(const std::uint8_t* bytes) noexcept {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

// Expects the groups as host-order numbers, most significant first, and writes lower-case
// hexadecimal with one "::" at most.
std::string FormatBannedHostIPv6(const std::uint16_t (&groups)[8]) {
  bool allZero = true;
  for (const std::uint16_t group : groups) allZero = allZero && group == 0;
  if (allZero) return "::";

  const std::uint32_t low32 = (static_cast<std::uint32_t>(groups[6]) << 16) | groups[7];
  const bool prefixZero = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0;
  const bool embedded = (prefixZero && ((groups[4] == 0 && groups[5] == 0 && low32 > 0xFFFFu) ||
                                        (groups[4] == 0 && groups[5] == 0xFFFFu) ||
                                        (groups[4] == 0xFFFFu && groups[5] == 0))) ||
                        groups[5] == 0x5EFEu;
  const int hexGroups = embedded ? 6 : 8;

  // The first run of two or more zero groups among the hexadecimal ones.
  int runStart = -1;
  int runEnd = -1;
  // Takes the first run, not the longest: 2001, 0, 0, 1, 0, 0, 0, 1 becomes "2001::1:0:0:0:1". A
  // lone zero group is no run and is written as "0".
  for (int i = 0; i < hexGroups && runStart < 0; ++i) {
    if (groups[i] != 0) continue;
    int end = i;
    while (end < hexGroups && groups[end] == 0) ++end;
    if (end - i >= 2) {
      runStart = i;
      runEnd = end;
    }
    // The group at end is nonzero or past the range, so the loop's own increment may step over it.
    i = end;
  }

  std::string text;
  char group[8];
  for (int i = 0; i < hexGroups; ++i) {
    if (i == runStart) {
      text += "::";
      // One less than the run's end, because the loop increments before the next group.
      i = runEnd - 1;
      continue;
    }
    // After "::" no further colon may follow, so the separator depends on the last character
    // written.
    if (!text.empty() && text.back() != ':') text += ':';
    std::snprintf(group, sizeof(group), "%x", static_cast<unsigned>(groups[i]));
    text += group;
  }
  if (embedded) {
    // The text cannot be empty here, since the six groups before the tail have written at least
    // "::" or a digit.
    if (text.back() != ':') text += ':';
    text += DottedOctets(low32);
  }
  return text;
}

std::string FormatBannedHostAddress(const agent::BannedHostRecord& record) {
  if (record.family == kFamilyIPv4) {
    const std::uint32_t word = static_cast<std::uint32_t>(LittleEndian64(record.address) & 0xFFFFFFFFu);
    return DottedOctets(word);
  }
  if (record.family == kFamilyIPv6) {
    // The record holds the low half first. The groups are therefore cut from the second eight
    // bytes, then from the first, each from its top 16 bits down.
    const std::uint64_t low = LittleEndian64(record.address);
    const std::uint64_t high = LittleEndian64(record.address + 8);
    std::uint16_t groups[8];
    for (int i = 0; i < 4; ++i) {
      groups[i] = static_cast<std::uint16_t>(high >> (48 - 16 * i));
      groups[4 + i] = static_cast<std::uint16_t>(low >> (48 - 16 * i));
    }
    return FormatBannedHostIPv6(groups);
  }
  return {};
}

// Either ends with a usable service or throws, so a constructed list starts with one. A success
// code with a null pointer is reported as eNoInterface.
BannedHostsList::BannedHostsList() {
  const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
  uvo::iface_ptr_t<agent::IBannedHosts> service;
  const uvo::result_t got = locator->GetInterface(agent::IBannedHosts::Iid, 0, service.put_void());
  if (UVO_FAILED(got) || service == nullptr) {
    throw uvo::ResultCodeException("banned_hosts_list", 19, UVO_FAILED(got) ? got : uvo::eNoInterface,
                                   u" Failed to get IBannedHosts ");
  }
  m_pBannedHosts = std::move(service);
}

BannedHostsList::~BannedHostsList() {
  m_Rows.Clear();
  m_pBannedHosts.reset();
}

void BannedHostsList::OnInitProps(CItemProps* /*props*/) {
  // Exceptions are handled here, so that they do not travel into the GUI library that makes the
  // call.
  try {
    if (m_pItem == nullptr) throw uvo::CheckFailedException("banned_hosts_list", 32);
    CListViewSink::OnSetType(BannedHostData::kSerId);
  } catch (...) {
    ManageCurrentGuiException("tBannedHostsList::OnInitProps\t");
  }
}

bool BannedHostsList::GetInfo(tWord record) {
  if (m_pBannedHosts == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelWarning,
              "gui\tGUI::GetInfo BannedHostsList  m_bannedHostsInfoProvider is empty");
    return false;
  }
  try {
    agent::BannedHostRecords records;
    // The records are fetched before the rows are cleared, so a failing service leaves the
    // previous rows in place.
    const uvo::result_t got = m_pBannedHosts->GetBannedHosts(&records);
    if (UVO_FAILED(got)) throw uvo::ResultCodeException("banned_hosts_list", 54, got);
    m_Rows.Clear();
    for (const agent::BannedHostRecord& host : records) {
      BannedHostData* const row = m_Rows.Add();
      if (row == nullptr) continue;
      const std::string address = FormatBannedHostAddress(host);
      row->Address.Assign(address.c_str(), quindle::kCodePageUtf8, 0);
      row->BanTime = ConvertFileTimeToDateTime(host.banTime);
    }
    // The word carries the address of the view's info structure; zero is allowed and skips the
    // answer, though the rows are still refreshed.
    auto* const info = reinterpret_cast<CVectorViewInfo*>(record);
    // The counter moves on each successful refresh, even when the rows come out the same.
    ++m_nChangeCounter;
    if (info != nullptr) {
      info->count = m_Rows.Count();
      info->changeCounter = m_nChangeCounter;
    }
    RootTrace(g_QuindleRoot, uvo::trace::LevelWarning, "gui\tGUI::GetInfo BannedHostsList count = %d ",
              static_cast<int>(m_Rows.Count()));
    return true;
  } catch (...) {
    ManageCurrentGuiException("tBannedHostsList:\t");
    return false;
  }
}

// Points into the rows themselves, so it holds only until the next GetInfo clears and refills
// them.
void* BannedHostsList::GetItem(tDWORD index) { return index < m_Rows.Count() ? &m_Rows[index] : nullptr; }

CItemSink* CreateBannedHostsListSink(CItemBase* /*item*/, void* /*context*/) {
  // The factory would let the failure through to the GUI library; the item goes without a sink.
  try {
    return new BannedHostsList();
  } catch (...) {
    ManageCurrentGuiException("gui\t");
    return nullptr;
  }
}

}  // namespace product::ui

// ---- the exclusion lists ----------------------------------------------------------------------

namespace {

// The vector emptied and filled from the agent's records; an agent failure leaves it empty rather
// than reaching the GUI library (traced).
template <class Service, class Records, class Element, class Convert>
void FillFromAgent(cVector<Element>& target, std::int32_t line, Convert convert) {
  // The line argument is not used for control; it goes into the exception as the place to report.
  target.Clear();
  try {
    const auto service = product::ui::AgentServiceOf<Service>();
    Records records;
    const uvo::result_t got = service->GetExclusions(&records);
    if (UVO_FAILED(got)) throw uvo::ResultCodeException("settingsdlgs", line, got);
    for (const auto& record : records) {
      // An element the vector cannot take is dropped.
      if (Element* const element = target.Add()) convert(*element, record);
    }
  } catch (...) {
    // A conversion may throw halfway through the records, so the rows filled until then are
    // dropped too.
    target.Clear();
    ManageCurrentGuiException("gui\t");
  }
}

// Binds the caller's vector itself, typed by the element's serialization id. Without an item, or
// with an item that has no root, there is no binding and null is returned.
template <class Element>
void* BindOwnVector(CItemBase* item, cVector<Element>& vector) {
  CRootItem* const root = item != nullptr ? item->GetRoot() : nullptr;
  return root != nullptr ? root->CreateBinding(&vector, Element::kSerId, kBindingVector) : nullptr;
}

}  // namespace

CSslAutoExclusionsList::~CSslAutoExclusionsList() { m_Exclusions.Clear(); }

void* CSslAutoExclusionsList::GetBinding(const char* name, tDWORD, tDWORD) {
  // An exact, case-sensitive match; any other name gets null, without asking a base class.
  if (name == nullptr || std::strcmp(name, "SslAutoExclusions") != 0) return nullptr;
  return BindOwnVector(m_pItem, m_Exclusions);
}

void CSslAutoExclusionsList::OnInited() {
  FillFromAgent<agent::ISslAutoExclusions, agent::SslAutoExclusionRecords>(
      m_Exclusions, 9754, [](cEnabledStrItem& element, const uvo::types::u16string_t& host) {
        // The agent sends bare host names, so each row is entered as enabled.
        element.Enabled = 1;
        AssignUtf16(element.Text, host);
      });
}

CTrafficDecodingGlobalExclusionsList::~CTrafficDecodingGlobalExclusionsList() { m_Exclusions.Clear(); }

void* CTrafficDecodingGlobalExclusionsList::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "TrafficDecodingGlobalExclusions") != 0) return nullptr;
  return BindOwnVector(m_pItem, m_Exclusions);
}

// Each record's four texts go to the four columns in order, so the order of these assignments
// decides what each column shows.
void CTrafficDecodingGlobalExclusionsList::OnInited() {
  FillFromAgent<agent::ITrafficDecodingGlobalExclusions, agent::TrafficDecodingExclusionRecords>(
      m_Exclusions, 9784,
      [](cTrafficDecodingGlobalExclusion& element, const agent::TrafficDecodingExclusionRecord& record) {
        AssignUtf16(element.Exclusion1, record.first);
        AssignUtf16(element.Exclusion2, record.second);
        AssignUtf16(element.Exclusion3, record.third);
        AssignUtf16(element.Exclusion4, record.fourth);
      });
}
