#pragma once
// Described structures for the storage and converter tests and a fixture
// whose locator answers an allocator, a capturing tracer and a metainfo
// registry that knows them.

#include "params_converter.h"
#include "params_storage.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/system/metainfo_registry.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include "support/test_services.h"

#include <gtest/gtest.h>
#include <mostrel/qnpar.h>

#include <cstdint>
#include <string>

namespace params_converter::test {

struct Item {
  static constexpr std::uint32_t SerializationId = 0x7E5C0001;
  uvo::types::string_t name;
  std::uint32_t weight = 0;
};

struct Net {
  static constexpr std::uint32_t SerializationId = 0x7E5C0002;
  std::uint16_t port = 0;
  uvo::types::string_t host;
};

struct Settings {
  static constexpr std::uint32_t SerializationId = 0x7E5C0003;
  std::uint32_t retries = 0;
  bool enabled = false;
  Net net;
  uvo::types::vector_t<std::uint32_t> numbers;
  uvo::types::vector_t<Item> items;
};

// A structure behind a described object pointer: the reader learns its type from "unique_id".
struct Holder {
  static constexpr std::uint32_t SerializationId = 0x7E5C0004;
  uvo::detail::DescribedObjectPtr inner;
};

// Elements named by their key field.
struct Keyed {
  static constexpr std::uint32_t SerializationId = 0x7E5C0005;
  uvo::types::string_t key;
  std::uint32_t value = 0;
};

struct KeyedList {
  static constexpr std::uint32_t SerializationId = 0x7E5C0006;
  uvo::types::vector_t<Keyed> entries;
};

Settings MakeSettings();

// A library value of the container, or null.
qn_ptr<QNPAR::Value> Find(QNPAR::Params* params, const char16_t* name);
std::int32_t IntAt(QNPAR::Params* params, const char16_t* name);
bool BoolAt(QNPAR::Params* params, const char16_t* name);
QNPAR::Params* ParamsAt(QNPAR::Params* params, const char16_t* name);
std::vector<std::u16string> NamesOf(QNPAR::Params* params);
qn_ptr<QNPAR::Params> NewParams();
void PutInt(QNPAR::Params* params, const char16_t* name, std::int32_t value);
void PutBool(QNPAR::Params* params, const char16_t* name, bool value);
std::vector<std::u16string> Texts(const PathList& paths);

class ConverterFixture : public ::testing::Test {
 protected:
  ConverterFixture();
  ~ConverterFixture() override;

  uvo::iface_ptr_t<IParamsConverter> MakeConverter();
  bool Traced(std::uint32_t level, const std::string& text) const;

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  uvo::iface_ptr_t<uvo::IMetaInfoProvider> registry_;
};

}  // namespace params_converter::test

namespace uvo {
UVO_SER_DECLARE_DESCRIBED(params_converter::test::Item);
UVO_SER_DECLARE_DESCRIBED(params_converter::test::Net);
UVO_SER_DECLARE_DESCRIBED(params_converter::test::Settings);
UVO_SER_DECLARE_DESCRIBED(params_converter::test::Holder);
UVO_SER_DECLARE_DESCRIBED(params_converter::test::Keyed);
UVO_SER_DECLARE_DESCRIBED(params_converter::test::KeyedList);
}  // namespace uvo
