#pragma once
// The console's server views: a proxy (counted, answering the query by name for
// "QNSRVVIEW::SrvViewProxy") that runs a query over a server-side list, and the result accessor
// it answers. Proxy slots: 0 AddRef, 1 Release, 2 QueryInterface, 3 the deleting destructor,
// 4 GetSrvView. Accessor slots: 0 AddRef, 1 Release, 2 the deleting destructor, 3 the record
// count, 4 a page of records.

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNSRVVIEW {

// The name of a page's array of records: each element is a PARAMS_T value holding one record.
inline constexpr char16_t kIteratorArray[] = u"QNCSP_ITERATOR_ARRAY";

class ResultAccessor : public QNSTD::QNBase {
 public:
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  virtual std::int32_t GetRecordsCount() = 0;
  // A new container (one reference for the caller) holding the records [start, end) under
  // kIteratorArray; the server may bring fewer.
  virtual void GetRecordsRange(std::int32_t start, std::int32_t end, QNPAR::Params** out) = 0;

 protected:
  ~ResultAccessor() = default;
};

class SrvViewProxy : public QNSTD::QNBaseQI {
 public:
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // Runs a query of `view` with the filter text and the field names wanted; `*out` gets the
  // result with one reference, or null when the console has none.
  virtual void GetSrvView(const char16_t* view, const char16_t* filter, const QNSTD::WstrArray& fields,
                          std::int32_t start, std::int32_t lifetime, ResultAccessor** out) = 0;

 protected:
  ~SrvViewProxy() = default;
};

}  // namespace QNSRVVIEW
