// The product's operator factory beside a hash map on the same work: every operator name whose
// class has landed, and one name outside the table, asked in table order; each node destroyed at
// once. CZol6RootSink::CreateOperator walks its rows and compares the names in turn; the peer
// finds the same creators in a std::unordered_map and calls them. Calls per second, best of
// interleaved rounds.

#include <tgbgui/factories/product_factories.h>

#include "bench_support.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using namespace uvo::bench;

constexpr int kRounds = 5;
constexpr int kPasses = 2000;
constexpr const char* kMiss = "notAnOperator";

}  // namespace

int main() {
  tgbgui::InstallProductFactories();
  std::vector<const char*> names;
  std::unordered_map<std::string_view, cNode* (*)(cNode**)> peer;
  for (const tgbgui::OperatorRow& row : tgbgui::ProductOperatorRows()) {
    if (row.create == nullptr) continue;
    names.push_back(row.name);
    peer.emplace(row.name, row.create);
  }
  names.push_back(kMiss);

  CZol6RootSink sink;
  const std::size_t calls = names.size() * kPasses;
  double factory = 1e9;
  double map = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    KeepBest(factory, Seconds([&] {
               for (int pass = 0; pass < kPasses; ++pass) {
                 for (const char* name : names) {
                   if (cNode* node = sink.CreateOperator(name, nullptr, nullptr)) node->Destroy();
                 }
               }
             }));
    KeepBest(map, Seconds([&] {
               for (int pass = 0; pass < kPasses; ++pass) {
                 for (const char* name : names) {
                   const auto found = peer.find(name);
                   if (found == peer.end()) continue;
                   if (cNode* node = found->second(nullptr)) node->Destroy();
                 }
               }
             }));
  }
  std::printf("%zu names (%zu with a class, one outside the table), %d passes, best of %d rounds\n", names.size(),
              names.size() - 1, kPasses, kRounds);
  std::printf("%-34s %14.0f calls/s  %8.1f ns/call\n", "CZol6RootSink::CreateOperator", calls / factory,
              NanosecondsPer(factory, calls));
  std::printf("%-34s %14.0f calls/s  %8.1f ns/call\n", "std::unordered_map lookup", calls / map,
              NanosecondsPer(map, calls));
  return 0;
}
