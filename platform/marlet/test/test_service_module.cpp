// marlet_test_service.so: a module the tests' configurations name. Class 0x7E570001 answers two
// interfaces; its objects count in this module's own live-object count.

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/metainfo.h>

#include "test_service.h"

namespace {

// Both bases derive separately from uvo::IObject, so a plain conversion to it would be ambiguous;
// the map's entry for id 0 settles on ITestService.
class TestService : public marlet::test::ITestService, public marlet::test::ITestServiceOther {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, marlet::test::ITestService>,
                        uvo::InterfaceEntry<marlet::test::ITestService::Iid, marlet::test::ITestService>,
                        uvo::InterfaceEntry<marlet::test::ITestServiceOther::Iid, marlet::test::ITestServiceOther>>;

  // Stores the bare pointer without adding a reference, so the locator must outlive every use of
  // what Locator() returns.
  explicit TestService(uvo::IServiceLocator* locator) noexcept : locator_(locator) {}
  uvo::IServiceLocator* Locator() noexcept override { return locator_; }

 protected:
  // Protected, so outside code can neither delete an object directly nor create one on the stack.
  ~TestService() = default;

 private:
  uvo::IServiceLocator* locator_;
};

class TestDescriptors : public uvo::IStructMetaInfoRegistry {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IStructMetaInfoRegistry>,
                        uvo::InterfaceEntry<uvo::IStructMetaInfoRegistry::Iid, uvo::IStructMetaInfoRegistry>>;

  // Takes a locator it ignores, matching TestService's constructor, as both go through
  // SimpleObjectFactory.
  explicit TestDescriptors(uvo::IServiceLocator* /*locator*/) noexcept {}
  // Succeeds without touching the vector: an empty one stays empty, but earlier contents remain.
  uvo::result_t GetMetaInfoIds(uvo::types::vector_t<std::uint32_t>* /*ids*/) noexcept override { return uvo::sOk; }
  // Leaves the out pointer unwritten, so callers must check the result first.
  uvo::result_t GetMetaInfo(std::uint32_t, const uvo::SerObjDescriptor**) noexcept override { return uvo::eNotFound; }
  // Refuses every descriptor, which keeps lookups failing whatever was offered.
  uvo::result_t RegisterMetaInfo(const uvo::SerObjDescriptor*) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t UnregisterMetaInfo(std::uint32_t) noexcept override { return uvo::eNotImplemented; }

 protected:
  ~TestDescriptors() = default;
};

// A further class needs its own entry here, under a distinct id.
constexpr uvo::ModuleClassEntry kClasses[] = {
    uvo::ModuleClass<TestService, uvo::SimpleObjectFactory>(marlet::test::kTestServiceClassId),
    uvo::ModuleClass<TestDescriptors, uvo::SimpleObjectFactory>(marlet::test::kTestDescriptorsClassId),
};

}  // namespace

UVO_DEFINE_MODULE_EXPORTS(kClasses)
