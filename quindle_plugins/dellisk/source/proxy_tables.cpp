// The generic proxies: per interface the forwarders, the descriptor array and the method table,
// all constant data in module storage, complete before the entry first runs; and the list of
// registrations that the entry hands the remote manager.
#include "proxy_tables.h"

#include "io_cache.h"
#include "module_state.h"

#include <array>
#include <cstdarg>
#include <utility>

namespace dellisk {

namespace {

// One table entry: the descriptor of the method it forwards and that method's call flag. An entry
// that forwards another method than its own number names it; that method's entry holds its
// descriptor and flag, and the cell of the entry's own number stays null.
struct EntrySpec {
  // Null in ForwarderOf entries and in kEmpty. An entry that forwards itself has a non-null
  // pointer even without arguments, because its descriptor still holds the closing 0.
  const tDWORD* descriptor;
  // 0 from Call, 1 from Flagged, handed to CallRemote unchanged. The 0 in a ForwarderOf entry is
  // not read, since the forwarder looks up the flag of the method it was instantiated for.
  tDWORD callFlag;
  // kOwnMethod, or the index of another entry in the same table. An index past the end of the
  // table fails to compile, because the table is built in constant evaluation.
  int method;
  // Whether the entry holds a forwarder: a constant the compiler can test, unlike the address.
  bool forwarded;
};

// Negative, so that it cannot be mistaken for an entry index; 0 would not do, as it is a valid
// method number.
inline constexpr int kOwnMethod = -1;

// A descriptor: the type words of the arguments after the object, ended by 0.
template <tDWORD... Words>
inline constexpr tDWORD ProxyDescriptor[sizeof...(Words) + 1] = {Words..., 0};

// Call<0x4, 0x39> points to {0x4, 0x39, 0}, and Call<> to {0}. Equal word lists share one
// descriptor array, across interfaces too.
template <tDWORD... Words>
inline constexpr EntrySpec Call{ProxyDescriptor<Words...>, 0, kOwnMethod, true};
// The same descriptor as Call with the same words; only the flag passed to CallRemote differs.
template <tDWORD... Words>
inline constexpr EntrySpec Flagged{ProxyDescriptor<Words...>, 1, kOwnMethod, true};
// The redirection is followed for one step only. If the named entry does not forward itself,
// whether empty or a ForwarderOf, the cell in the method table becomes null.
template <int Method>
inline constexpr EntrySpec ForwarderOf{nullptr, 0, Method, true};
// Holds the place of a method that is not forwarded. Leaving it out would move each later entry to
// a lower number, and the entry number is the method number sent to the far side.
inline constexpr EntrySpec kEmpty{nullptr, 0, kOwnMethod, false};

// The spec array itself is the template argument, so each interface gets its own forwarders,
// descriptor cells and table. It must be a constexpr array with static storage, as the kInterface
// arrays below are.
template <const auto& Spec>
struct GenericProxy {
  // Counts empty and redirected entries too; the method table and the descriptor array both have
  // this length.
  static constexpr std::size_t kEntries = std::size(Spec);

  // The method number an entry really calls. In kInterface39 entry 22 is ForwarderOf<35>, so
  // MethodOf(22) is 35, while MethodOf(21) is 21.
  static constexpr std::size_t MethodOf(std::size_t entry) {
    return Spec[entry].method == kOwnMethod ? entry : static_cast<std::size_t>(Spec[entry].method);
  }

  // Whether method m is forwarded: entry m forwards it.
  static constexpr bool Forwarded(std::size_t m) { return Spec[m].forwarded && Spec[m].method == kOwnMethod; }

  // Cell m: the descriptor of method m when it is forwarded, else null.
  static constexpr std::array<const tDWORD*, kEntries> kDescriptors = [] {
    std::array<const tDWORD*, kEntries> cells{};
    // An array parallel to the method table. For kInterface39, cells 22 and 23 are null although
    // the table has forwarders there; the descriptors sit in cells 35 and 36.
    for (std::size_t m = 0; m < kEntries; ++m) cells[m] = Forwarded(m) ? Spec[m].descriptor : nullptr;
    return cells;
  }();

