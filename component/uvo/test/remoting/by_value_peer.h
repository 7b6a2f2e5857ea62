/*
 * Stands in for the remote side of a by-value proxy, so a test can drive the proxy without a real
 * transport. The test sets result codes, a reply blob and optional hooks, then hands the object
 * out through QueryInterface. State requests arrive at SendReceiveWithFiles, release requests at
 * SendReceive, and the proxy swap at ReplaceProxy. Each of these logs its arguments before it
 * picks a result, so failed calls can be checked too.
 */
#pragma once
// A connection and stub registry for by-value proxies, each answer scripted.

#include "remoting/proxy_test_support.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <pal/windows.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace uvo::remoting::test {

class ScriptedPeer final : public IConnection, public ISyncRpcWithFiles, public IStubRegistry, public IStubRegistry2 {
 public:
  std::int32_t AddRef() override { return ++refs_; }
  // Only counts and never deletes, so whoever created the object must keep it alive longer than
  // every pointer to it.
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t iid, void** out) override {
    *out = nullptr;
    // Each branch casts to its own base, because with several bases the address stored in the void
    // pointer differs by interface.
    if (iid == 0 || iid == IConnection::Iid) {
      *out = static_cast<IConnection*>(this);
    } else if (iid == ISyncRpcWithFiles::Iid && !refuseRpc) {
      *out = static_cast<ISyncRpcWithFiles*>(this);
    } else if (iid == IStubRegistry::Iid) {
      *out = static_cast<IStubRegistry*>(this);
    } else if (iid == IStubRegistry2::Iid && !refuseRegistry2) {
      *out = static_cast<IStubRegistry2*>(this);
    } else {
      return eNoInterface;
    }
    // A refused or unknown id has returned by now, so only success adds a reference: the first
    // successful query takes the count from 1 to 2.
    AddRef();
    return sOk;
  }

  result_t Reserved1() override { return eNotImplemented; }
  result_t Reserved2() override { return eNotImplemented; }
  result_t Reserved3() override { return eNotImplemented; }
  result_t Reserved4() override { return eNotImplemented; }
  result_t Reserved5() override { return eNotImplemented; }
  result_t Reserved6() override { return eNotImplemented; }
  result_t Reserved7() override { return eNotImplemented; }

  result_t SendReceive(std::uint32_t low, std::uint32_t high, std::uint32_t methodId, std::uint32_t, const void*,
                       ByteVector*) override {
    methods.push_back(methodId);
    handles.push_back(MakeHandle(low, high));
    // The hook is emptied before it runs, so a nested SendReceive made from inside it does not run
    // it again. releaseResult is read afterwards, so the hook can still change it.
    if (whileReleasing) std::exchange(whileReleasing, nullptr)();
    return releaseResult;
  }
  result_t ReleaseHandle(std::uint32_t, std::uint32_t, std::uint32_t) override { return eNotImplemented; }
  result_t SendReceiveWithFiles(std::uint32_t low, std::uint32_t high, std::uint32_t methodId, std::uint32_t size,
                                const void*, const FileList* files, ByteVector* reply, FileList* received) override {
    methods.push_back(methodId);
    handles.push_back(MakeHandle(low, high));
    // Sticky across requests: size 0 with null files leaves it false, while a single request of
    // size 4 keeps it true from then on.
    sentSomething = sentSomething || size != 0 || (files != nullptr && !files->empty());
    // A scripted failure leaves reply and received untouched and does not call stateFile.
    if (UVO_FAILED(stateResult)) return stateResult;
    reply->AssignRange(blob.data(), blob.data() + blob.size());
    // Not cleared after use, so every successful state request calls it again.
    if (stateFile) received->push_back(FileHandle(stateFile()));
    return sOk;
  }

  result_t RegisterStub(iid_t, IObject*, std::uint64_t*) override { return eNotImplemented; }
  result_t MarshalObject(iid_t, IObject*, std::uint64_t*) override {
    ++registryCalls;
    return eNotImplemented;
  }
  result_t CreateProxy(std::uint32_t, std::uint32_t, iid_t, void**) override { return eNotImplemented; }
  result_t UnmarshalObject(std::uint32_t, std::uint32_t, iid_t, void**) override {
    ++registryCalls;
    return eNotImplemented;
  }
  std::int32_t OnProxyReleased(std::uint32_t, std::uint32_t) override {
    ++proxyReleasedCalls;
    return 0;
  }
  result_t ReplaceProxy(std::uint32_t low, std::uint32_t high, iid_t iid, IObject* object) override {
    // Recorded even when replaceResult fails; replacement then keeps its earlier value.
    replacedHandle = MakeHandle(low, high);
    replacedIid = iid;
    if (UVO_FAILED(replaceResult)) return replaceResult;
    replacement.assign(object);
    return sOk;
  }

  std::int32_t RefCount() const { return refs_; }

  bool refuseRpc = false;
  bool refuseRegistry2 = false;
  result_t stateResult = sOk;
  result_t replaceResult = sOk;
  result_t releaseResult = sOk;
  Bytes blob = {0xE5, 0x55, 0x1A, 0x0C, 'x', 'y'};
  // The reply's file, when set: it hands over the only handle on the file.
  std::function<HANDLE()> stateFile;
  // Run once, inside the next SendReceive (the release request).
  std::function<void()> whileReleasing;

  // Filled in step with handles: the same index in both describes one request.
  std::vector<std::uint32_t> methods;
  std::vector<RemoteHandle> handles;
  bool sentSomething = false;
  // Counts MarshalObject and UnmarshalObject calls; RegisterStub and CreateProxy leave it alone.
  int registryCalls = 0;
  int proxyReleasedCalls = 0;
  RemoteHandle replacedHandle = 0;
  iid_t replacedIid = 0;
  iface_ptr_t<IObject> replacement;

 private:
  // Starts at 1 for the creator's own reference, so RefCount returns to 1 once all others are
  // released.
  std::atomic<std::int32_t> refs_{1};
};

}  // namespace uvo::remoting::test
