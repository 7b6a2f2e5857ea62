#pragma once
// The board service: named collections of keyed, time-stamped records on the server.

#include "quor_service_impl.h"

namespace quor_service::services {

class QuorBoardServiceImpl : public QuorServiceImpl<IQuorBoardService> {
 public:
  using QuorServiceImpl::QuorServiceImpl;

  uvo::result_t CreateBoard(const uvo::types::u16string_t& boardName, std::uint32_t timeOut) noexcept override;
  uvo::result_t WriteBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                               const uvo::types::vector_t<QuorBoardRecord>& items) noexcept override;
  uvo::result_t ReadBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                              uvo::types::vector_t<QuorBoardRecord>& items) noexcept override;
  uvo::result_t DeleteBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                                uvo::types::vector_t<uvo::types::u16string_t>& keys) noexcept override;

  // Appends "?" and the query's parameters, each value percent-encoded; nothing without parameters.
  // A parameter of type 0 is left out but keeps its "&"; a type above 3 throws eInvalidType.
  static void AppendQuery(uvo::types::u16string_t& path, const QuorQuery& query);

 private:
  // "/api/1.0/boards/" + name + "/items" + query.
  static uvo::types::u16string_t ItemsPath(const uvo::types::u16string_t& boardName, const QuorQuery& query);
};

}  // namespace quor_service::services
