/*
 * Feeds a GUI list of the agent's threats, backed up or untreated, as chosen by the mode given at
 * construction. The constructor gets the agent's interfaces, reads the threat ids and subscribes
 * to change events; the event object only raises a flag, and GetInfo takes that flag and reads the
 * ids again. Rows are built on demand: PrepareRows fetches the records of a range into a cache,
 * and GetItem turns one record into the single shared row. Commands arrive as script operators or
 * keys, collect threat ids from rows and hand them to the agent. Counters shown beside the list
 * are bound to member fields, which OnTimer and OnListMasterEvent refresh.
 */
#include <settingsdlgs/threats_list.h>

#include <tgbgui/ql_uvo_remote.h>
#include <tgbgui/threats_list.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/integer_scan.h>
#include <component/uvo/trace/trace_stream.h>
#include <gui_runtime/loader_tracer.h>
#include <pal/system_time.h>
#include <product/common/quindle_result.h>
#include <product/common/catalogue.h>
#include <product/common/vector.h>
#include <quindle/type_ids.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace product::ui {
namespace {

constexpr const char* kSource = "threats_list";
// ConvertToRow writes this, or 0, to BackupObjectId. It is no real id: CanOperateItem and
// RestoreItems test the field just for being nonzero.
constexpr std::uint64_t kBackupMarker = 0xC2C0C4DFC4DFC4DFull;
// FILETIME counts 100-nanosecond ticks from 1601; this is its value at the start of 1970, which
// DetectTimeOf subtracts to get Unix time.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
constexpr tDWORD kKeyDelete = 0x2E;
constexpr tDWORD kKeyInsert = 0x2D;
constexpr tDWORD kDiscardQuestionStyle = 0x34;
constexpr tDWORD kAnswerYes = 4;
constexpr tDWORD kStatisticsEvent = 1;

// The row record's fields the list writes, by their meaning.
std::uint32_t& ObjectParam(cObjectInfo& row) { return row.Object1; }
std::uint32_t& ObjectKind(cObjectInfo& row) { return row.Object2; }
cWString& ObjectName(cObjectInfo& row) { return row.Object5; }
cWString& DetectName(cDetectObjectInfo& row) { return row.Detect1; }
std::uint32_t& DetectParam1(cDetectObjectInfo& row) { return row.Detect2; }
std::uint32_t& DetectParam2(cDetectObjectInfo& row) { return row.Detect3; }
std::uint32_t& DetectTime(cDetectObjectInfo& row) { return row.Detect9; }
std::uint64_t& ThreatId(cInfectedObjectInfo& row) { return row.Infected4; }
std::uint64_t& BackupObjectId(cInfectedObjectInfo& row) { return row.Infected11; }

std::string Hex(uvo::result_t result) {
  std::string text = "0x";
  uvo::text::AppendHex32(text, static_cast<std::uint32_t>(result));
  return text;
}

// The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
// undefined. The result serves as the list's change counter.
std::uint64_t NowAsFileTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

// The facade's threat kinds 0 to 13 as object kinds of the row (0: none).
constexpr std::array<tDWORD, 14> kObjectKinds = {10, 41, 0, 9, 11, 0, 25, 29, 0, 30, 38, 1, 36, 42};

// "treat" and "discard"/"discardAll".
class cNodeTreatItems final : public cNodeArgs<2> {
 public:
  cNodeTreatItems(cNode** args, CThreatsList& list) noexcept : cNodeArgs<2>(args), m_list(list) {}
  // A call with execute false succeeds without evaluating the argument or touching the list.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    if (!execute) return true;
    cNodeValue value;
    EvalArg(Argument(1), context, value);
    bool filter = false;
    if (value.GetKind() == cNodeValue::kText) {
      std::int64_t number = 0;
      // Text counts as true when it parses to a nonzero number: "5" gives true, while "0",
      // unparsable text and a null pointer give false.
      const char* const text = value.GetText();
      filter = text != nullptr && uvo::text::ScanInteger64(text, number) && number != 0;
    } else if (value.IsNumeric()) {
      // Just the low 32 bits decide for a numeric value, so 4294967296 gives false here.
      filter = static_cast<std::uint32_t>(value.ToInt64()) != 0;
    }
    m_list.TreatItems(false, filter);
    (void)result;
    return true;
  }

