#include <tgbgui/endpoint_root_sink.h>

#include <cstring>

namespace {

// An endpoint operator: its node over the caller's arguments, or null where the node is not made
// here (the name then goes on to the product's factory).
struct EndpointOperator {
  const char* name;
  cNode* (*make)(cNode** args);
};

// The root operators "setlevel" and "checkPassword" (two arguments each) join here with their
// nodes.
constexpr EndpointOperator kEndpointOperators[] = {
    {"setlevel", nullptr},
    {"checkPassword", nullptr},
};

}  // namespace

cNode* CEndpointRootSink::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    for (const EndpointOperator& entry : kEndpointOperators) {
      if (std::strcmp(name, entry.name) == 0 && entry.make != nullptr) return entry.make(args);
    }
  }
  return CZol6RootSink::CreateOperator(name, args, allocator);
}
