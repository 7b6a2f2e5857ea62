/*
 * Supplies what the converter tests share: described structures, short accessors over library
 * containers, and a fixture that wires up services. Field tables feed object descriptors, slots in
 * namespace uvo bind those descriptors to their C++ types, and the fixture adds the same
 * descriptors to a metainfo registry. The locator answers the allocator and tracer before the
 * registry is created through it, and answers the registry once the descriptors are in.
 * MakeConverter then goes through the module's own factory entry point, so a test meets the
 * converter the way a host does.
 */
#include "converter_fixture.h"

#include <component/uvo/rtl/module_entry.h>

#include <cstddef>

// Field offsets of structures with non-trivial members are what the descriptors record.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

extern "C" uvo::result_t uvoGetObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out);

namespace params_converter::test {
namespace {

using namespace uvo::ser;  // NOLINT: field-table vocabulary

constexpr uvo::SerFieldDescriptor kItemFields[] = {UVO_SER_FIELD(Item, name, kTypeString),
                                                   UVO_SER_FIELD(Item, weight, kTypeUInt32), EndField()};
constexpr uvo::SerFieldDescriptor kNetFields[] = {UVO_SER_FIELD(Net, port, kTypeUInt16),
                                                  UVO_SER_FIELD(Net, host, kTypeString), EndField()};
// Table order matters to the tests: the plain form lists its values as retries, enabled, net,
// numbers, items, the order of these rows.
constexpr uvo::SerFieldDescriptor kSettingsFields[] = {
    UVO_SER_FIELD(Settings, retries, kTypeUInt32),
    UVO_SER_FIELD(Settings, enabled, kTypeBool),
    NestedField<Net>("net", offsetof(Settings, net)),
    UVO_SER_FIELD_EX(Settings, numbers, kTypeUInt32, kFlagVector, (&kValueVectorHelper<std::uint32_t>)),
    StructVectorField<Item>("items", offsetof(Settings, items)),
    EndField()};
// Net is just the type named in the table; on reading, the object's type comes from the
// "unique_id" stored beside its fields.
constexpr uvo::SerFieldDescriptor kHolderFields[] = {PolymorphicField<Net>("inner", offsetof(Holder, inner)),
                                                     EndField()};
// The key flag makes this field the element's name in a list, so an element with key "1" lands at
// array index 1 wherever it stood in the vector.
constexpr uvo::SerFieldDescriptor kKeyedFields[] = {UVO_SER_FIELD_EX(Keyed, key, kTypeString, kFlagKey, nullptr),
                                                    UVO_SER_FIELD(Keyed, value, kTypeUInt32), EndField()};
constexpr uvo::SerFieldDescriptor kKeyedListFields[] = {
    StructVectorField<Keyed>("entries", offsetof(KeyedList, entries)), EndField()};

}  // namespace

// The slots and the fixture's registry refer to these same objects, which is why a test can
// compare a descriptor found by id with DescriptorOf<Net>() by address.
constexpr uvo::SerObjDescriptor kKeyed = MakeDescriptor<Keyed>("Keyed", kKeyedFields);
constexpr uvo::SerObjDescriptor kKeyedList = MakeDescriptor<KeyedList>("KeyedList", kKeyedListFields);
constexpr uvo::SerObjDescriptor kItem = MakeDescriptor<Item>("Item", kItemFields);
constexpr uvo::SerObjDescriptor kNet = MakeDescriptor<Net>("Net", kNetFields);
constexpr uvo::SerObjDescriptor kSettings = MakeDescriptor<Settings>("Settings", kSettingsFields);
constexpr uvo::SerObjDescriptor kHolder = MakeDescriptor<Holder>("Holder", kHolderFields);

}  // namespace params_converter::test

namespace uvo {
// A new test structure needs a line here, its UVO_SER_DECLARE_DESCRIBED partner in the header, and
// a place in the fixture's registration loop.
UVO_SER_DEFINE_SLOT(params_converter::test::Item, params_converter::test::kItem);
UVO_SER_DEFINE_SLOT(params_converter::test::Net, params_converter::test::kNet);
UVO_SER_DEFINE_SLOT(params_converter::test::Settings, params_converter::test::kSettings);
UVO_SER_DEFINE_SLOT(params_converter::test::Holder, params_converter::test::kHolder);
UVO_SER_DEFINE_SLOT(params_converter::test::Keyed, params_converter::test::kKeyed);
UVO_SER_DEFINE_SLOT(params_converter::test::KeyedList, params_converter::test::kKeyedList);
}  // namespace uvo