 private:
  CThreatsList& m_list;
};

// One class serves both operators; CreateOperator sets `all` to tell them apart. The list is held
// by reference, so the node must not run after the list is gone.
class cNodeDiscardItems final : public cNodeArgs<1> {
 public:
  cNodeDiscardItems(cNode** args, CThreatsList& list, bool all) noexcept
      : cNodeArgs<1>(args), m_list(list), m_bAll(all) {}
  bool Exec(cNodeValue& /*result*/, cNodeContext* /*context*/, bool execute) override {
    if (execute) m_list.DiscardItems(m_bAll);
    return true;
  }

 private:
  CThreatsList& m_list;
  bool m_bAll;
};

class cNodeRestore final : public cNodeArgs<1> {
 public:
  cNodeRestore(cNode** args, CThreatsList& list, bool all) noexcept : cNodeArgs<1>(args), m_list(list), m_bAll(all) {}
  bool Exec(cNodeValue& /*result*/, cNodeContext* /*context*/, bool execute) override {
    if (execute) m_list.RestoreItems(m_bAll);
    return true;
  }

 private:
  CThreatsList& m_list;
  bool m_bAll;
};

}  // namespace

// ---- AmFacadeEvents --------------------------------------------------------------------------

CThreatsList::AmFacadeEvents::AmFacadeEvents() noexcept { uvo::detail::ModuleLock(); }
// Pairs with the lock taken in the constructor, so the module stays locked for as long as an event
// object exists.
CThreatsList::AmFacadeEvents::~AmFacadeEvents() { uvo::detail::ModuleUnlock(); }

std::int32_t CThreatsList::AmFacadeEvents::AddRef() { return ++references_; }

