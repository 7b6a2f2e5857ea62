/*
 * Carries the calls of the inventory, tags, NSX, settings, report, connection and certificate
 * interfaces between processes. A proxy method passes its method index and arguments to Call under
 * a signature type; on the serving side the stub's Dispatch takes the index out of the method id,
 * and InvokeMethod unpacks the arguments with the same signature and runs a small lambda on the
 * real object. Index, signature and argument order must therefore agree in the proxy and in the
 * stub. The number in a tuple's name is one more than its count of arguments: five arguments use
 * Tuple6.
 */
#include "infrastructure_ps.h"

#include "ps_arguments.h"

#include <component/uvo/system/threading/runnable.h>

namespace quor_service {
namespace {

using namespace quormeta::ps;
using uvo::result_t;
using uvo::remoting::IConnection;
using uvo::remoting::MethodDescriptor;
using uvo::remoting::OutPacket;
using uvo::rope_v1::ChunkNode;
using InventoryList = IQuorInventoryService::InventoryList;

// Methods whose parameters match share their signature, and so their argument objects:
// RemoveInfrastructureItem and the NSX manager's Remove, SetSettings and the client's Construct.
using NoArguments = Tuple1;
using OneWideString = Tuple2<InWideString>;

using InfrastructuresSignature = Tuple2<InOutRecords<InfrastructureItem>>;
using FindInfrastructureSignature = Tuple3<InWideString, InOutRecord<InfrastructureItem>>;
using AddInfrastructureSignature = Tuple2<InOutRecord<InfrastructureItem>>;
// The same five parameters in two orders: the version last, or second.
using InventorySignature = Tuple6<InWideString, InOutRecords<InventoryItem>, InOutRecords<InventoryItem>,
                                     InOutRecords<InventoryItem>, InOutInt32>;
using InventoryUpdatesSignature = Tuple6<InWideString, InOutInt32, InOutRecords<InventoryItem>,
                                            InOutRecords<InventoryItem>, InOutRecords<InventoryItem>>;
using HostInfoSignature = Tuple4<InWideString, InWideString, InOutRecord<HostInfo>>;

using RegisterTagSignature = Tuple5<InWideString, InWideString, InString, InDateTime>;
using UnRegisterTagSignature = Tuple4<InWideString, InWideString, InString>;

using NsxAddSignature = Tuple5<InWideString, InWideString, InWideString, InWideString>;
using NsxGetSignature = Tuple4<InWideString, InOutWideString, InOutWideString>;

using GetSettingsSignature = Tuple2<InOutRecordPtr<QuorClientSettings>>;

using SendPacketSignature = Tuple2<InRecord<tenants::QuorReportAgentProtectionPacket>>;

using ConnectionInfoSignature =
    Tuple3<InRecord<connection::QuorConnectionInfoRequest>, OutRecord<connection::QuorConnectionInfo>>;
using ConnectionInfoAsyncSignature =
    Tuple4<InRecord<connection::QuorConnectionInfoRequest>,
              InInterface<connection::IQuorConnectionInfoRequestHandler>, OutInterface<uvo::ITaskHandle>>;
using StepCompletedSignature = Tuple4<InEnum<connection::QuorConnectionInfoRequestType>,
                                         InRecord<connection::QuorConnectionInfo>, InInt32>;
using CompletedSignature = Tuple2<InRecord<connection::QuorConnectionInfo>>;

using CertificateChainSignature =
    Tuple4<InWideString, InUInt16, OutRecords<security::QuorCertificateData>>;
using DecodeSignature = Tuple3<InBytes, OutRecords<security::QuorCertificateField>>;
using ValidateSignature =
    Tuple4<InWideString, InRecords<security::QuorCertificateData>, OutValidationResults>;

}  // namespace

// IQuorInventoryService.

namespace IQuorInventoryService_PSDeclarations {

// The list is declared in/out, so what the caller already has in it is part of the request too.
// Pass an empty list if the target should not see old entries.
result_t IQuorInventoryService_Proxy::GetInfrastructuresList(uvo::types::vector_t<InfrastructureItem>& infrastructures) {
  return Call<InfrastructuresSignature>(0, &infrastructures);
}
// The item is in/out as well, though it looks like a plain result: its contents before the call
// travel to the target along with the uuid.
result_t IQuorInventoryService_Proxy::FindInfrastructureByUUID(const u16string_t& uuid, InfrastructureItem& item) {
  return Call<FindInfrastructureSignature>(1, uuid, item);
}
// In/out lets the target change the item, for instance its id or state, and the caller sees the
// changes in the same object after the call.
result_t IQuorInventoryService_Proxy::AddInfrastructureItem(InfrastructureItem& item) {
  return Call<AddInfrastructureSignature>(2, item);
}
// Shares OneWideString with the NSX manager's Remove. The index and the interface decide which
// method runs, not the signature.
result_t IQuorInventoryService_Proxy::RemoveInfrastructureItem(const u16string_t& id) {
  return Call<OneWideString>(3, id);
}
// Three lists of one type follow each other, so the compiler cannot notice if two are swapped.
// Added, modified, removed is the order here, in the stub's lambda and in the target's method.
// InventoryItem keeps its id out of the stream, so the objects that come back do not bring the
// sender's id.
result_t IQuorInventoryService_Proxy::GetInventory(const u16string_t& id, InventoryList& addedObjects,
                                                   InventoryList& modifiedObjects, InventoryList& removedObjects,
                                                   std::int32_t& version) {
  return Call<InventorySignature>(4, id, &addedObjects, &modifiedObjects, &removedObjects, &version);
}
// The version comes second here and last in GetInventory, which is why the two methods cannot use
// one signature. It is in/out: the caller sends the version it has and reads the new value from
// the same variable.
result_t IQuorInventoryService_Proxy::GetInventoryUpdates(const u16string_t& id, std::int32_t& version,
                                                          InventoryList& addedObjects, InventoryList& modifiedObjects,
                                                          InventoryList& removedObjects) {
  return Call<InventoryUpdatesSignature>(5, id, &version, &addedObjects, &modifiedObjects, &removedObjects);
}
// Both leading arguments are wide strings, so swapping the infrastructure id and the machine's
// uuid would compile and ask for the wrong host.
result_t IQuorInventoryService_Proxy::GetVirtualMachineHostInfo(const u16string_t& infrastructureId,
                                                                const u16string_t& virtualMachineUuid,
                                                                HostInfo& hostInfo) {
  return Call<HostInfoSignature>(6, infrastructureId, virtualMachineUuid, hostInfo);
}

// Runs on the serving side for each incoming call. It is noexcept, so an exception that got this
// far would end the process; failures have to leave as a result_t.
result_t IQuorInventoryService_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request,
                                              OutPacket& reply, IConnection* connection) noexcept {
  // The mask keeps only the index part of the method id, so other bits in the id have no influence
  // on the choice. The case labels are the numbers the proxy methods above pass to Call.
  switch (descriptor.methodId & uvo::remoting::kMethodIndexMask) {
    case 0:
      // The plus sign turns the lambda into a plain function pointer. Its parameters mirror the
      // signature: the in/out list comes as a pointer, which the lambda turns back into the
      // reference the interface expects.
      return InvokeMethod<InfrastructuresSignature>(
          descriptor, 0,
          +[](Interface* target, uvo::types::vector_t<InfrastructureItem>* infrastructures) {
            return target->GetInfrastructuresList(*infrastructures);
          },
          request, reply, connection);
    case 1:
      // A single in/out record comes as a reference, unlike lists and numbers, so it is passed on
      // without a dereference.
      return InvokeMethod<FindInfrastructureSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& uuid, InfrastructureItem& item) {
            return target->FindInfrastructureByUUID(uuid, item);
          },
          request, reply, connection);
    case 2:
      return InvokeMethod<AddInfrastructureSignature>(
          descriptor, 0, +[](Interface* target, InfrastructureItem& item) { return target->AddInfrastructureItem(item); },
          request, reply, connection);
    case 3:
      return InvokeMethod<OneWideString>(
          descriptor, 0, +[](Interface* target, const u16string_t& id) { return target->RemoveInfrastructureItem(id); },
          request, reply, connection);
    case 4:
      // The pointers are dereferenced without a null test. The proxy passes the addresses of its
      // reference parameters, and the argument objects have to provide storage for them on this
      // side.
      return InvokeMethod<InventorySignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& id, InventoryList* added, InventoryList* modified,
              InventoryList* removed, std::int32_t* version) {
            return target->GetInventory(id, *added, *modified, *removed, *version);
          },
          request, reply, connection);
    case 5:
      // Follows the order of this signature, with the version directly after the id; copying the
      // lambda from case 4 would not fit.
      return InvokeMethod<InventoryUpdatesSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& id, std::int32_t* version, InventoryList* added,
              InventoryList* modified, InventoryList* removed) {
            return target->GetInventoryUpdates(id, *version, *added, *modified, *removed);
          },
          request, reply, connection);
    case 6:
      return InvokeMethod<HostInfoSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& infrastructureId, const u16string_t& virtualMachineUuid,
              HostInfo& hostInfo) { return target->GetVirtualMachineHostInfo(infrastructureId, virtualMachineUuid, hostInfo); },
          request, reply, connection);
    // Indexes above 6 end here. A method added to the interface needs a proxy call and a case with
    // the next index, since changing existing numbers would send the calls of an older peer to
    // other methods.
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace IQuorInventoryService_PSDeclarations

