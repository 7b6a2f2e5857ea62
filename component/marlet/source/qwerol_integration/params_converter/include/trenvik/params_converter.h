#pragma once
// The parameters converter (module trenvik): framework structures to and from
// the management server's parameter containers, plain and in policy form.
//
//   uvo::iface_ptr_t<params_converter::IParamsConverter> converter;   // from the locator
//   QNPAR::Params* params = nullptr;
//   uvo::result_t rc = converter->ObjectToParams(uvo::detail::DescribedObjectPtr(&settings, descriptor), params);
//   ...
//   QNPAR::Params* unconsumed = nullptr;
//   rc = converter->ParamsToObject(params, 0, uvo::detail::DescribedObjectPtr(&settings, descriptor), unconsumed);
//   // unconsumed, when set, holds the values the structure has no field for
//
// Holders are references to one container pointer (null = none): a holder
// that receives a container takes its own reference and releases what it held.
// In the policy form every value is an entry {"QNPRSS_Val", "QNPRSS_Mnd",
// "QNPRSS_ValLck"} and the structure itself is the entry "[root]"; fields are
// named by paths (record names joined by "."), the whole structure "[root]".

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <mostrel/qnpar.h>

#include <cstdint>

namespace params_converter {

// The converter's class id.
inline constexpr uvo::clsid_t kParamsConverterClsid = 0xB724D85C;

using PathList = uvo::types::vector_t<uvo::types::u16string_t>;

struct IParamsConverter : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x54D4F51E;

  // Writes the structure; into the holder's container when it has one (values
  // of other names stay), else into a new one placed in the holder on success.
  virtual uvo::result_t ObjectToParams(const uvo::detail::DescribedObjectPtr& object, QNPAR::Params*& params) = 0;
  // Reads the structure (which must exist). mode 1 skips absent values and
  // nodes, any other mode fails on them. On success `unconsumed` receives the
  // values that no field took, or stays empty; a holder that already holds a
  // container gives 0x80000046.
  virtual uvo::result_t ParamsToObject(QNPAR::Params*& params, std::int32_t mode,
                                       const uvo::detail::DescribedObjectPtr& object, QNPAR::Params*& unconsumed) = 0;
  // Writes the structure as the entry "[root]"; fields whose paths are listed
  // get true flags. The holder is replaced only on success.
  virtual uvo::result_t ObjectToPolicyParams(const uvo::detail::DescribedObjectPtr& object, const PathList& mandatory,
                                             const PathList& locked, QNPAR::Params*& params) = 0;
  // Reads the entry "[root]" into the structure and appends the path of every
  // field whose flag is true. A missing "QNPRSS_Mnd" fails in every mode.
  virtual uvo::result_t PolicyParamsToObject(QNPAR::Params*& params, std::int32_t mode,
                                             const uvo::detail::DescribedObjectPtr& object, PathList& mandatory,
                                             PathList& locked, QNPAR::Params*& unconsumed) = 0;

 protected:
  ~IParamsConverter() = default;
};

}  // namespace params_converter