std::int32_t CThreatsList::AmFacadeEvents::Release() {
  // The count is kept in a local because the object, and references_ with it, may be gone by the
  // return.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

uvo::result_t CThreatsList::AmFacadeEvents::QueryInterface(uvo::iid_t iid, void** out) {
  if (out == nullptr) return uvo::eInvalidArgument;
  *out = nullptr;
  // An iid of 0 is accepted as well as the events interface. On refusal the caller's pointer has
  // already been set to null.
  if (iid != 0 && iid != antimalware::IThreatEvents::Iid) return uvo::eNoInterface;
  AddRef();
  *out = static_cast<antimalware::IThreatEvents*>(this);
  return uvo::sOk;
}

// Raises the flag and does no reading here. Further events before the next GetInfo find it at 1
// and change nothing, so three events in a row cost one reload.
uvo::result_t CThreatsList::AmFacadeEvents::OnThreatsChanged() {
  std::uint32_t expected = 0;
  changed_.compare_exchange_strong(expected, 1);
  return uvo::sOk;
}

// Tests and clears the flag in one atomic step: true is returned once per raised flag, and an
// event that comes later raises it again.
bool CThreatsList::AmFacadeEvents::Consume() noexcept {
  std::uint32_t expected = 1;
  return changed_.compare_exchange_strong(expected, 0);
}

// ---- The list --------------------------------------------------------------------------------

CThreatsList::CThreatsList(tDWORD mode) : m_nMode(mode) {
  // No failure leaves the constructor. A list whose agent can't be reached still exists, which is
  // why the other methods check m_pOperations or Provider() before they use them.
  try {
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    const uvo::result_t result = InitThreatsInterfaces(locator.get());
    if (UVO_FAILED(result)) throw uvo::CheckResultFailedException(kSource, 138, result);
  } catch (...) {
    ManageCurrentGuiException("ui\t");
  }
}

CThreatsList::~CThreatsList() {
  // Unsubscribing comes before the references are dropped, so that the agent is told to stop
  // calling the event object while this list still holds it.
  if (m_pSubscription && m_pSubscribed) m_pSubscription->Unsubscribe(m_pSubscribed.get());
  m_pSubscription.reset();
  m_pSubscribed.reset();
  m_pEvents.reset();
  m_pOperations.reset();
}

// The list's mode as the kind GetThreats asks the provider for: backup gives 4, untreated gives 1,
// and another mode gives 0.
std::uint32_t CThreatsList::KindOfMode(tDWORD mode) noexcept {
  switch (mode) {
    case kThreatsListBackup:
      return 4;
    case kThreatsListUntreated:
      return 1;
    default:
      return 0;
  }
}

// The bound check keeps a kind the table doesn't know from reading past its end: 7 gives 29, while
// 14 gives 0, the same as the kinds without a counterpart.
tDWORD CThreatsList::ObjectKindOf(std::uint32_t threatKind) noexcept {
  return threatKind < kObjectKinds.size() ? kObjectKinds[threatKind] : 0;
}

tDWORD CThreatsList::DetectTimeOf(std::uint64_t dateTime) noexcept {
  // A missing time is marked with the largest value, which keeps it apart from 0, the start of
  // 1970.
  if (dateTime == 0) return 0xFFFFFFFFu;
  // An earlier time wraps in the unsigned subtraction and turns negative through the cast.
  // 116444736010000000 leaves 10000000 ticks, so 1 second.
  const std::int64_t seconds = static_cast<std::int64_t>(dateTime - kUnixEpochAsFileTime) / 10000000;
  // Times a second or more before 1970 have no unsigned form and all become 0x7FFFFFFF.
  return seconds < 0 ? 0x7FFFFFFFu : static_cast<tDWORD>(seconds);
}

// Overwrites the row field by field. On a negative result the row may hold a mix of the new record
// and the previous one, so the caller must not show it.
tERROR CThreatsList::ConvertToRow(const antimalware::ThreatInfo& info, cInfectedObjectInfo& row) noexcept {
  try {
    ThreatId(row) = info.ThreatId;
    DetectParam2(row) = info.DetectParam2;
    ObjectParam(row) = info.ObjectParam;
    DetectParam1(row) = info.DetectParam1;
    // Turns a failed string copy into an exception, so that the first failure skips the remaining
    // fields and the handler below makes the return code.
    const auto import = [](cWString& target, const uvo::types::u16string_t& text) {
      const tERROR result = AssignUtf16(target, text);
      if (result < 0) throw uvo::CheckResultFailedException(kSource, 0, UvoResultKeptFromQlError(result));
    };
    import(DetectName(row), info.DetectName);
    import(ObjectName(row), info.ObjectName);
    DetectTime(row) = DetectTimeOf(info.DetectTime);
    BackupObjectId(row) = info.HasBackup ? kBackupMarker : 0;
    ObjectKind(row) = ObjectKindOf(info.ThreatKind);
    return 0;
  } catch (...) {
    return ManageCurrentGuiException("ui\t");
  }
}

// Asks the operations object for its provider interface on every call. The result is null when
// there is no agent or the interface is refused, so callers test it first.
uvo::iface_ptr_t<antimalware::IThreatsInfoProvider> CThreatsList::Provider() const {
  uvo::iface_ptr_t<antimalware::IThreatsInfoProvider> provider;
  if (m_pOperations) m_pOperations->QueryInterface(antimalware::IThreatsInfoProvider::Iid, provider.put_void());
  return provider;
}

// Runs in stages, and what an earlier stage obtained stays when a later one fails: without a
// subscription the list still has its operations and the ids read so far, but learns of no change.
uvo::result_t CThreatsList::InitThreatsInterfaces(uvo::IServiceLocator* locator) {
  constexpr const char* kName = "product::ui::CThreatsList::InitThreatsInterfaces";
  if (locator == nullptr) return uvo::eInvalidArgument;
  uvo::result_t result = locator->GetInterface(IThreatsOperations::Iid, 0, m_pOperations.put_void());
  if (UVO_FAILED(result) || !m_pOperations) {
    UVO_TRACE(GetTracer(), 300, kName << " failed to get IThreatsOperations interface: " << Hex(result));
    return result;
  }
  GetThreats();
  try {
    m_pEvents.attach(new AmFacadeEvents());
  } catch (const std::exception& error) {
    UVO_TRACE(GetTracer(), 300, kName << " failed to create AmFacadeEvents object: " << error.what());
    return uvo::eUnexpected;
  }
  uvo::iface_ptr_t<antimalware::IThreatEventsSubscription> subscription;
  result = locator->GetInterface(antimalware::IThreatEventsSubscription::Iid, 0, subscription.put_void());
  if (UVO_FAILED(result)) return result;
  // A list subscribes once; a second call would otherwise lose the object that the destructor has
  // to unsubscribe.
  if (m_pSubscription || m_pSubscribed) {
    result = uvo::eAlreadyDone;
  } else {
    result = subscription ? subscription->Subscribe(m_pEvents.get()) : uvo::eNoInterface;
    if (UVO_SUCCEEDED(result)) {
      // Both are stored only after success, as the destructor takes their presence to mean that
      // there is a subscription to end.
      m_pSubscription = subscription;
      m_pSubscribed.assign(m_pEvents.get());
    }
  }
  if (UVO_FAILED(result)) {
    UVO_TRACE(GetTracer(), 300, kName << " failed to subscribe to antimalware events: " << Hex(result));
  }
  return result;
}

// Reads the ids alone, which fixes the number and order of the rows; the records follow through
// PrepareRows and GetItem. The read time moves only on success.
bool CThreatsList::GetThreats() {
  const auto provider = Provider();
  if (!provider) return false;
  const uvo::result_t result = provider->GetThreats(KindOfMode(m_nMode), m_ThreatIds);
  if (UVO_FAILED(result)) {
    UVO_TRACE(GetTracer(), 300, "product::ui::CThreatsList::GetThreats failed to get threats: " << Hex(result));
    return false;
  }
  m_nLastReadTime = NowAsFileTime();
  return true;
}

// The binding gets the address of a member, so later updates of that field need no new binding,
// and the list must outlive the binding. A name not listed here gives null.
void* CThreatsList::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || m_pItem == nullptr) return nullptr;
  void* field = nullptr;
  if (std::strcmp(name, "ThreatsCount") == 0) {
    field = &m_Statistics.words[0];
  } else if (std::strcmp(name, "UntreatedCount") == 0) {
    field = &m_nUntreated;
  } else if (std::strcmp(name, "SelectCount") == 0) {
    field = &m_nSelected;
  } else {
    return nullptr;
  }
  CRootItem* const root = m_pItem->GetRoot();
  return root != nullptr ? root->CreateBinding(field, quindle::kTypeUInt32, 0) : nullptr;
}

