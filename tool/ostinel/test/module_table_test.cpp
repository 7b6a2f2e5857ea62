#include "module_table.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/root_service_locator.h>
#include <component/uvo/system/security/data_protection.h>
#include <component/uvo/tracer/channels.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace ostinel {
namespace {

// "UVO Binary Serializer", a class of the serialization module only.
constexpr uvo::clsid_t kBinarySerializerClassId = 0x7BBEDF0D;

uvo::IObject* Garbage() {
  return reinterpret_cast<uvo::IObject*>(std::uintptr_t{0x10});
}

TEST(ModuleTable, EveryModuleOfTheChainAnswersItsClasses) {
  const struct {
    const char* module;
    uvo::clsid_t classId;
  } cases[] = {
      {"data protection", uvo::kDataProtectionClassId},
      {"serialization", kBinarySerializerClassId},
      {"system", uvo::trace::kConsoleChannelClassId},
      {"remoting", uvo::remoting::kSystemPSFactoryClassId},
      {"root locator factory", uvo::kRootServiceLocatorClassId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    uvo::iface_ptr_t<uvo::IObject> object;
    ASSERT_EQ(GetModuleObjectFactory(nullptr, c.classId, object.put()), uvo::sOk);
    ASSERT_TRUE(object);
    EXPECT_TRUE(uvo::query_interface_cast<uvo::IObjectFactory>(object.get()));

    uvo::iface_ptr_t<uvo::IObjectFactory> factory;
    EXPECT_EQ(CreateToolObject(nullptr, c.classId, factory.put()), uvo::sOk);
    EXPECT_TRUE(factory);
  }
}

TEST(ModuleTable, AnIdNoModuleKnowsIsNotImplementedAndLeavesNoObject) {
  // 0xBAD1BAD1 ends a test build's exported module entry; the chain has no such rule.
  for (const uvo::clsid_t classId : {0x12345678u, 0xBAD1BAD1u, 0u}) {
    SCOPED_TRACE(classId);
    uvo::IObject* object = Garbage();
    EXPECT_EQ(GetModuleObjectFactory(nullptr, classId, &object), uvo::eNotImplemented);
    EXPECT_EQ(object, nullptr);

    uvo::IObjectFactory* factory = reinterpret_cast<uvo::IObjectFactory*>(Garbage());
    EXPECT_EQ(CreateToolObject(nullptr, classId, &factory), uvo::eNotImplemented);
    EXPECT_EQ(factory, nullptr);
  }
  EXPECT_EQ(GetModuleObjectFactory(nullptr, uvo::kDataProtectionClassId, nullptr), uvo::eInvalidArgument);
}

TEST(ModuleTable, TheRootLocatorFactoryOfTheChainStartsAWorkingLocator) {
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  ASSERT_EQ(CreateToolObject(nullptr, uvo::kRootServiceLocatorClassId, factory.put()), uvo::sOk);
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  ASSERT_EQ(factory->CreateInstance(nullptr, uvo::IServiceLocator::Iid, locator.put_void()), uvo::sOk);
  factory.reset();

  uvo::iface_ptr_t<uvo::ITracer> tracer;
  EXPECT_EQ(locator->GetInterface(uvo::ITracer::Iid, 0, tracer.put_void()), uvo::sOk);
  tracer.reset();
  auto shutdown = uvo::query_interface_cast<uvo::IShutdown>(locator.get());
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(shutdown->Shutdown(), uvo::sOk);
}

}  // namespace
}  // namespace ostinel
