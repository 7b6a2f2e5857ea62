#pragma once
// The inventory service: the server's virtual infrastructures, their inventories and the hosts of
// their virtual machines.

#include "quor_service_impl.h"

namespace quor_service::services {

class QuorInventoryServiceImpl : public QuorServiceImpl<IQuorInventoryService> {
 public:
  using QuorServiceImpl::QuorServiceImpl;

  uvo::result_t GetInfrastructuresList(uvo::types::vector_t<InfrastructureItem>& infrastructures) noexcept override;
  uvo::result_t FindInfrastructureByUUID(const uvo::types::u16string_t& uuid, InfrastructureItem& item) noexcept override;
  uvo::result_t AddInfrastructureItem(InfrastructureItem& item) noexcept override;
  uvo::result_t RemoveInfrastructureItem(const uvo::types::u16string_t& id) noexcept override;
  uvo::result_t GetInventory(const uvo::types::u16string_t& id, InventoryList& addedObjects,
                             InventoryList& modifiedObjects, InventoryList& removedObjects,
                             std::int32_t& version) noexcept override;
  uvo::result_t GetInventoryUpdates(const uvo::types::u16string_t& id, std::int32_t& version,
                                    InventoryList& addedObjects, InventoryList& modifiedObjects,
                                    InventoryList& removedObjects) noexcept override;
  uvo::result_t GetVirtualMachineHostInfo(const uvo::types::u16string_t& infrastructureId,
                                          const uvo::types::u16string_t& virtualMachineUuid,
                                          HostInfo& hostInfo) noexcept override;

  // The body that registers `item`: its type, address, user name and password, XML-escaped.
  static uvo::types::u16string_t InfrastructureBody(const InfrastructureItem& item);

 private:
  // Reads the one "infrastructure" element of `tree` into `item`; `noRecord` when there is none.
  uvo::result_t ReadSingleInfrastructure(const char* method, const parsers::ResponseTree& tree,
                                         InfrastructureItem& item, uvo::result_t noRecord);
  // Sends the GET of `path` and reads its inventory update into the version and the three lists.
  uvo::result_t ReadInventory(const uvo::types::u16string_t& path, std::int32_t& version,
                              InventoryList& addedObjects, InventoryList& modifiedObjects,
                              InventoryList& removedObjects);
};

}  // namespace quor_service::services