cNode* CThreatsList::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    if (std::strcmp(name, "treat") == 0) return new cNodeTreatItems(args, *this);
    if (std::strcmp(name, "discard") == 0) return new cNodeDiscardItems(args, *this, false);
    if (std::strcmp(name, "discardAll") == 0) return new cNodeDiscardItems(args, *this, true);
    if (std::strcmp(name, "restore") == 0) return new cNodeRestore(args, *this, false);
    if (std::strcmp(name, "restoreAll") == 0) return new cNodeRestore(args, *this, true);
  }
  // Names this list doesn't know, and a null name, are left to the base class.
  return CListViewSink::CreateOperator(name, args, allocator);
}

void CThreatsList::OnInitProps(CItemProps* /*props*/) {
  // Announces the type of the rows GetItem returns; the row readers below check for this same type
  // before they cast.
  if (CListItem* const list = List()) list->SetDataType(cInfectedObjectInfo::kSerId);
}

bool CThreatsList::OnKeyDown(tDWORD key, tWord word) {
  // Delete counts as handled even when the user declines the question or nothing is selected.
  // Insert goes to the base class, and other keys are reported as not handled.
  if (key == kKeyDelete) {
    DiscardItems(false);
    return true;
  }
  if (key == kKeyInsert) return CListViewSink::OnKeyDown(key, word);
  return false;
}

