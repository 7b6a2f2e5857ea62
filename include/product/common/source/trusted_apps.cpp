/*
 * Once loading is done, folds a single address and a single port into the lists that hold several.
 */
#include <product/common/trusted_apps.h>

#include <algorithm>

void cBLTrustedApp::LoadStage(tDWORD /*reserved*/, tDWORD stage) { TakeSingleAddressAndPort(stage); }

void cBLTrustedApp::LoadStageDone(tDWORD /*reserved*/, tDWORD stage) { TakeSingleAddressAndPort(stage); }

void cBLTrustedApp::TakeSingleAddressAndPort(tDWORD stage) {
  if (stage != quindle::kLoadStageDone) return;
  const tDWORD single = SingleAddress;
  // An entry whose Version is not 4 never counts as a match, whatever its IPv4 field holds.
  if (single != 0 && std::none_of(Addresses.begin(), Addresses.end(), [single](const cIP& held) {
        return held.Version == 4 && held.IPv4 == single;
      })) {
    Addresses.AddCopy(cIP(single));
  }
  if (SinglePort != 0 && Ports.Find(SinglePort) == Ports.kNotFound) Ports.AddCopy(SinglePort);
}