namespace params_converter::test {

// The values differ from the members' defaults, so a field that a read skips shows up as 0, false
// or empty.
Settings MakeSettings() {
  Settings settings;
  settings.retries = 3;
  settings.enabled = true;
  settings.net.port = 8080;
  settings.net.host = "example";
  settings.numbers.push_back(7);
  settings.numbers.push_back(9);
  Item first;
  first.name = "first";
  first.weight = 1;
  Item second;
  second.name = "second";
  second.weight = 2;
  settings.items.push_back(first);
  settings.items.push_back(second);
  return settings;
}

// Resetting on a false answer makes the result null whatever the failed lookup left in the
// pointer. Use this one for a value that may be absent.
qn_ptr<QNPAR::Value> Find(QNPAR::Params* params, const char16_t* name) {
  qn_ptr<QNPAR::Value> value;
  if (!params->GetValueNoThrow(name, value.put())) value.reset();
  return value;
}

// The result is dereferenced unchecked, so the name must exist and hold an integer.
std::int32_t IntAt(QNPAR::Params* params, const char16_t* name) {
  qn_ptr<QNPAR::IntValue> value;
  QNPAR::GetValue(params, name, value.put());
  return value->GetValue();
}

bool BoolAt(QNPAR::Params* params, const char16_t* name) {
  qn_ptr<QNPAR::BoolValue> value;
  QNPAR::GetValue(params, name, value.put());
  return value->GetValue();
}

// The returned pointer is borrowed: a caller must not release it, nor use it once the entry is
// replaced or its container is gone.
QNPAR::Params* ParamsAt(QNPAR::Params* params, const char16_t* name) {
  qn_ptr<QNPAR::ParamsValue> value;
  QNPAR::GetValue(params, name, value.put());
  return value->GetValue();  // the parent keeps it alive
}

// The strings are copied before the library's array is freed. Container order is kept, so tests
// can compare order as well as content.
std::vector<std::u16string> NamesOf(QNPAR::Params* params) {
  QNSTD::WstrArray names;
  params->GetNames(names);
  std::vector<std::u16string> list(names.items, names.items + names.count);
  QNSTD_FreeArrayWSTR(names);
  return list;
}

qn_ptr<QNPAR::Params> NewParams() {
  qn_ptr<QNPAR::Params> params;
  QNPAR_CreateParams(params.put());
  return params;
}

// Replacing rather than adding lets a test both overwrite a present name and introduce a new one.
void PutInt(QNPAR::Params* params, const char16_t* name, std::int32_t value) {
  qn_ptr<QNPAR::IntValue> number;
  QNPAR::CreateValue(value, number.put());
  params->ReplaceValue(name, number.get());
}

void PutBool(QNPAR::Params* params, const char16_t* name, bool value) {
  qn_ptr<QNPAR::BoolValue> flag;
  QNPAR::CreateValue(value, flag.put());
  params->ReplaceValue(name, flag.get());
}

std::vector<std::u16string> Texts(const PathList& paths) {
  std::vector<std::u16string> texts;
  for (const auto& path : paths) texts.emplace_back(path.data(), path.size());
  return texts;
}

// The allocator and tracer are entered first because creating the registry is handed this locator.
ConverterFixture::ConverterFixture() {
  locator_.Set(uvo::IAllocator::Iid, &allocator_);
  locator_.Set(uvo::ITracer::Iid, &tracer_);
  EXPECT_EQ((uvo::CreateObjectInstance<uvo::services::MetaInfoRegistryImpl, uvo::SimpleObjectFactory>(
                &locator_, uvo::IMetaInfoProvider::Iid, registry_.put_void(), &locator_)),
            uvo::sOk);
  for (const uvo::SerObjDescriptor* descriptor : {&kItem, &kNet, &kSettings, &kHolder, &kKeyed, &kKeyedList})
    EXPECT_EQ(registry_->AddMetaInfo(descriptor), uvo::sOk);
  locator_.Set(uvo::IMetaInfoProvider::Iid, registry_.get());
}

// The entry is withdrawn before the fixture drops its reference, so the locator does not go on
// answering a released registry. Members of a derived fixture, such as its converter, are already
// destroyed here.
ConverterFixture::~ConverterFixture() {
  locator_.Remove(uvo::IMetaInfoProvider::Iid);
  registry_.reset();
}

// A failed step is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the caller then gets null and must check for it.
uvo::iface_ptr_t<IParamsConverter> ConverterFixture::MakeConverter() {
  uvo::IObject* factoryObject = nullptr;
  EXPECT_EQ(uvoGetObjectFactory(&locator_, kParamsConverterClsid, &factoryObject), uvo::sOk);
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  // attach takes over the reference the entry point handed out, without adding another.
  factory.attach(static_cast<uvo::IObjectFactory*>(factoryObject));
  uvo::iface_ptr_t<IParamsConverter> converter;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(&locator_, IParamsConverter::Iid, converter.put_void()), uvo::sOk);
  }
  return converter;
}

// Level and text must match within one line; the text may be a part of it.
bool ConverterFixture::Traced(std::uint32_t level, const std::string& text) const {
  for (const auto& line : tracer_.Lines())
    if (line.level == level && line.text.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace params_converter::test