void CThreatsList::OnTimer(tWord flags) {
  if ((flags & 1) != 0) return;
  try {
    CItemBase* const owner =
        m_pItem != nullptr ? m_pItem->GetOwner(1, 0, nullptr, nullptr) : nullptr;
    if (m_pItem == nullptr || owner == nullptr) throw std::invalid_argument("pointer is null");
    // When the agent gives no statistics, the untreated count keeps its last value and no event is
    // sent.
    if (!UpdateThreatsStatistics()) return;
    const std::uint32_t* const words = m_Statistics.words;
    // The untreated count is a sum of three statistics words: 2, 1 and 4 in them show as 7. It is
    // updated before the event, so that whoever handles the event finds the new number.
    m_nUntreated = static_cast<std::int32_t>(words[3] + words[5] + words[6]);
    if (CRootItem* const root = m_pItem->GetRoot()) root->SendEvent(kStatisticsEvent, nullptr, 1, owner, 0);
  } catch (...) {
    // A tick is no place for an exception: the console would end.
    ManageCurrentGuiException("ui\t");
  }
}

bool CThreatsList::UpdateThreatsStatistics() {
  const auto provider = Provider();
  if (!provider) return false;
  const uvo::result_t result = provider->GetStatistics(0, 0, m_Statistics);
  if (UVO_FAILED(result)) {
    UVO_TRACE(GetTracer(), 300,
              "product::ui::CThreatsList::UpdateThreatsStatistics failed to get antimalware statistics = "
                  << Hex(result));
    return false;
  }
  return true;
}

bool CThreatsList::GetInfo(tWord record) {
  // The order of the tests matters: without a raised flag the agent isn't asked at all, so
  // frequent calls stay cheap.
  if (m_pEvents && m_pEvents->Consume() && GetThreats()) {
    m_nLastReadTime = NowAsFileTime();
    // Cached records are found by row position, and positions belong to the old ids. Kept after a
    // reload, the cache would show one threat's data in another's row.
    m_RowCache.clear();
    m_nFirstCached = 0;
  }
  // The word carries a pointer to the record to fill. With 0 the reload above still takes place
  // and nothing is written.
  if (auto* const info = reinterpret_cast<CVectorViewInfo*>(record)) {
    info->count = static_cast<tDWORD>(m_ThreatIds.size());
    info->changeCounter = m_nLastReadTime;
  }
  UVO_TRACE(GetTracer(), 700,
            "product::ui::CThreatsList::GetInfo count = " << static_cast<std::uint32_t>(m_ThreatIds.size())
                                                           << " time = " << m_nLastReadTime);
  return true;
}

void CThreatsList::PrepareRows(tWord first, tWord count) {
  const std::size_t rows = m_ThreatIds.size();
  // Cuts the range to the rows that exist: with 10 rows, first 8 and count 5 take 2. A start at or
  // past the end takes none and points at the end of the ids.
  const std::size_t taken = first >= rows ? 0 : std::min<std::size_t>(count, rows - first);
  const std::uint64_t* const start = m_ThreatIds.begin() + (first >= rows ? rows : first);
  const uvo::types::vector_t<std::uint64_t> ids(start, start + taken);
  const auto provider = Provider();
  if (!provider) {
    UVO_TRACE(GetTracer(), 300, "product::ui::CThreatsList::PrepareRows can't get IThreatsInfoProvider");
    return;
  }
  const uvo::result_t result = provider->GetThreatsInfo(ids, m_RowCache);
  if (UVO_FAILED(result)) {
    UVO_TRACE(GetTracer(), 300, "product::ui::CThreatsList::PrepareRows failed to get threats: " << Hex(result));
    return;
  }
  // Ties the cache to its range: record 0 of m_RowCache belongs to this row, which GetItem relies
  // on, as it does on the provider answering in the order of the ids.
  m_nFirstCached = static_cast<std::uint32_t>(first);
}

