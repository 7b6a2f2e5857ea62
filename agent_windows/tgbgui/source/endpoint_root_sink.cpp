#include <tgbgui/endpoint_root_sink.h>

#include <tgbgui/root_operators.h>

#include <atomic>
#include <cstring>

namespace {

// An endpoint operator: its creator, or null while the layer that owns its node has set none
// (the name then goes on to the product's factory).
struct EndpointOperator {
  const char* name;
  std::atomic<CEndpointRootSink::tOperatorCreator> create;
};

EndpointOperator g_endpointOperators[] = {
    {"setlevel", nullptr},
    {"checkPassword", &CreateNodeCheckPassword},
};

}  // namespace

CEndpointRootSink::tOperatorCreator CEndpointRootSink::SetOperatorCreator(const char* name,
                                                                          tOperatorCreator creator) noexcept {
  if (name == nullptr) return nullptr;
  for (EndpointOperator& entry : g_endpointOperators) {
    if (std::strcmp(name, entry.name) == 0) return entry.create.exchange(creator);
  }
  return nullptr;
}

cNode* CEndpointRootSink::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    for (const EndpointOperator& entry : g_endpointOperators) {
      if (std::strcmp(name, entry.name) != 0) continue;
      if (const tOperatorCreator create = entry.create.load()) return create(args, 0);
      break;
    }
  }
  return CZol6RootSink::CreateOperator(name, args, allocator);
}
