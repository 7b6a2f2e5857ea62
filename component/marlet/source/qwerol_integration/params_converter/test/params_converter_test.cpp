/*
 * Exercises the converter through its module entry point and interface: a structure is written
 * into a library container, inspected there and read into a fresh structure. The plain form holds
 * one value per field. The policy form wraps the root and the fields in entries made of
 * QNPRSS_Val, QNPRSS_Mnd and QNPRSS_ValLck, with the flags exchanged as lists of paths. Reads
 * return what they did not use in a further container, which stays null when nothing is left over.
 * Containers made by the converter belong to the caller, hence the releasing holder below.
 */
#include "converter_fixture.h"

#include <component/uvo/rtl/module_lock.h>

#include <gtest/gtest.h>

// Declared by hand with C linkage, so the linker does not compare parameter types; these lines
// must match the module's definitions.
extern "C" uvo::result_t uvoGetObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out);
extern "C" uvo::result_t uvoCanUnloadModule();

namespace params_converter::test {
namespace {

using uvo::iface_ptr_t;
using uvo::detail::DescribedObjectPtr;

// Releases a caller's holder at the end of a test.
struct ParamsHolder {
  // Null matters at the start: a write creates a container for a null holder, and a read refuses a
  // holder for unconsumed values that is already filled.
  QNPAR::Params* params = nullptr;
  ParamsHolder() = default;
  // A copy would release the same reference twice.
  ParamsHolder(const ParamsHolder&) = delete;
  ParamsHolder& operator=(const ParamsHolder&) = delete;
  ~ParamsHolder() {
    if (params != nullptr) params->Release();
  }
};

// The result points at the caller's structure without owning it, so the structure must outlive it,
// and later changes to the structure are seen through it.
DescribedObjectPtr Described(Settings& settings) {
  return DescribedObjectPtr(&settings, uvo::DescriptorOf<Settings>());
}

class ParamsConverterTest : public ConverterFixture {
 protected:
  // The base fixture is complete by now, so its locator can serve the factory. The converter is
  // also destroyed before the base takes the registry out of the locator.
  ParamsConverterTest() : converter_(MakeConverter()) {}
  iface_ptr_t<IParamsConverter> converter_;
};

TEST(ParamsConverterModule, ServesOnlyTheConverterClass) {
  for (const uvo::clsid_t classId : {0u, 0xB724D85Du, 0xBAD1BAD1u}) {
    // A non-null start value proves that a refused request clears the output.
    uvo::IObject* out = reinterpret_cast<uvo::IObject*>(1);
    EXPECT_EQ(uvoGetObjectFactory(nullptr, classId, &out), uvo::eNotImplemented) << std::hex << classId;
    EXPECT_EQ(out, nullptr);
  }
  // This test uses no fixture, so no converter is alive here and the module may be unloaded.
  EXPECT_EQ(uvoCanUnloadModule(), 0);
}

TEST_F(ParamsConverterTest, ConverterAnswersItsInterfaceAndCountsWhileAlive) {
  ASSERT_TRUE(converter_);
  EXPECT_NE(uvoCanUnloadModule(), 0);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(converter_->QueryInterface(0x12345678, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
  // The converter and its serializer.
  const auto alive = uvo::detail::ModuleLockCount();
  converter_.reset();
  EXPECT_EQ(alive - uvo::detail::ModuleLockCount(), 2);
}

TEST_F(ParamsConverterTest, ConverterNeedsTheLocatorsTracer) {
  locator_.Remove(uvo::ITracer::Iid);
  uvo::IObject* factoryObject = nullptr;
  // The factory is still handed out without a tracer; the failure comes from CreateInstance, which
  // must also leave the output null.
  ASSERT_EQ(uvoGetObjectFactory(&locator_, kParamsConverterClsid, &factoryObject), uvo::sOk);
  iface_ptr_t<uvo::IObjectFactory> factory;
  factory.attach(static_cast<uvo::IObjectFactory*>(factoryObject));
  iface_ptr_t<IParamsConverter> converter;
  EXPECT_TRUE(UVO_FAILED(factory->CreateInstance(&locator_, IParamsConverter::Iid, converter.put_void())));
  EXPECT_FALSE(converter);
  // Puts the service back for the fixture's teardown and for the converter it made earlier.
  locator_.Set(uvo::ITracer::Iid, &tracer_);
}

TEST_F(ParamsConverterTest, PlainFormHasOneValuePerFieldAndReadsBack) {
  Settings settings = MakeSettings();
  ParamsHolder params;
  ASSERT_EQ(converter_->ObjectToParams(Described(settings), params.params), uvo::sOk);
  ASSERT_NE(params.params, nullptr);
  // Names come in the order of the field table, with nothing added at the root, such as a type id.
  EXPECT_EQ(NamesOf(params.params),
            (std::vector<std::u16string>{u"retries", u"enabled", u"net", u"numbers", u"items"}));
  EXPECT_EQ(IntAt(params.params, u"retries"), 3);
  EXPECT_TRUE(BoolAt(params.params, u"enabled"));
  EXPECT_EQ(IntAt(ParamsAt(params.params, u"net"), u"port"), 8080);
  const qn_ptr<QNPAR::Value> numbers = Find(params.params, u"numbers");
  ASSERT_EQ(numbers->GetType(), QNPAR::Value::ARRAY_T);
  EXPECT_EQ(static_cast<QNPAR::ArrayValue&>(*numbers).GetSize(), 2u);
  const qn_ptr<QNPAR::Value> items = Find(params.params, u"items");
  ASSERT_EQ(items->GetType(), QNPAR::Value::ARRAY_T);
  // The element is borrowed from the array, so it is not wrapped in a smart pointer and `items`
  // has to stay alive while it is used.
  QNPAR::Value* second = static_cast<QNPAR::ArrayValue&>(*items).GetAtNoAddRef(1);
  ASSERT_EQ(second->GetType(), QNPAR::Value::PARAMS_T);
  EXPECT_EQ(IntAt(static_cast<QNPAR::ParamsValue*>(second)->GetValue(), u"weight"), 2);

  Settings read;
  ParamsHolder unconsumed;
  ASSERT_EQ(converter_->ParamsToObject(params.params, 0, Described(read), unconsumed.params), uvo::sOk);
  // Null, not an empty container, is the sign that the read used up the whole source.
  EXPECT_EQ(unconsumed.params, nullptr);
  EXPECT_EQ(read.retries, 3u);
  EXPECT_TRUE(read.enabled);
  EXPECT_EQ(read.net.port, 8080);
  EXPECT_EQ(std::string(read.net.host.c_str()), "example");
  ASSERT_EQ(read.numbers.size(), 2u);
  EXPECT_EQ(read.numbers[1], 9u);
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(std::string(read.items[1].name.c_str()), "second");
}

TEST_F(ParamsConverterTest, WritingIntoAHeldContainerKeepsItsOtherValues) {
  Settings settings = MakeSettings();
  const qn_ptr<QNPAR::Params> existing = NewParams();
  PutInt(existing.get(), u"other", 1);
  PutInt(existing.get(), u"retries", 99);
  // A raw pointer is passed because the parameter is both input and output. `existing` keeps the
  // ownership, so a releasing holder here would drop one reference too many.
  QNPAR::Params* held = existing.get();
  ASSERT_EQ(converter_->ObjectToParams(Described(settings), held), uvo::sOk);
  EXPECT_EQ(held, existing.get());
  EXPECT_EQ(IntAt(held, u"other"), 1);
  // The old 99 gives way to the structure's 3, while "other", which matches no field, keeps its 1.
  EXPECT_EQ(IntAt(held, u"retries"), 3);
}

TEST_F(ParamsConverterTest, UnconsumedValuesComeBackWhereTheyWere) {
  Settings settings = MakeSettings();
  ParamsHolder params;
  ASSERT_EQ(converter_->ObjectToParams(Described(settings), params.params), uvo::sOk);
  // One stray value goes at the root and one inside "net", to show that leftovers keep their
  // nesting.
  PutInt(params.params, u"x", 5);
  PutInt(ParamsAt(params.params, u"net"), u"proxy", 6);

  Settings read;
  ParamsHolder unconsumed;
  ASSERT_EQ(converter_->ParamsToObject(params.params, 0, Described(read), unconsumed.params), uvo::sOk);
  ASSERT_NE(unconsumed.params, nullptr);
  // "net" is present merely as the way to "proxy"; its port and host were consumed and do not come
  // back.
  EXPECT_EQ(NamesOf(unconsumed.params), (std::vector<std::u16string>{u"net", u"x"}));
  EXPECT_EQ(IntAt(unconsumed.params, u"x"), 5);
  QNPAR::Params* net = ParamsAt(unconsumed.params, u"net");
  EXPECT_EQ(NamesOf(net), (std::vector<std::u16string>{u"proxy"}));
  // A clone, not the source's value.
  EXPECT_NE(Find(unconsumed.params, u"x").get(), Find(params.params, u"x").get());
}

TEST_F(ParamsConverterTest, MissingFieldFailsInModeZeroAndKeepsItsValueInModeOne) {
  const qn_ptr<QNPAR::Params> params = NewParams();
  PutInt(params.get(), u"retries", 4);
  QNPAR::Params* held = params.get();
  Settings read;
  // The default is false, so a true that survives the read shows the absent field was left alone
  // and not reset.
  read.enabled = true;
  ParamsHolder unconsumed;
  // Mode 0 treats the first absent field as a failure, and nothing is handed back as unconsumed.
  EXPECT_TRUE(UVO_FAILED(converter_->ParamsToObject(held, 0, Described(read), unconsumed.params)));
  EXPECT_EQ(unconsumed.params, nullptr);
  EXPECT_EQ(converter_->ParamsToObject(held, kSkipAbsent, Described(read), unconsumed.params), uvo::sOk);
  EXPECT_EQ(unconsumed.params, nullptr);
  EXPECT_EQ(read.retries, 4u);
  EXPECT_TRUE(read.enabled);
}

TEST_F(ParamsConverterTest, ReadWithoutContainerOrStructureIsRefused) {
  Settings settings = MakeSettings();
  ParamsHolder params;
  ASSERT_EQ(converter_->ObjectToParams(Described(settings), params.params), uvo::sOk);
  // The descriptor is valid and just the address is null, so the refusal is about the missing
  // object, not an unknown type.
  const DescribedObjectPtr nothing(nullptr, uvo::DescriptorOf<Settings>());
  QNPAR::Params* none = nullptr;
  PathList mandatory;
  PathList locked;
  ParamsHolder unconsumed;
  EXPECT_EQ(converter_->ParamsToObject(params.params, 0, nothing, unconsumed.params), uvo::eInvalidArgument);
  EXPECT_EQ(converter_->ParamsToObject(none, 0, Described(settings), unconsumed.params), uvo::eInvalidArgument);
  EXPECT_EQ(converter_->PolicyParamsToObject(none, 0, Described(settings), mandatory, locked, unconsumed.params),
            uvo::eInvalidArgument);
  EXPECT_EQ(unconsumed.params, nullptr);
}

TEST_F(ParamsConverterTest, PrefilledUnconsumedHolderIsRefused) {
  Settings settings = MakeSettings();
  ParamsHolder params;
  ASSERT_EQ(converter_->ObjectToParams(Described(settings), params.params), uvo::sOk);
  const qn_ptr<QNPAR::Params> prefilled = NewParams();
  // Accepting this holder would overwrite a pointer the caller still owns; the converter answers
  // with an error and leaves it as it was.
  QNPAR::Params* unconsumed = prefilled.get();
  Settings read;
  EXPECT_EQ(converter_->ParamsToObject(params.params, 0, Described(read), unconsumed), uvo::eInvalidArgument);
  EXPECT_EQ(unconsumed, prefilled.get());
}

TEST_F(ParamsConverterTest, DescribedObjectPointerKeepsItsIdAndReadsBackAsItsType) {
  Holder holder;
  Net net;
  net.port = 21;
  holder.inner = DescribedObjectPtr::Create(uvo::DescriptorOf<Net>(), &allocator_, &net);
  ParamsHolder params;
  ASSERT_EQ(converter_->ObjectToParams(DescribedObjectPtr(&holder, uvo::DescriptorOf<Holder>()), params.params),
            uvo::sOk);
  // The root needs no id because the caller names its type when reading. The inner object carries
  // one, since its type could not be told otherwise.
  EXPECT_FALSE(Find(params.params, u"unique_id"));
  QNPAR::Params* inner = ParamsAt(params.params, u"inner");
  EXPECT_EQ(NamesOf(inner), (std::vector<std::u16string>{u"unique_id", u"port", u"host"}));
  // Library integers are signed and 32 bits wide, so the id is cast back to unsigned before the
  // comparison.
  EXPECT_EQ(static_cast<std::uint32_t>(IntAt(inner, u"unique_id")), Net::SerializationId);

  Holder read;
  ParamsHolder unconsumed;
  ASSERT_EQ(converter_->ParamsToObject(params.params, 0, DescribedObjectPtr(&read, uvo::DescriptorOf<Holder>()),
                                       unconsumed.params),
            uvo::sOk);
  EXPECT_EQ(unconsumed.params, nullptr);
  // This must be an ASSERT: the cast on the next line is valid only if the object really is a Net.
  ASSERT_EQ(read.inner.descriptor(), uvo::DescriptorOf<Net>());
  EXPECT_EQ(static_cast<Net*>(read.inner.get())->port, 21);
}

TEST_F(ParamsConverterTest, KeyedElementsFitAnArrayOnlyUnderTheirIndexes) {
  KeyedList list;
  // The list order is "1", "0" with values 11 and 10. Array index 0 then holds 10, so elements are
  // placed by key and not by their position in the vector.
  for (const char* key : {"1", "0"}) {
    Keyed element;
    element.key = key;
    element.value = key[0] == '1' ? 11 : 10;
    list.entries.push_back(element);
  }
  const DescribedObjectPtr described(&list, uvo::DescriptorOf<KeyedList>());
  ParamsHolder params;
  ASSERT_EQ(converter_->ObjectToParams(described, params.params), uvo::sOk);
  const qn_ptr<QNPAR::Value> entries = Find(params.params, u"entries");
  QNPAR::Value* first = static_cast<QNPAR::ArrayValue&>(*entries).GetAtNoAddRef(0);
  EXPECT_EQ(IntAt(static_cast<QNPAR::ParamsValue*>(first)->GetValue(), u"value"), 10);
  KeyedList read;
  ParamsHolder unconsumed;
  ASSERT_EQ(converter_->ParamsToObject(params.params, 0, DescribedObjectPtr(&read, uvo::DescriptorOf<KeyedList>()),
                                       unconsumed.params),
            uvo::sOk);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(std::string(read.entries[1].key.c_str()), "1");
  EXPECT_EQ(read.entries[1].value, 11u);

  // With two elements the indexes are 0 and 1. Key "2" beside "0" leaves index 1 empty, and "name"
  // is no index, so both writes fail and the holder stays null. `described` sees the changed key
  // because it points at `list`.
  for (const char* key : {"2", "name"}) {
    list.entries[0].key = key;
    ParamsHolder refused;
    EXPECT_TRUE(UVO_FAILED(converter_->ObjectToParams(described, refused.params))) << key;
    EXPECT_EQ(refused.params, nullptr);
  }
}

// The entry of `name` in a policy container.
QNPAR::Params* Entry(QNPAR::Params* params, const char16_t* name) {
  return ParamsAt(params, name);
}

// Steps from an entry to the structure it wraps, so a nested path alternates the two helpers:
// Entry(Inner(Entry(root, u"net")), u"port"). It suits structure values; a scalar is read from
// QNPRSS_Val directly.
QNPAR::Params* Inner(QNPAR::Params* entry) {
  return ParamsAt(entry, u"QNPRSS_Val");
}

PathList Paths(std::initializer_list<const char16_t*> texts) {
  PathList paths;
  for (const char16_t* text : texts) paths.push_back(uvo::types::u16string_t(text));
  return paths;
}

TEST_F(ParamsConverterTest, PolicyFormWrapsEveryValueWithItsFlags) {
  Settings settings = MakeSettings();
  ParamsHolder params;
  const PathList none;
  ASSERT_EQ(converter_->ObjectToPolicyParams(Described(settings), none, none, params.params), uvo::sOk);
  ASSERT_NE(params.params, nullptr);
  // The outermost container is itself an entry, so the structure's fields start one level down,
  // under its QNPRSS_Val.
  EXPECT_EQ(NamesOf(params.params), (std::vector<std::u16string>{u"QNPRSS_Val", u"QNPRSS_Mnd", u"QNPRSS_ValLck"}));
  EXPECT_FALSE(BoolAt(params.params, u"QNPRSS_Mnd"));
  QNPAR::Params* root = Inner(params.params);
  QNPAR::Params* retries = Entry(root, u"retries");
  EXPECT_EQ(IntAt(retries, u"QNPRSS_Val"), 3);
  EXPECT_FALSE(BoolAt(retries, u"QNPRSS_Mnd"));
  EXPECT_FALSE(BoolAt(retries, u"QNPRSS_ValLck"));
  QNPAR::Params* port = Entry(Inner(Entry(root, u"net")), u"port");
  EXPECT_FALSE(BoolAt(port, u"QNPRSS_ValLck"));
  // Array elements are plain.
  const qn_ptr<QNPAR::Value> items = Find(Entry(root, u"items"), u"QNPRSS_Val");
  ASSERT_EQ(items->GetType(), QNPAR::Value::ARRAY_T);
  QNPAR::Value* first = static_cast<QNPAR::ArrayValue&>(*items).GetAtNoAddRef(0);
  // The weight is read straight from the element: inside an array there is no QNPRSS_Val level and
  // there are no flags.
  EXPECT_EQ(IntAt(static_cast<QNPAR::ParamsValue*>(first)->GetValue(), u"weight"), 1);
}

TEST_F(ParamsConverterTest, PolicyFlagsFollowThePathLists) {
  Settings settings = MakeSettings();
  ParamsHolder params;
  // "[root]" addresses the outermost entry and a dot steps into a nested structure. A flag applies
  // to the named entry alone: "net" is mandatory but not locked, while "net.port" below it is
  // locked.
  const PathList mandatory = Paths({u"[root]", u"net"});
  const PathList locked = Paths({u"retries", u"net.port"});
  ASSERT_EQ(converter_->ObjectToPolicyParams(Described(settings), mandatory, locked, params.params), uvo::sOk);
  EXPECT_TRUE(BoolAt(params.params, u"QNPRSS_Mnd"));
  QNPAR::Params* root = Inner(params.params);
  QNPAR::Params* retries = Entry(root, u"retries");
  EXPECT_EQ(IntAt(retries, u"QNPRSS_Val"), 3);
  EXPECT_FALSE(BoolAt(retries, u"QNPRSS_Mnd"));
  EXPECT_TRUE(BoolAt(retries, u"QNPRSS_ValLck"));
  QNPAR::Params* net = Entry(root, u"net");
  EXPECT_TRUE(BoolAt(net, u"QNPRSS_Mnd"));
  EXPECT_FALSE(BoolAt(net, u"QNPRSS_ValLck"));
  EXPECT_TRUE(BoolAt(Entry(Inner(net), u"port"), u"QNPRSS_ValLck"));

  Settings read;
  PathList readMandatory;
  PathList readLocked;
  ParamsHolder unconsumed;
  // Reading twice into the same variables shows two rules. Paths are appended to the caller's
  // lists, so two paths become four, while vectors in the structure are replaced, so items still
  // has 2 elements. The second pass is accepted because the first left `unconsumed` null.
  for (int pass = 0; pass < 2; ++pass)
    ASSERT_EQ(converter_->PolicyParamsToObject(params.params, 0, Described(read), readMandatory, readLocked,
                                               unconsumed.params),
              uvo::sOk);
  EXPECT_EQ(unconsumed.params, nullptr);
  EXPECT_EQ(read.net.port, 8080);
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(Texts(readMandatory), (std::vector<std::u16string>{u"[root]", u"net", u"[root]", u"net"}));
  EXPECT_EQ(Texts(readLocked), (std::vector<std::u16string>{u"retries", u"net.port", u"retries", u"net.port"}));
}

TEST_F(ParamsConverterTest, PolicyEntryNeedsItsMandatoryFlagButNotItsLockedFlag) {
  Settings settings = MakeSettings();
  ParamsHolder params;
  const PathList none;
  ASSERT_EQ(converter_->ObjectToPolicyParams(Described(settings), none, none, params.params), uvo::sOk);
  QNPAR::Params* retries = Entry(Inner(params.params), u"retries");
  ASSERT_TRUE(retries->DeleteValue(u"QNPRSS_ValLck"));
  // A bare integer, not an entry. It matches no field, so it comes back as unconsumed under the
  // root's QNPRSS_Val and the read still succeeds.
  PutInt(Inner(params.params), u"extra", 1);
  Settings read;
  PathList mandatory;
  PathList locked;
  ParamsHolder unconsumed;
  ASSERT_EQ(converter_->PolicyParamsToObject(params.params, 0, Described(read), mandatory, locked, unconsumed.params),
            uvo::sOk);
  EXPECT_EQ(read.retries, 3u);
  ASSERT_NE(unconsumed.params, nullptr);
  EXPECT_EQ(NamesOf(Inner(unconsumed.params)), (std::vector<std::u16string>{u"extra"}));

  ASSERT_TRUE(retries->DeleteValue(u"QNPRSS_Mnd"));
  ParamsHolder none2;
  // kSkipAbsent forgives an absent field, not a field whose entry lacks its mandatory flag.
  for (const std::int32_t mode : {0, kSkipAbsent})
    EXPECT_TRUE(UVO_FAILED(
        converter_->PolicyParamsToObject(params.params, mode, Described(read), mandatory, locked, none2.params)));
  EXPECT_EQ(none2.params, nullptr);

  // The flag is present again but as an integer, and a 1 is not taken for true: the type must be
  // boolean.
  PutInt(retries, u"QNPRSS_Mnd", 1);
  EXPECT_TRUE(
      UVO_FAILED(converter_->PolicyParamsToObject(params.params, 0, Described(read), mandatory, locked, none2.params)));
}

TEST_F(ParamsConverterTest, FailedPolicyWriteLeavesTheHolderAlone) {
  Settings settings = MakeSettings();
  const qn_ptr<QNPAR::Params> existing = NewParams();
  QNPAR::Params* held = existing.get();
  const PathList none;
  // No structure address: the serializer refuses before writing anything.
  EXPECT_TRUE(UVO_FAILED(
      converter_->ObjectToPolicyParams(DescribedObjectPtr(nullptr, uvo::DescriptorOf<Settings>()), none, none, held)));
  EXPECT_EQ(held, existing.get());
  // The container was empty before the call, so even a lone flag written ahead of the failure
  // would show here.
  EXPECT_TRUE(NamesOf(held).empty());
}

}  // namespace
}  // namespace params_converter::test