// The pointer returned is to the one shared m_Row, so its contents last only until the next call.
// An index out of range or a failed read gives null, since the exceptions end in this method.
void* CThreatsList::GetItem(tDWORD index) {
  try {
    if (index >= m_ThreatIds.size()) throw uvo::CheckFailedException(kSource, 302);
    // With m_nFirstCached 8 and two records cached, index 9 takes record 1, while index 3 or 10
    // goes on to the request below.
    if (index >= m_nFirstCached && index - m_nFirstCached < m_RowCache.size()) {
      const tERROR result = ConvertToRow(m_RowCache[index - m_nFirstCached], m_Row);
      if (result < 0) throw uvo::CheckResultFailedException(kSource, 306, UvoResultKeptFromQlError(result));
      return &m_Row;
    }
    // Outside the cached range a single record is requested and the cache is left as it is, so
    // scattered reads don't push out the prepared range.
    const uvo::types::vector_t<std::uint64_t> ids{m_ThreatIds[index]};
    const auto provider = Provider();
    if (!provider) throw uvo::CheckFailedException(kSource, 314);
    uvo::types::vector_t<antimalware::ThreatInfo> records;
    const uvo::result_t result = provider->GetThreatsInfo(ids, records);
    if (UVO_FAILED(result)) throw uvo::CheckResultFailedException(kSource, 316, result);
    if (records.empty()) throw uvo::CheckFailedException(kSource, 317);
    const tERROR converted = ConvertToRow(records[0], m_Row);
    if (converted < 0) throw uvo::CheckResultFailedException(kSource, 318, UvoResultKeptFromQlError(converted));
    return &m_Row;
  } catch (...) {
    ManageCurrentGuiException("ui\t");
    return nullptr;
  }
}

bool CThreatsList::OnListMasterEvent(tDWORD event, tWord word) {
  // These two events recount the selection for the bound SelectCount; the base class gets every
  // event afterwards, these included.
  if (event == 0 || event == 1) {
    CListSelection* const selection = List() != nullptr ? List()->GetSelection() : nullptr;
    m_nSelected = selection != nullptr ? static_cast<std::int32_t>(selection->GetCount()) : 0;
  }
  return CListSinkMaster::OnListMasterEvent(event, word);
}

// Only restoring depends on the row: it needs a threat record with a backup. A row without data or
// of another type can't be restored.
bool CThreatsList::CanOperateItem(const CListRow& row, tDWORD operation) {
  if (operation != kListOpRestore) return true;
  CListItem* const list = List();
  auto* const data = list != nullptr ? static_cast<cSerializable*>(list->GetRowData(&row)) : nullptr;
  return data != nullptr && data->IsBasedOn(cInfectedObjectInfo::kSerId) &&
         BackupObjectId(*static_cast<cInfectedObjectInfo*>(data)) != 0;
}

bool CThreatsList::HasSelectedRow() {
  CListSelection* const selection = List() != nullptr ? List()->GetSelection() : nullptr;
  if (selection == nullptr) return false;
  CListRow row;
  // The search starts from an empty row, so it finds the first selected one; 0xFFFFFFFF means
  // there is none.
  return selection->GetNext(&row) != 0xFFFFFFFFu && row.node != nullptr;
}

// The selected rows in order, or every row of the list whose row reference the filter takes
// (false: the rows with one, true: those without).
template <class Visit>
void CThreatsList::ForEachRow(bool allRows, bool rowFilter, Visit visit) {
  CListItem* const list = List();
  if (list == nullptr) return;
  if (!allRows) {
    // The row doubles as the cursor: GetNext reads the place to go on from and writes the next one
    // into it, so a visitor must not change it.
    CListSelection* const selection = list->GetSelection();
    if (selection == nullptr) return;
    CListRow row;
    while (selection->GetNext(&row) != 0xFFFFFFFFu) visit(row);
    return;
  }
  CRowNode* const root = list->GetRootRowNode();
  const tDWORD count = root != nullptr ? root->GetVirtualRowCount() : 0;
  // Row numbers start at 1 and the last one equals the count.
  for (tDWORD number = 1; number <= count; ++number) {
    const CListRow row{root, number};
    if ((row.node != nullptr) != rowFilter) visit(row);
  }
}

