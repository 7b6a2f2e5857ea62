// Stand-ins for the framework objects, the investigation queries and the name normalisation until
// their own files take over: nothing is published, and the methods answer 0x80000042.
#include "corvane.h"

namespace corvane {
namespace {

tERROR Unsupported(hOBJECT) noexcept { return kErrUnsupported; }

}  // namespace

bool PublishFrameworkObjects(hOBJECT) noexcept { return false; }

void DetachProvider(uvo::IObject*) noexcept {}

tERROR NormalizeNameMethod(hOBJECT, cSerializable*) noexcept { return kErrUnsupported; }

const std::array<QlFunction, kQueryCount>& QueryMethods() noexcept {
  static const std::array<QlFunction, kQueryCount> methods = [] {
    std::array<QlFunction, kQueryCount> table{};
    table.fill(reinterpret_cast<QlFunction>(&Unsupported));
    return table;
  }();
  return methods;
}

}  // namespace corvane