  // Hands the call to the remote manager; the arguments stay where the caller put them.
  template <std::size_t Method>
  static tERROR Forward(hOBJECT object, ...) {
    // Looked up on each call and not kept in the table, which is constant data and holds no
    // pointer to a manager.
    QlRemoteManager* const manager = RemoteManager();
    // Leaves before va_start, so there is no argument list to end on this path.
    if (manager == nullptr) return quindle::kErrUnexpected;
    va_list args;
    va_start(args, object);
    // Flag, number and descriptor are picked by the template argument, not by the table entry the
    // caller went through. Make takes only addresses of forwarders whose method passes Forwarded,
    // so the descriptor is not null here. The list goes by address, and the manager advances this
    // very list while it reads.
    const tERROR result = manager->CallRemote(object, Spec[Method].callFlag, Method, kDescriptors[Method], &args);
    // Has to run in the function that called va_start, and only after the manager has finished
    // reading; that is why the result is held in a variable.
    va_end(args);
    return result;
  }

  // Entry expands to 0 up to kEntries - 1, one table cell each, in order.
  template <std::size_t... Entry>
  static constexpr ProxyMethodTable<kEntries> Make(std::index_sequence<Entry...>) {
    // The test is made on the target method, not on the entry. Entries 22 and 35 of kInterface39
    // therefore hold the same function pointer, which calls method 35 in both cases.
    return {{(Forwarded(MethodOf(Entry)) ? &Forward<MethodOf(Entry)> : nullptr)...},
            {quindle::kProxyTrailerMagic, quindle::kProxyTrailerVersion, kDescriptors.data()}};
  }