uvo::types::vector_t<std::uint64_t> CThreatsList::CollectIds(bool allRows, bool rowFilter) {
  uvo::types::vector_t<std::uint64_t> ids;
  CListItem* const list = List();
  // With no list ForEachRow returns before its first visit, so the lambda never uses a null
  // `list`.
  ForEachRow(allRows, rowFilter, [&](const CListRow& row) {
    auto* const data = static_cast<cSerializable*>(list->GetRowData(&row));
    // The type is checked before the cast; rows without data or of another type are left out of
    // the ids.
    if (data != nullptr && data->IsBasedOn(cInfectedObjectInfo::kSerId))
      ids.push_back(ThreatId(*static_cast<cInfectedObjectInfo*>(data)));
  });
  return ids;
}

void CThreatsList::DiscardItems(bool allRows) {
  constexpr const char* kName = "product::ui::CThreatsList::DiscardItems";
  UVO_TRACE(GetTracer(), 700, kName);
  // These checks come before the message box, so the user isn't asked when there is no agent or no
  // selected row.
  if (!m_pOperations || m_pItem == nullptr || !HasSelectedRow()) return;
  if (ShowGuiMessageBox(m_pItem, "DiscardObjectWarning", nullptr, kDiscardQuestionStyle) != kAnswerYes) return;
  // Ids are collected after the answer, so they reflect the list as it is once the box has closed.
  const auto ids = CollectIds(allRows, false);
  UVO_TRACE(GetTracer(), 700, kName << " items collected size = " << static_cast<std::uint32_t>(ids.size()));
  if (ids.empty()) return;
  // Rows aren't removed here. The ids change only when the agent reports a change and GetInfo
  // reads them again.
  const uvo::result_t result = m_pOperations->Discard(ids);
  if (UVO_FAILED(result)) {
    UVO_TRACE(GetTracer(), 300, kName << " can't discard threats items" << Hex(result));
  } else {
    UVO_TRACE(GetTracer(), 700, kName << " threats items are successfully discarded");
  }
}

void CThreatsList::TreatItems(bool allRows, bool rowFilter) {
  constexpr const char* kName = "product::ui::CThreatsList::TreatItems";
  if (!m_pOperations) return;
  const auto ids = CollectIds(allRows, rowFilter);
  // Nothing collected means no call to the agent.
  if (ids.empty()) return;
  const uvo::result_t result = m_pOperations->Treat(ids);
  if (UVO_FAILED(result)) {
    UVO_TRACE(GetTracer(), 300, kName << " can't process threats collection, result = " << Hex(result));
  } else {
    UVO_TRACE(GetTracer(), 700, kName << " threats collection successfully processed");
  }
}

void CThreatsList::RestoreItems(bool allRows) {
  // Gathered only: the agent offers no operation to hand them to yet.
  cVector<cQBObject, catalogue::MoverFor<cQBObject>> objects;
  CListItem* const list = List();
  ForEachRow(allRows, false, [&](const CListRow& row) {
    auto* const data = static_cast<cSerializable*>(list->GetRowData(&row));
    if (data == nullptr || !data->IsBasedOn(cInfectedObjectInfo::kSerId)) return;
    auto& infected = *static_cast<cInfectedObjectInfo*>(data);
    if (BackupObjectId(infected) == 0) return;
    cQBObject* const object = objects.Add();
    if (object == nullptr) return;
    object->Object5.Assign(ObjectName(infected));
    object->QBInfected4 = ThreatId(infected);
  });
}

// A list is returned even when the agent can't be reached, because the constructor handles its own
// failures. No pointer to it is kept here.
CItemSink* CreateBackupThreatsListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CThreatsList(kThreatsListBackup);
}

CItemSink* CreateUntreatedThreatsListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CThreatsList(kThreatsListUntreated);
}

}  // namespace product::ui