// IQuorTagsService.

namespace IQuorTagsService_PSDeclarations {

// The time stamp is an unsigned 64-bit number that travels as a date-time. The threat is a narrow
// string, while the two ids are wide.
result_t IQuorTagsService_Proxy::RegisterTag(const u16string_t& infraId, const u16string_t& uuid,
                                             const string_t& threat, std::uint64_t timeStamp) {
  return Call<RegisterTagSignature>(0, infraId, uuid, threat, timeStamp);
}
// Takes the same three texts as RegisterTag but no time stamp, so a tag is named by
// infrastructure, uuid and threat alone.
result_t IQuorTagsService_Proxy::UnRegisterTag(const u16string_t& infraId, const u16string_t& uuid,
                                               const string_t& threat) {
  return Call<UnRegisterTagSignature>(1, infraId, uuid, threat);
}

result_t IQuorTagsService_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                         IConnection* connection) noexcept {
  switch (descriptor.methodId & uvo::remoting::kMethodIndexMask) {
    case 0:
      // Numbers that are only sent arrive as const references, and the call copies the time stamp
      // into the by-value parameter of RegisterTag.
      return InvokeMethod<RegisterTagSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& infraId, const u16string_t& uuid, const string_t& threat,
              const std::uint64_t& timeStamp) { return target->RegisterTag(infraId, uuid, threat, timeStamp); },
          request, reply, connection);
    case 1:
      return InvokeMethod<UnRegisterTagSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& infraId, const u16string_t& uuid, const string_t& threat) {
            return target->UnRegisterTag(infraId, uuid, threat);
          },
          request, reply, connection);
    // Only indexes 0 and 1 exist in this interface.
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace IQuorTagsService_PSDeclarations