  // Static storage is essential: the registration passes on the address of this object, and its
  // trailer points at kDescriptors.
  static constexpr ProxyMethodTable<kEntries> kTable = Make(std::make_index_sequence<kEntries>{});
  // The trailer must follow the last forwarder without padding, and a forwarder pointer must be as
  // large as a QlFunction. For the nine entries of kInterface1 the trailer starts right after nine
  // pointers.
  static_assert(sizeof(kTable) == kEntries * sizeof(QlFunction) + sizeof(QlProxyTrailer));
};

// Builds the registration of an interface without hooks: second is null and its size 0, unlike the
// row for kIidIO, which supplies its own method table and hooks. The table size covers forwarders
// and trailer together.
template <const auto& Spec>
constexpr ProxyRegistration Generic(tIID iid, tIID parent) {
  using Proxy = GenericProxy<Spec>;
  return {iid, &Proxy::kTable, sizeof(Proxy::kTable), nullptr, 0, parent};
}

// Per interface, its entries in method order.
// clang-format off
constexpr EntrySpec kInterface23[] = {
    Call<0x39>, Call<0x39>, Call<0x4, 0x39>, Flagged<0x4>, Call<0x39>,
};
// The three empty entries are methods 5 to 7; they keep the last one at number 8. Entries 0 to 4
// have the argument words of kInterface23, the parent, but entry 3 is not flagged here.
constexpr EntrySpec kInterface34[] = {
    Call<0x39>, Call<0x39>, Call<0x4, 0x39>, Call<0x4>, Call<0x39>, kEmpty, kEmpty, kEmpty, Call<0x4>,
};
constexpr EntrySpec kInterface49033[] = {
    Call<0x4, 0x4, 0x39>, Flagged<0x4, 0x39>, Call<0x39>, Call<>,
};
constexpr EntrySpec kInterface31[] = {
    Call<0x80000004>, Call<0x80000004, 0x4, 0x08000030, 0x8000001E>, Call<0x04000030, 0x80000004>,
    Call<0x4, 0x04000030>, Flagged<0x4>, Call<>, Call<0x8000001E>,
};
constexpr EntrySpec kInterface49036[] = {
    Call<0x4, 0x04000030, 0x80000005>, Call<0x4, 0x5, 0x30, 0x4, 0x80000004, 0x39>, Call<0x5, 0x04000030>,
    Call<0x4, 0x4, 0x04000030, 0x6, 0x4, 0x80000005>, Call<0x5, 0x08000030, 0x80000004, 0x4, 0x80000004>,
    Call<0x5, 0x08000030, 0x80000004, 0x4>, Call<0x5, 0x04000030, 0x4>, Call<0x5, 0x39, 0x4>,
    Call<0x5, 0x39, 0x4>, Call<0x4, 0x80000004, 0x80000005, 0x80000005>, Call<0x4, 0x4, 0x5>, Call<0x4, 0x4>,
    Call<0x4>, Call<0x4, 0x4, 0x04000030, 0x4, 0x4, 0x5, 0x80000005>, Call<0xA, 0x4, 0x80000004>,
    Call<0x4, 0x80000005>, Call<0x5, 0x80000005>, Call<0x5>, Call<0x4>,
};
constexpr EntrySpec kInterface12[] = {
    Call<0x80000032, 0x32>, Call<0x80000032, 0x32, 0x4, 0x4>, Call<0x32, 0x32, 0x6>, Call<0x32, 0x32, 0x6>,
    Call<0x32>,
};
constexpr EntrySpec kInterface11[] = {
    Call<0x80000032, 0x32, 0x4, 0x4>, Call<0x32, 0x6>, Call<0x32, 0x6>, Call<>, Call<0x6>, Call<0x80000032>,
    Call<>, Call<>, Call<>, Call<0x32>,
};
constexpr EntrySpec kInterface40006[] = {
    Call<0x39>, Call<0x39>, Call<0x4, 0x39>, Call<0x4>, Call<0x39>, Call<0x32, 0x80000004, 0x9, 0x4>,
};
// Has 43 entries, two of them redirected: 22 runs the forwarder of method 35 and 23 that of 36. A
// caller using entry 22 must pass the arguments of method 35. Inserting or removing an entry
// before 35 means adjusting both ForwarderOf numbers.
constexpr EntrySpec kInterface39[] = {
    Call<0x4>, Call<0x4>, Call<0x9, 0x39>, Flagged<0x9, 0x39, 0x32, 0x4>, Flagged<0x9, 0x6, 0x6, 0x32>,
    Call<0x9, 0x80000006>, Call<0x9, 0x32>, Flagged<0x9, 0x4, 0x32, 0x4, 0x80000004>,
    Call<0x9, 0x9, 0x32, 0x4, 0x80000032>, Call<0x9, 0x39, 0x4, 0x32>, Call<0x9, 0x4, 0x6, 0x39>,
    Call<0x9, 0x32, 0x80000032, 0x6>, Call<0x80000004, 0x9, 0x4, 0x32>, Call<0x4>, Call<0x4, 0x80000004>,
    Flagged<0x4, 0x4, 0x32, 0x4>, Call<0x4, 0x39>, Flagged<0x4, 0x39>, Call<0x4, 0x9, 0x32, 0x4, 0x80000032>,
    Call<0x4, 0x32, 0x80000032, 0x6>, Call<0x4, 0x4, 0x39>, Call<0x4, 0x4, 0x39>, ForwarderOf<35>,
    ForwarderOf<36>, kEmpty, kEmpty, Call<0x32, 0x32, 0x39, 0x80000032>, Call<0x32>, Call<0x32>,
    Call<0x4, 0x8000001E, 0x32>, Call<0x32>, Call<0x4, 0x4, 0x39>, Call<0x32>, Call<0x4, 0x4, 0x39>,
    Call<0x4, 0x6>, Call<0x4, 0x32, 0x9, 0x81000032, 0x4>, Call<0x4, 0x02000032>, Call<>, Flagged<>, Flagged<>,
    Call<>, Call<>, Call<>,
};
constexpr EntrySpec kInterface45[] = {
    Call<0x4, 0x4, 0x39>, Call<0x4, 0x4, 0x39>, Call<0x4>, Call<0x4>,
};
constexpr EntrySpec kInterface49035[] = {
    Call<0x32, 0x39, 0x81000032>, Call<0x02000032>,
};
// The empty entry is method 7, so the last three stay at 8, 9 and 10.
constexpr EntrySpec kInterface65001[] = {
    Call<0x80000004, 0x04000030, 0x08000030>, Call<0x80000004, 0x04000030, 0x08000030>, Call<0x39, 0x4>,
    Flagged<0xA>, Call<0x4, 0x04000030>, Call<0x4, 0x08200030>, Call<0x9, 0x4, 0x08200030>, kEmpty,
    Flagged<0x04000039, 0x08200030>, Flagged<0x04000039, 0x08000039>, Call<>,
};
constexpr EntrySpec kInterface100[] = {
    Call<0x80000004, 0x4, 0x32, 0x19>, Call<0x80000004, 0x4, 0x32>,
    Call<0x80000004, 0x4, 0x08000030, 0x1B, 0x4>, Call<0x80000004, 0x32, 0x19>, Call<0x80000004, 0x32, 0x4>,
    Call<0x80000004, 0x04000030, 0x1B, 0x4>, Call<0x80000004, 0x32, 0x19>, Call<0x80000004, 0x32, 0x4>,
    Call<0x80000004, 0x04000030, 0x1B, 0x4>, Call<0x80000004>, Call<0x80000004, 0x4, 0x1B, 0x4>,
    Call<0x8000001B>, Call<0x1B>, Call<0x4, 0x32, 0x4, 0x4>, Call<0x80000004, 0x4, 0x04000030, 0x1B, 0x4>,
    Call<0x80000004, 0x4, 0x04000030, 0x1B, 0x4>, Call<0x80000004, 0x4, 0x04000030, 0x1B, 0x4>,
    Call<0x80000004, 0x4, 0x4, 0x1B, 0x4>, Call<0x04000030, 0x1B, 0x4>, Call<0x4, 0x4>,
    Call<0x4, 0x04000030, 0x1B, 0x80000004>, Call<>,
};
constexpr EntrySpec kInterface49034[] = {
    Call<0x39>, Call<0x39>, Call<0x4, 0x39>, Call<0x4>, Call<0x39>, Call<0x32, 0x80000005>, Flagged<0x39>,
    Call<0x39, 0x80000006>, kEmpty, kEmpty, kEmpty, Flagged<0x5, 0x39, 0x4>, Flagged<0xA, 0x39, 0x4>,
    Flagged<0x4, 0x39, 0x4>, Call<0x39>, Call<0x39>, Call<0x39>, Call<0x39>, Call<0x32, 0x39>,
};
constexpr EntrySpec kInterface35[] = {
    Flagged<0x32, 0x4, 0x39, 0x80000032, 0x80000005>, Flagged<0x5, 0xA, 0x6>, Flagged<0x5>,
    Flagged<0x80000032, 0x5, 0x6, 0x39>, Flagged<0x80000004, 0x4>,
    Flagged<0x80000032, 0x80000005, 0x4, 0x6, 0x39>, Flagged<0x5, 0x39>,
};
constexpr EntrySpec kInterface58012[] = {
    Call<0x80000004, 0x5, 0x30>, Call<0x80000004, 0x5, 0x30>, Call<0x80000004, 0x4>, Call<0x4>, Call<>,
    Call<0x80000005, 0x5, 0x4>, Call<0x80000004, 0x30>, Call<0x80000004, 0x30>,
    Call<0x80000004, 0x04000009, 0x30>, Call<0x80000004, 0x04000009, 0x30>, Call<0x04000009>,
    Call<0x80000004, 0x4, 0x30>,
};
constexpr EntrySpec kInterface143568[] = {
    Call<0x9, 0x4>, Call<0x4>,
};
constexpr EntrySpec kInterface4019[] = {
    Call<0xA, 0x6, 0x80000006, 0x4, 0x4>, Call<0x4>, Call<0x4, 0x4>, Call<0x6, 0x4>, Call<>, Call<0x9, 0x32>,
    Call<0x9, 0x39, 0x32>, Call<0x32>, Call<0x4, 0x39>, Call<0x9, 0x9, 0x39>, Call<0x9, 0x9, 0x08000039>,
};
// The empty entries at the end count as well: they make the table nine cells long and so set where
// the trailer lies. Methods 5 to 8 have null in both the table and the descriptor array.
constexpr EntrySpec kInterface1[] = {
    Call<0x80000004, 0x5, 0x08000030>, Call<0x80000004, 0x5, 0x04000030>, Call<0x80000005, 0x4>, Call<0x5>,
    Call<>, kEmpty, kEmpty, kEmpty, kEmpty,
};
constexpr EntrySpec kInterface4021[] = {
    Call<>, Call<0x4, 0x08000039>, Call<0x4, 0x08000039>,
};
// This array and the three after it start with the same five entries as kInterface34, yet are
// registered with parent 0.
constexpr EntrySpec kInterface1210892332[] = {
    Call<0x39>, Call<0x39>, Call<0x4, 0x39>, Call<0x4>, Call<0x39>, Flagged<0x08000039>, Flagged<0x08000039>,
    Flagged<0x04000039, 0x04000009, 0x4, 0x08000039>, Flagged<0x04000039>, Flagged<0x08000039>,
    Flagged<0x04000039, 0x08000039>, Flagged<0x0800000E>,
};
constexpr EntrySpec kInterface1224468601[] = {
    Call<0x39>, Call<0x39>, Call<0x4, 0x39>, Call<0x4>, Call<0x39>, Flagged<0x04000039, 0x08000039>,
};
constexpr EntrySpec kInterface233145617[] = {
    Call<0x39>, Call<0x39>, Call<0x4, 0x39>, Call<0x4>, Call<0x39>, Call<0x08000039>, Call<0x08000039>,
    Flagged<0x0400000A, 0x08000039>, Flagged<0x0400000A, 0x04000006, 0x08000039>, Call<0x08000039>,
    Call<0x08000039>, Call<0x0400000A, 0x08000039>, Call<0x08000004>, Flagged<0x0C000038>,
};
constexpr EntrySpec kInterface3630746570[] = {
    Call<0x39>, Call<0x39>, Call<0x4, 0x39>, Call<0x4>, Call<0x39>, Call<0x08000039>, Call<0x08000039>,
};

// clang-format on

}  // namespace

// Constinit makes the build fail if a row needed code at start-up. The count is fixed by
// kProxyCount: a row too many does not compile, but a missing one would leave a zeroed
// registration at the end without any message. Parents stand before the interfaces that name them:
// 23 before 34, 40006 and 49034, and kIidIO before 1.
constinit const ProxyRegistration kProxyRegistrations[kProxyCount] = {
    Generic<kInterface23>(23, 0),
    Generic<kInterface34>(34, 23),
    Generic<kInterface49033>(49033, 0),
    Generic<kInterface31>(31, 0),
    Generic<kInterface49036>(49036, 0),
    {quindle::kIidIO, &kIoCachedMethods, sizeof kIoCachedMethods, &kIoCacheHooks, sizeof kIoCacheHooks, 0},
    Generic<kInterface12>(12, 0),
    Generic<kInterface11>(11, 0),
    Generic<kInterface40006>(40006, 23),
    Generic<kInterface39>(39, 0),
    Generic<kInterface45>(45, 0),
    Generic<kInterface49035>(49035, 0),
    Generic<kInterface65001>(65001, 0),
    Generic<kInterface100>(100, 0),
    Generic<kInterface49034>(49034, 23),  // IID_PROCESSMONITOR
    Generic<kInterface35>(35, 0),
    Generic<kInterface58012>(58012, 0),
    Generic<kInterface143568>(143568, 0),
    Generic<kInterface4019>(4019, 0),
    Generic<kInterface1>(1, quindle::kIidIO),
    Generic<kInterface4021>(4021, 0),
    Generic<kInterface1210892332>(1210892332, 0),
    Generic<kInterface1224468601>(1224468601, 0),
    Generic<kInterface233145617>(233145617, 0),
    Generic<kInterface3630746570>(3630746570u, 0),
};

}  // namespace dellisk
