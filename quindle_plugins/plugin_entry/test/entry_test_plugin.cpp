// A plug-in on the shared entry: it reports each load and the filling of its external table to
// the root as messages, and shows its root cell and load count as properties.
#include "entry_test_plugin.h"

#include <gui_runtime/root_trace.h>
#include <quindle_plugins/plugin_entry.h>

#include <cstring>

namespace {

using quindle_plugins::PluginInterface;

// Lives in module storage, so it keeps counting across loads only while the library stays in the
// process.
tDWORD g_loads = 0;

void Event(IQuindleRoot& root, tDWORD event) {
  root.System()->SendMessage(kEntryEventClass, event, nullptr, nullptr, nullptr);
}

tERROR GetRootCell(hOBJECT, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  *size = sizeof g_QuindleRoot;
  // The size is written first, so a null buffer serves as a size query and a buffer that is too
  // small still learns the size needed.
  if (buffer == nullptr) return 0;
  if (bufferSize < sizeof g_QuindleRoot) return quindle::kErrBufferTooSmall;
  std::memcpy(buffer, &g_QuindleRoot, sizeof g_QuindleRoot);
  return 0;
}

// Must keep the shape of ForwardedMethod, because the forwarders call it with the object and five
// words.
tERROR Method(hOBJECT, quindle_plugins::MethodWord, quindle_plugins::MethodWord, quindle_plugins::MethodWord,
              quindle_plugins::MethodWord, quindle_plugins::MethodWord) {
  return 0;
}
const QlFunction kMethods[kEntryTestMethods] = {reinterpret_cast<QlFunction>(&Method),
                                                reinterpret_cast<QlFunction>(&Method),
                                                reinterpret_cast<QlFunction>(&Method)};

tERROR ObjectNew(hOBJECT object, tDWORD construct) {
  // A call with construct 0 leaves the header alone and still answers 0.
  if (object != nullptr && construct != 0) quindle_plugins::WriteObjectTables(object, kMethods);
  return 0;
}

using Interface = PluginInterface<2, kEntryTestMethods>;

Interface g_interface(
    {.iid = kEntryTestIid,
     .pid = kEntryTestPid,
     .version = 1,
     .vendor = 100,
     .instanceSize = 8,
     .registeredFormat = kEntryRegisteredFormat,
     .refusedText = kEntryRefusedText},
    {.properties =
         [](Interface::Properties& table) {
           // The count is copied into the row when the table is written, so a later change shows
           // only after the next Register: 1 after the first load, 2 after the second.
           table[0] = {kPropLoadCount, g_loads, 4, quindle::kPropValue, nullptr, nullptr};
           // Holds no value; GetRootCell reads the cell at each request, so clearing it shows at
           // once.
           table[1] = {kPropRootCell, 0, 0, quindle::kPropHandlers, GetRootCell, nullptr};
         },
     .internal = [](quindle_plugins::InternalTable& table) { table[kQlObjectNew] = reinterpret_cast<QlFunction>(&ObjectNew); },
     .external =
         [](Interface::External& table) {
           quindle_plugins::FillOwnMethodForwarders<kEntryTestMethods>(table);
           // The writer gets no root argument and relies on the cell that the dispatcher set
           // before the load hook ran.
           if (g_QuindleRoot != nullptr) Event(*g_QuindleRoot, kEntryEventFill);
         }});

std::int32_t Load(IQuindleRoot& root, tERROR& result) {
  // Counted before registering, since Register copies the number into the property table. A
  // refused load counts too.
  ++g_loads;
  Event(root, kEntryEventLoad);
  return g_interface.Load(root, result);
}

constexpr quindle_plugins::PluginEntryHooks kEntryHooks{.load = Load};

}  // namespace

QL_PLUGIN_ENTRY(kEntryHooks)