// IQuorNsxService.

namespace IQuorNsxService_PSDeclarations {

// Four wide strings in a row, so their order is the only thing that tells the address from the
// user name or the password. It must be the same here, in the signature and in the lambda below.
result_t IQuorNsxService_Proxy::Add(const u16string_t& infraId, const u16string_t& address,
                                    const u16string_t& username, const u16string_t& password) {
  return Call<NsxAddSignature>(0, infraId, address, username, password);
}
// Gives back the address and the user name but not the password that Add received. Both strings
// are in/out, so their old contents are sent with the request.
result_t IQuorNsxService_Proxy::Get(const u16string_t& infraId, u16string_t& address, u16string_t& username) {
  return Call<NsxGetSignature>(1, infraId, &address, &username);
}
result_t IQuorNsxService_Proxy::Remove(const u16string_t& infraId) {
  return Call<OneWideString>(2, infraId);
}

result_t IQuorNsxService_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                        IConnection* connection) noexcept {
  switch (descriptor.methodId & uvo::remoting::kMethodIndexMask) {
    case 0:
      return InvokeMethod<NsxAddSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& infraId, const u16string_t& address, const u16string_t& username,
              const u16string_t& password) { return target->Add(infraId, address, username, password); },
          request, reply, connection);
    case 1:
      // In/out strings arrive as pointers while the infrastructure id, which is only sent, arrives
      // as a const reference; the lambda evens this out for the target.
      return InvokeMethod<NsxGetSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& infraId, u16string_t* address, u16string_t* username) {
            return target->Get(infraId, *address, *username);
          },
          request, reply, connection);
    case 2:
      return InvokeMethod<OneWideString>(
          descriptor, 0, +[](Interface* target, const u16string_t& infraId) { return target->Remove(infraId); },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace IQuorNsxService_PSDeclarations

// IQuorClientSettings. Both settings pointers may be null; the target decides.

namespace IQuorClientSettings_PSDeclarations {

// Passes the pointer on as it is, without a null test, so a call without settings is a valid
// request and not an error on this side.
result_t IQuorClientSettings_Proxy::SetSettings(const QuorClientSettings* settings) {
  return Call<SettingsSignature>(0, settings);
}
// The pointer form of an in/out record: existing settings travel to the target and are updated
// from the reply. With null there is no object to update.
result_t IQuorClientSettings_Proxy::GetSettings(QuorClientSettings* settings) {
  return Call<GetSettingsSignature>(1, settings);
}

result_t IQuorClientSettings_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                            IConnection* connection) noexcept {
  switch (descriptor.methodId & uvo::remoting::kMethodIndexMask) {
    case 0:
      return InvokeMethod<SettingsSignature>(
          descriptor, 0, +[](Interface* target, const QuorClientSettings* settings) { return target->SetSettings(settings); },
          request, reply, connection);
    case 1:
      // No dereference here, in contrast to the list and string arguments elsewhere, because null
      // has to reach the target unchanged.
      return InvokeMethod<GetSettingsSignature>(
          descriptor, 0, +[](Interface* target, QuorClientSettings* settings) { return target->GetSettings(settings); },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace IQuorClientSettings_PSDeclarations

// tenants::IQuorReportService. Whether reports are allowed is the result code alone.

namespace tenants::IQuorReportService_PSDeclarations {

// The empty signature leaves the index as the only thing the caller supplies. Since the answer is
// the result code, callers must look at the exact code and not just drop it as they might after a
// notification.
result_t IQuorReportService_Proxy::IsReportsAllowed() {
  return Call<NoArguments>(0);
}
// The packet is only sent, so changes made by the target do not come back. What arrives is set by
// the record's field lists: the packet's uuid, the agents with their uuids, and spans that bring
// no member values.
result_t IQuorReportService_Proxy::SendPacket(const QuorReportAgentProtectionPacket& packet) {
  return Call<SendPacketSignature>(1, packet);
}

result_t IQuorReportService_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                           IConnection* connection) noexcept {
  switch (descriptor.methodId & uvo::remoting::kMethodIndexMask) {
    case 0:
      // The lambda has just the target as its parameter, which is what the empty Tuple1 signature
      // calls for.
      return InvokeMethod<NoArguments>(
          descriptor, 0, +[](Interface* target) { return target->IsReportsAllowed(); }, request, reply, connection);
    case 1:
      return InvokeMethod<SendPacketSignature>(
          descriptor, 0,
          +[](Interface* target, const QuorReportAgentProtectionPacket& packet) { return target->SendPacket(packet); },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace tenants::IQuorReportService_PSDeclarations

// connection::IQuorConnectionInfoProvider and its callback. The caller's handler reaches the
// serving side as a proxy, the worker's task handle comes back as one.

namespace connection::IQuorConnectionInfoProvider_PSDeclarations {

// The info is an output only, so unlike the in/out records of the inventory interface its previous
// contents are not sent.
result_t IQuorConnectionInfoProvider_Proxy::GetConnectionInfo(const QuorConnectionInfoRequest& request,
                                                              QuorConnectionInfo& info) {
  return Call<ConnectionInfoSignature>(0, request, info);
}
// Differs from GetConnectionInfo in how results arrive: there is no info argument, and the
// handler's methods carry them instead. The handler must therefore stay able to take calls after
// this method has returned, and the controller refers to the task on the serving side.
result_t IQuorConnectionInfoProvider_Proxy::GetConnectionInfoAsync(const QuorConnectionInfoRequest& request,
                                                                   IQuorConnectionInfoRequestHandler* handler,
                                                                   uvo::ITaskHandle** controller) {
  return Call<ConnectionInfoAsyncSignature>(1, request, handler, controller);
}

result_t IQuorConnectionInfoProvider_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request,
                                                    OutPacket& reply, IConnection* connection) noexcept {
  switch (descriptor.methodId & uvo::remoting::kMethodIndexMask) {
    case 0:
      // The lambda names its first parameter infoRequest because request is already the name of
      // the incoming packet in this function.
      return InvokeMethod<ConnectionInfoSignature>(
          descriptor, 0,
          +[](Interface* target, const QuorConnectionInfoRequest& infoRequest, QuorConnectionInfo& info) {
            return target->GetConnectionInfo(infoRequest, info);
          },
          request, reply, connection);
    case 1:
      // The handler that the target gets here is a proxy, so the target's calls on it go back over
      // the connection. The roles are then reversed: the stub for the handler runs in the process
      // that made this call.
      return InvokeMethod<ConnectionInfoAsyncSignature>(
          descriptor, 0,
          +[](Interface* target, const QuorConnectionInfoRequest& infoRequest,
              IQuorConnectionInfoRequestHandler* handler, uvo::ITaskHandle** controller) {
            return target->GetConnectionInfoAsync(infoRequest, handler, controller);
          },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace connection::IQuorConnectionInfoProvider_PSDeclarations

namespace connection::IQuorConnectionInfoRequestHandler_PSDeclarations {

// Carries the step, the information gathered and a separate 32-bit result for that step, so one
// step can report a failure without a failure code for the whole request.
result_t IQuorConnectionInfoRequestHandler_Proxy::OnStepCompleted(QuorConnectionInfoRequestType step,
                                                                  const QuorConnectionInfo& info,
                                                                  std::int32_t stepResult) {
  return Call<StepCompletedSignature>(0, step, info, stepResult);
}
// Has no result argument of its own; the record with its resultType is all that the receiver gets
// to judge the outcome.
result_t IQuorConnectionInfoRequestHandler_Proxy::OnCompleted(const QuorConnectionInfo& info) {
  return Call<CompletedSignature>(1, info);
}

result_t IQuorConnectionInfoRequestHandler_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request,
                                                          OutPacket& reply, IConnection* connection) noexcept {
  switch (descriptor.methodId & uvo::remoting::kMethodIndexMask) {
    case 0:
      // The step arrives as a const reference to the enum and the result as one to a 32-bit
      // number. Both are copied into by-value parameters, so nothing in the handler depends on the
      // argument storage for them.
      return InvokeMethod<StepCompletedSignature>(
          descriptor, 0,
          +[](Interface* target, const QuorConnectionInfoRequestType& step, const QuorConnectionInfo& info,
              const std::int32_t& stepResult) { return target->OnStepCompleted(step, info, stepResult); },
          request, reply, connection);
    case 1:
      return InvokeMethod<CompletedSignature>(
          descriptor, 0, +[](Interface* target, const QuorConnectionInfo& info) { return target->OnCompleted(info); },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace connection::IQuorConnectionInfoRequestHandler_PSDeclarations

// The certificate interfaces.

namespace security::IQuorCertificateReceiver_PSDeclarations {

// The chain is a list of records and an output only, hence the address, while host and port are
// only sent. The port is unsigned, so values up to 65535 pass without a change of sign.
result_t IQuorCertificateReceiver_Proxy::GetCertificateChain(const u16string_t& hostAddress, std::uint16_t hostPort,
                                                             QuorCertificateChain& chain) {
  return Call<CertificateChainSignature>(0, hostAddress, hostPort, &chain);
}

result_t IQuorCertificateReceiver_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request,
                                                 OutPacket& reply, IConnection* connection) noexcept {
  // With a single method a test for index 0 replaces the switch; other indexes fall through to
  // MethodNotFound. A second method would need a test of its own before that line.
  if ((descriptor.methodId & uvo::remoting::kMethodIndexMask) == 0)
    return InvokeMethod<CertificateChainSignature>(
        descriptor, 0,
        +[](Interface* target, const u16string_t& hostAddress, const std::uint16_t& hostPort,
            QuorCertificateChain* chain) { return target->GetCertificateChain(hostAddress, hostPort, *chain); },
        request, reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace security::IQuorCertificateReceiver_PSDeclarations

namespace security::IQuorCertificateDecoder_PSDeclarations {

// Sends the certificate as raw bytes and receives a list of id and value pairs. The bytes are not
// wrapped in QuorCertificateData, so an element of a chain has to be passed as its certificateInfo
// member.
result_t IQuorCertificateDecoder_Proxy::Decode(const uvo::types::byte_vector_t& certificate,
                                               QuorCertificateFields& fields) {
  return Call<DecodeSignature>(0, certificate, &fields);
}

result_t IQuorCertificateDecoder_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request,
                                                OutPacket& reply, IConnection* connection) noexcept {
  if ((descriptor.methodId & uvo::remoting::kMethodIndexMask) == 0)
    return InvokeMethod<DecodeSignature>(
        descriptor, 0,
        +[](Interface* target, const uvo::types::byte_vector_t& certificate, QuorCertificateFields* fields) {
          return target->Decode(certificate, *fields);
        },
        request, reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace security::IQuorCertificateDecoder_PSDeclarations

namespace security::IQuorCertificateValidator_PSDeclarations {

// Takes the chain in the form GetCertificateChain returns it, so the two calls can follow each
// other without a conversion. The chain is only sent here, and the results come back in a list of
// their own with one byte per element.
result_t IQuorCertificateValidator_Proxy::Validate(const u16string_t& hostName, const QuorCertificateChain& chain,
                                                   ValidationResults& results) {
  return Call<ValidateSignature>(0, hostName, chain, &results);
}

result_t IQuorCertificateValidator_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request,
                                                  OutPacket& reply, IConnection* connection) noexcept {
  if ((descriptor.methodId & uvo::remoting::kMethodIndexMask) == 0)
    return InvokeMethod<ValidateSignature>(
        descriptor, 0,
        +[](Interface* target, const u16string_t& hostName, const QuorCertificateChain& chain,
            ValidationResults* results) { return target->Validate(hostName, chain, *results); },
        request, reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace security::IQuorCertificateValidator_PSDeclarations

}  // namespace quor_service
