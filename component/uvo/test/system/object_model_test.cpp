/*
 * Checks how reference-counted objects are created, queried, shared and torn down, then the
 * holders and helpers that such code relies on. Widget acts out a WidgetScript: the script tells
 * it how to fail while it is built, and the widget reports its end back into the same script. The
 * ObjectModel fixture supplies a locator with a counting allocator and a capturing tracer, and
 * compares the counts after each test, so a leaked object or service reference shows up even where
 * the test body does not look for it. The tests after the fixture's work on local objects and need
 * no shared state.
 */
#include <component/uvo/rtl/auto_object.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/object_root.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <gtest/gtest.h>
#include <shared_utils/runnable_proxy.h>

#include "support/test_services.h"

#include <atomic>
#include <barrier>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using uvo::iid_t;
using uvo::result_t;

struct IWidget : uvo::IObject {
  static constexpr iid_t Iid = 0x11110001;
  virtual int Value() = 0;

 protected:
  // Not reachable from outside, so an interface pointer cannot be deleted; the object ends through
  // Release, which knows its full type and where its memory came from.
  ~IWidget() = default;
};

struct IGadget : uvo::IObject {
  static constexpr iid_t Iid = 0x22220002;
  virtual int Twice() = 0;

 protected:
  ~IGadget() = default;
};

// How a Widget behaves while it is built, and what it reports when it goes.
struct WidgetScript {
  // Each kind takes a different way out of creation: a standard exception becomes
  // eUnknownException and its text is traced, a result code exception keeps its own code, and a
  // thrown integer becomes eUnknownException with no trace line.
  enum class Throw { Nothing, Standard, ResultCode, Integer } constructorThrows = Throw::Nothing;
  // A failure here comes after the constructor has completed, so in contrast to a throw the
  // destructor does run.
  result_t finalConstruct = uvo::sOk;
  // Atomic because the threaded test shares one widget: a miscounted Release could destroy it on a
  // worker, or twice at once, and the count must still be right to show it.
  std::atomic<int> destroyed{0};
  std::atomic<int> finalReleases{0};
  // The module's live-object count while the destructor ran.
  std::int32_t liveWhenDestroyed = -1;
};

// The order of the bases fixes the layout: IWidget comes first and serves as the primary interface
// under id 0, and IGadget follows one pointer later. Changing the order changes the addresses the
// tests compare.
class Widget : public IWidget, public IGadget {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IWidget>, uvo::InterfaceEntry<IWidget::Iid, IWidget>,
                                          uvo::InterfaceEntry<IGadget::Iid, IGadget>>;

  explicit Widget(WidgetScript& script) : script_(script) { Misbehave(); }
  Widget(uvo::IServiceLocator* locator, WidgetScript& script) : script_(script) {
    // Throws if the locator has no allocator. It runs before Misbehave, so a scripted throw
    // happens while a service reference is already held, and unwinding has to give that reference
    // back.
    uvo::GetInterface(allocator_, locator);
    Misbehave();
  }

  result_t FinalConstruct() { return script_.finalConstruct; }
  // Also expected after a failed FinalConstruct, so cleanup here must not assume that
  // FinalConstruct succeeded.
  void FinalRelease() { ++script_.finalReleases; }

  int Value() override { return 21; }
  int Twice() override { return 2 * Value(); }

 protected:
  // C++ does not run the destructor of an object whose constructor threw, so destroyed counts only
  // widgets that were completely built. The live count is read here to show that the object is
  // still counted while it is being destroyed.
  ~Widget() {
    ++script_.destroyed;
    script_.liveWhenDestroyed = uvo::detail::ModuleLockCount();
  }

 private:
  void Misbehave() {
    switch (script_.constructorThrows) {
      case WidgetScript::Throw::Nothing:
        return;
      case WidgetScript::Throw::Standard:
        throw std::runtime_error("widget is broken");
      case WidgetScript::Throw::ResultCode:
        UVO_THROW_RESULT(uvo::eNotReady);
      case WidgetScript::Throw::Integer:
        // Not derived from std::exception, so there is no message to trace.
        throw 7;
    }
  }

  // A reference, because the tests read the results after the widget has gone. The script must
  // outlive each widget built with it.
  WidgetScript& script_;
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
};

using SimpleWidget = uvo::Object<Widget, uvo::SimpleObjectFactory>;
using LocatorWidget = uvo::Object<Widget, uvo::LocatorObjectFactory>;

constexpr const char* kConstructionPrefix = "Exception during object construction: ";

class ObjectModel : public ::testing::Test {
 protected:
  ObjectModel() {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }

  // Runs when the locals of the test body are gone but the fixture's members are still alive. The
  // locator still lists both services at this point, so a count of 1 means that listing them takes
  // no counted reference.
  void TearDown() override {
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_) << "objects left alive";
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
    EXPECT_EQ(tracer_.RefCount(), 1);
  }

  // Works on a copy of the captured lines and checks on the way that each has error level, so
  // callers need to look only at the number of lines and the text.
  std::vector<uvo::test::CapturingTracer::Line> ErrorLines() const {
    std::vector<uvo::test::CapturingTracer::Line> lines = tracer_.Lines();
    for (const auto& line : lines) EXPECT_EQ(line.level, uvo::trace::LevelError);
    return lines;
  }

  // Declared first, so it is read before the other members exist. Tests compare against this value
  // and not against zero, so objects alive before the test do not disturb them.
  const std::int32_t liveAtStart_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  // Declared after the allocator and the tracer and therefore destroyed before them, so it never
  // refers to a service that has gone.
  uvo::test::TestLocator locator_;
  WidgetScript script_;
};

TEST_F(ObjectModel, QueryInterfaceZeroGivesThePrimaryInterfaceAndRaisesTheCount) {
  SimpleWidget* widget = nullptr;
  ASSERT_EQ(SimpleWidget::Create(nullptr, &widget, script_), uvo::sOk);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_ + 1);

  void* primary = nullptr;
  ASSERT_EQ(widget->QueryInterface(0, &primary), uvo::sOk);
  EXPECT_EQ(primary, static_cast<IWidget*>(widget));
  void* byId = nullptr;
  ASSERT_EQ(widget->QueryInterface(IWidget::Iid, &byId), uvo::sOk);
  EXPECT_EQ(byId, primary);

  // Creation reference plus two answers.
  EXPECT_EQ(widget->AddRef(), 4);
  // AddRef brought the count to 4, so four releases are due. Only the last may return 0, and after
  // it the pointer must not be used.
  for (int expected : {3, 2, 1}) EXPECT_EQ(widget->Release(), expected);
  EXPECT_EQ(widget->Release(), 0);
  EXPECT_EQ(script_.destroyed, 1);
}

TEST_F(ObjectModel, SecondInterfaceIsAViewOfTheSameObject) {
  SimpleWidget* widget = nullptr;
  ASSERT_EQ(SimpleWidget::Create(nullptr, &widget, script_), uvo::sOk);
  void* raw = nullptr;
  ASSERT_EQ(static_cast<IWidget*>(widget)->QueryInterface(IGadget::Iid, &raw), uvo::sOk);
  // A cast from void* does not adjust the address, so the query itself must already have stored
  // the IGadget view and not the start of the object.
  auto* gadget = static_cast<IGadget*>(raw);
  EXPECT_EQ(gadget, static_cast<IGadget*>(widget));
  // Compared as void* because the two views have different addresses although they belong to one
  // object.
  EXPECT_NE(static_cast<void*>(gadget), static_cast<void*>(static_cast<IWidget*>(widget)));
  EXPECT_EQ(gadget->Twice(), 42);

  // The count is shared: the creation reference released through the first
  // view leaves the object alive for the second.
  EXPECT_EQ(static_cast<IWidget*>(widget)->Release(), 1);
  EXPECT_EQ(script_.destroyed, 0);
  EXPECT_EQ(gadget->Release(), 0);
  EXPECT_EQ(script_.destroyed, 1);
}

TEST_F(ObjectModel, UnknownInterfaceIdIsRefusedWithNull) {
  SimpleWidget* widget = nullptr;
  ASSERT_EQ(SimpleWidget::Create(nullptr, &widget, script_), uvo::sOk);
  for (iid_t iid : {iid_t{1}, uvo::IObjectFactory::Iid, iid_t{0xFFFFFFFF}}) {
    // Non-null at the start of each round, so the null expected below proves that the refusal
    // writes to out.
    void* out = &script_;
    EXPECT_EQ(widget->QueryInterface(iid, &out), uvo::eNoInterface) << std::hex << iid;
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(widget->Release(), 0);
}

TEST_F(ObjectModel, ReleaseAfterAddRefCountsDownAndDestroysOnceAtZero) {
  SimpleWidget* widget = nullptr;
  ASSERT_EQ(SimpleWidget::Create(nullptr, &widget, script_), uvo::sOk);
  EXPECT_EQ(widget->AddRef(), 2);
  EXPECT_EQ(widget->Release(), 1);
  EXPECT_EQ(script_.destroyed, 0);
  EXPECT_EQ(widget->Release(), 0);
  EXPECT_EQ(script_.destroyed, 1);
  EXPECT_EQ(script_.finalReleases, 1);
}

TEST_F(ObjectModel, LastReleaseOnAnyThreadDestroysExactlyOnce) {
  SimpleWidget* widget = nullptr;
  ASSERT_EQ(SimpleWidget::Create(nullptr, &widget, script_), uvo::sOk);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::barrier start(kThreads);
  // The main thread takes one reference per worker before any of them starts. Each worker
  // therefore owns a reference during its whole loop, and its AddRef and Release pairs cannot
  // bring the count to zero.
  for (int i = 0; i < kThreads; ++i) widget->AddRef();
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // Holds every worker until all eight have arrived, so that the loops overlap and do not run
      // one after another.
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        widget->AddRef();
        widget->Release();
      }
      widget->Release();
    });
  }
  for (auto& thread : threads) thread.join();
  // The workers made 8 x 2000 balanced pairs and then gave up their 8 references. Only the
  // creation reference is left, so the next Release must return 0.
  EXPECT_EQ(script_.destroyed, 0);
  EXPECT_EQ(widget->Release(), 0);
  EXPECT_EQ(script_.destroyed, 1);
}

TEST_F(ObjectModel, LocatorStrategyTakesItsMemoryFromTheLocatorsAllocatorAndGivesItBack) {
  LocatorWidget* widget = nullptr;
  ASSERT_EQ(LocatorWidget::Create(&locator_, &widget, script_), uvo::sOk);
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
  // One reference for the object's memory, one kept by the widget itself.
  EXPECT_EQ(allocator_.RefCount(), 3);
  EXPECT_EQ(widget->Release(), 0);
  EXPECT_EQ(script_.destroyed, 1);
}

struct ThrowingCase {
  const char* name;
  WidgetScript::Throw what;
  result_t expected;
  const char* tracedSuffix;  // null: nothing traced
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ThrowingCase& c, std::ostream* os) { *os << c.name; }

class ThrowingConstructor : public ObjectModel, public ::testing::WithParamInterface<ThrowingCase> {};

TEST_P(ThrowingConstructor, LeavesTheCounterUnchangedAndTracesOneErrorLine) {
  script_.constructorThrows = GetParam().what;
  for (bool locatorStrategy : {false, true}) {
    SCOPED_TRACE(locatorStrategy ? "locator strategy" : "simple strategy");
    // Captured lines pile up across rounds; without this the second strategy would also see the
    // line of the first.
    tracer_.Clear();
    result_t result;
    if (locatorStrategy) {
      LocatorWidget* widget = nullptr;
      result = LocatorWidget::Create(&locator_, &widget, script_);
      EXPECT_EQ(widget, nullptr);
    } else {
      SimpleWidget* widget = nullptr;
      // The simple strategy needs no locator to get memory. It is given one here so that the error
      // can reach the tracer.
      result = SimpleWidget::Create(&locator_, &widget, script_);
      EXPECT_EQ(widget, nullptr);
    }
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    // The constructor never finished, so no destructor may run, yet the memory and the module
    // count must be back where they were.
    EXPECT_EQ(script_.destroyed, 0);

    const auto lines = ErrorLines();
    if (GetParam().tracedSuffix == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests for the
    // prefix without scanning the whole text.
    EXPECT_EQ(lines[0].text.rfind(kConstructionPrefix, 0), 0u) << lines[0].text;
    EXPECT_NE(lines[0].text.find(GetParam().tracedSuffix), std::string::npos) << lines[0].text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ObjectModel, ThrowingConstructor,
    ::testing::Values(ThrowingCase{"Standard", WidgetScript::Throw::Standard, uvo::eUnknownException, "widget is broken"},
                      ThrowingCase{"ResultCode", WidgetScript::Throw::ResultCode, uvo::eNotReady, "ResultCodeException"},
                      ThrowingCase{"Integer", WidgetScript::Throw::Integer, uvo::eUnknownException, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectModel, ThrowingConstructorWithoutLocatorIsConvertedWithoutTrace) {
  script_.constructorThrows = WidgetScript::Throw::Standard;
  SimpleWidget* widget = nullptr;
  EXPECT_EQ(SimpleWidget::Create(nullptr, &widget, script_), uvo::eUnknownException);
  EXPECT_EQ(widget, nullptr);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
}

TEST_F(ObjectModel, LocatorWithoutAllocatorMakesLocatorStrategyCreationFailWithItsCode) {
  uvo::test::TestLocator bare;
  // With a tracer present, an empty list later means that nothing was reported, not that there was
  // nowhere to report it.
  bare.Set(uvo::ITracer::Iid, &tracer_);
  LocatorWidget* widget = nullptr;
  EXPECT_EQ(LocatorWidget::Create(&bare, &widget, script_), uvo::eNoInterface);
  EXPECT_EQ(widget, nullptr);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
  // The lookup failed before anything was built: nothing to trace.
  EXPECT_TRUE(tracer_.Lines().empty());
  EXPECT_EQ(bare.RefCount(), 1);
}

TEST_F(ObjectModel, LocatorStrategyWithoutLocatorIsAnInvalidArgument) {
  LocatorWidget* widget = nullptr;
  // Unlike the simple strategy, which accepts a null locator, this one has no other source of
  // memory.
  EXPECT_EQ(LocatorWidget::Create(nullptr, &widget, script_), uvo::eInvalidArgument);
  EXPECT_EQ(widget, nullptr);
}

TEST_F(ObjectModel, ExhaustedAllocatorGivesOutOfMemoryAndATraceLine) {
  // Only the next allocation fails, which is the block for the object itself. The lookup of the
  // services has succeeded by then, so this failure is traced, in contrast to a missing allocator.
  allocator_.FailNext(1);
  LocatorWidget* widget = nullptr;
  EXPECT_EQ(LocatorWidget::Create(&locator_, &widget, script_), uvo::eOutOfMemory);
  EXPECT_EQ(widget, nullptr);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
  const auto lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.rfind(kConstructionPrefix, 0), 0u);
}

TEST_F(ObjectModel, ConstructorTakingServicesFailsWhenTheLocatorLacksThem) {
  // The memory comes from one locator; the constructor asks another that has no allocator.
  struct PickyWidget : Widget {
    // The first parameter takes the locator that the strategy passes by itself and ignores it; the
    // second comes from the extra arguments of Create and is the one Widget asks for its
    // allocator.
    PickyWidget(uvo::IServiceLocator*, uvo::IServiceLocator* services, WidgetScript& script) : Widget(services, script) {}
  };
  uvo::test::TestLocator noAllocator;
  noAllocator.Set(uvo::ITracer::Iid, &tracer_);
  uvo::Object<PickyWidget, uvo::LocatorObjectFactory>* widget = nullptr;
  EXPECT_EQ((uvo::Object<PickyWidget, uvo::LocatorObjectFactory>::Create(&locator_, &widget, &noAllocator, script_)),
            uvo::eNoInterface);
  EXPECT_EQ(widget, nullptr);
  const auto lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("GetInterfaceException"), std::string::npos) << lines[0].text;
  // The trace names the interface that was asked for, here the allocator wanted by Widget's
  // constructor.
  EXPECT_NE(lines[0].text.find("iid:9cca5603"), std::string::npos) << lines[0].text;
}

TEST_F(ObjectModel, FinalConstructFailureReturnsItsCodeAndLeavesNothingAlive) {
  script_.finalConstruct = uvo::eInvalidState;
  void* out = &script_;
  EXPECT_EQ((uvo::CreateObjectInstance<Widget, uvo::LocatorObjectFactory>(&locator_, IWidget::Iid, &out, script_)),
            uvo::eInvalidState);
  EXPECT_EQ(out, &script_) << "out is written only by QueryInterface";
  // The object was complete when FinalConstruct refused, so it is taken down through the normal
  // path: one FinalRelease and one destructor call.
  EXPECT_EQ(script_.destroyed, 1);
  EXPECT_EQ(script_.finalReleases, 1);
}

TEST_F(ObjectModel, CreateObjectInstanceHandsOutTheOnlyReference) {
  uvo::iface_ptr_t<IGadget> gadget;
  ASSERT_EQ((uvo::CreateObjectInstance<Widget, uvo::LocatorObjectFactory>(&locator_, gadget, script_)), uvo::sOk);
  EXPECT_EQ(gadget->Twice(), 42);
  // A result of 2 means the count was 1 before: the creation reference has been released and only
  // the one from QueryInterface was handed out.
  EXPECT_EQ(gadget->AddRef(), 2);
  EXPECT_EQ(gadget->Release(), 1);
  gadget.reset();
  EXPECT_EQ(script_.destroyed, 1);
}

TEST_F(ObjectModel, CreateObjectInstanceWithAnUnansweredIdReleasesTheObject) {
  void* out = nullptr;
  EXPECT_EQ((uvo::CreateObjectInstance<Widget, uvo::SimpleObjectFactory>(&locator_, 0x5555, &out, script_)),
            uvo::eNoInterface);
  // Here construction succeeded and the query did run, so out is written with null. The object
  // then dies with the creation reference, as nobody else holds one.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(script_.destroyed, 1);
}

TEST_F(ObjectModel, SecondInterfaceLiesOnePointerOnInEitherStrategyAndFreesTheSameObject) {
  // Works for both strategies because it relies only on what they share. The widget arrives with
  // its creation reference, and the two queries raise the count to 3. Each of the three releases
  // goes through a different pointer, and only the last may destroy the object.
  const auto check = [&](auto* widget) {
    void* primary = nullptr;
    void* second = nullptr;
    ASSERT_EQ(widget->QueryInterface(0, &primary), uvo::sOk);
    ASSERT_EQ(widget->QueryInterface(IGadget::Iid, &second), uvo::sOk);
    // IWidget holds nothing but its virtual table pointer, so the second base starts exactly one
    // pointer further on.
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(primary), static_cast<std::ptrdiff_t>(sizeof(void*)));
    static_cast<IWidget*>(primary)->Release();
    widget->Release();
    EXPECT_EQ(script_.destroyed, 0);
    EXPECT_EQ(static_cast<IGadget*>(second)->Release(), 0);
    EXPECT_EQ(script_.destroyed, 1);
    // The script is shared by both calls, so the counter has to start from zero again for the
    // second strategy.
    script_.destroyed = 0;
  };
  SimpleWidget* simple = nullptr;
  ASSERT_EQ(SimpleWidget::Create(nullptr, &simple, script_), uvo::sOk);
  check(simple);
  LocatorWidget* located = nullptr;
  ASSERT_EQ(LocatorWidget::Create(&locator_, &located, script_), uvo::sOk);
  check(located);
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
}

TEST_F(ObjectModel, CreatingAndReleasingManyObjectsLeavesTheLiveObjectCount) {
  constexpr int kObjects = 16;
  // Holders start out empty and each receives the only reference to its widget, so clearing the
  // vector destroys all 16. Even indexes use the heap and odd ones the locator's allocator.
  std::vector<uvo::iface_ptr_t<IWidget>> widgets(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    const result_t created =
        i % 2 == 0 ? uvo::CreateObjectInstance<Widget, uvo::SimpleObjectFactory>(nullptr, widgets[i], script_)
                   : uvo::CreateObjectInstance<Widget, uvo::LocatorObjectFactory>(&locator_, widgets[i], script_);
    ASSERT_EQ(created, uvo::sOk);
  }
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_ + kObjects);
  widgets.clear();
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);
  EXPECT_EQ(script_.destroyed, kObjects);
}

// An allocator that notes the live-object count when a block comes back.
class FreeWatchingAllocator final : public uvo::IAllocator {
 public:
  explicit FreeWatchingAllocator(uvo::IAllocator& inner) : inner_(inner) {}
  std::int32_t AddRef() override { return ++refs_; }
  // Only counts and never deletes, because the tests create this allocator as a local variable.
  // Its count starts at 1 for that variable.
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t iid, void** out) override {
    *out = iid == 0 || iid == Iid ? this : nullptr;
    if (*out == nullptr) return uvo::eNoInterface;
    AddRef();
    return uvo::sOk;
  }
  void* Alloc(std::uint32_t size) override { return inner_.Alloc(size); }
  void* Realloc(void* block, std::uint32_t size) override { return inner_.Realloc(block, size); }
  void Free(void* block) override {
    // Both values are noted before the block is passed on, so they describe the state at the
    // moment the memory is given back.
    liveWhenFreed = uvo::detail::ModuleLockCount();
    refsWhenFreed = refs_;
    inner_.Free(block);
  }

  std::int32_t liveWhenFreed = -1;
  std::int32_t refsWhenFreed = -1;
  std::atomic<std::int32_t> refs_{1};

 private:
  uvo::IAllocator& inner_;
};

TEST_F(ObjectModel, TeardownRunsTheDestructorWhileCountedThenFreesThroughAnAllocatorItStillHolds) {
  SimpleWidget* simple = nullptr;
  ASSERT_EQ(SimpleWidget::Create(nullptr, &simple, script_), uvo::sOk);
  simple->Release();
  // The count was still raised while the destructor ran and dropped only afterwards.
  EXPECT_EQ(script_.liveWhenDestroyed, liveAtStart_ + 1);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveAtStart_);

  FreeWatchingAllocator watching(allocator_);
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &watching);
  LocatorWidget* located = nullptr;
  ASSERT_EQ(LocatorWidget::Create(&locator, &located, script_), uvo::sOk);
  located->Release();
  EXPECT_EQ(script_.liveWhenDestroyed, liveAtStart_ + 1);
  EXPECT_EQ(watching.liveWhenFreed, liveAtStart_) << "uncounted before the memory goes";
  // While the widget lived there were three references: the test's own, the widget's member and
  // the one held for the memory. The destructor has already dropped the member's, which leaves 2.
  // If the last one were released before Free, the block could be handed to an allocator that no
  // longer exists.
  EXPECT_EQ(watching.refsWhenFreed, 2) << "the teardown's own reference keeps the allocator";
  EXPECT_EQ(watching.refs_, 1);
}

TEST_F(ObjectModel, FailedTypedCreationLeavesTheCallersHolderAsItWas) {
  uvo::iface_ptr_t<IGadget> gadget;
  ASSERT_EQ((uvo::CreateObjectInstance<Widget, uvo::SimpleObjectFactory>(nullptr, gadget, script_)), uvo::sOk);
  IGadget* const held = gadget.get();

  // A script of its own, so that the destruction of the failed widget is not counted in script_
  // and the check for 0 below speaks only of the widget still held.
  WidgetScript failing;
  failing.finalConstruct = uvo::eInvalidState;
  EXPECT_EQ((uvo::CreateObjectInstance<Widget, uvo::SimpleObjectFactory>(nullptr, gadget, failing)),
            uvo::eInvalidState);
  EXPECT_EQ(gadget.get(), held);
  uvo::test::TestLocator noAllocator;
  // Fails earlier than the call before, at the allocator lookup and before any object exists. The
  // holder must keep its old widget in both cases.
  EXPECT_EQ((uvo::CreateObjectInstance<Widget, uvo::LocatorObjectFactory>(&noAllocator, gadget, script_)),
            uvo::eNoInterface);
  EXPECT_EQ(gadget.get(), held);
  EXPECT_EQ(script_.destroyed, 0);
  gadget.reset();
  EXPECT_EQ(script_.destroyed, 1);
}

// A locator-strategy class that keeps its services in the service base.
class Handler : public IWidget, public uvo::ObjectRootEx {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IWidget>, uvo::InterfaceEntry<IWidget::Iid, IWidget>>;
  explicit Handler(uvo::IServiceLocator* locator) : ObjectRootEx(locator) {}
  // Reports through the interface whether the base obtained a tracer, as the holder in the test
  // knows only IWidget.
  int Value() override { return Tracer() != nullptr ? 1 : 0; }
};

TEST_F(ObjectModel, ServiceBaseHoldsAllocatorTracerAndLocatorUntilTheObjectGoes) {
  uvo::iface_ptr_t<IWidget> handler;
  ASSERT_EQ((uvo::CreateObjectInstance<Handler, uvo::LocatorObjectFactory>(&locator_, handler)), uvo::sOk);
  EXPECT_EQ(handler->Value(), 1);
  EXPECT_EQ(allocator_.RefCount(), 3) << "the object's memory and the service base";
  EXPECT_EQ(tracer_.RefCount(), 2);
  EXPECT_EQ(locator_.RefCount(), 2);
  // Drops the last reference to the handler. The locator is checked right here because the
  // fixture's TearDown looks only at the allocator and the tracer.
  handler.reset();
  EXPECT_EQ(locator_.RefCount(), 1);
}

TEST_F(ObjectModel, ServiceBaseWithoutATracerThrowsForTheTracersIdAndKeepsNothing) {
  uvo::test::TestLocator noTracer;
  noTracer.Set(uvo::IAllocator::Iid, &allocator_);
  try {
    // Built directly in this scope, so the constructor's exception arrives unchanged and its
    // interface id can be read. The same failure through CreateObjectInstance below comes back as
    // a plain result code.
    uvo::AutoObject<Handler> handler(&noTracer);
    FAIL() << "no exception";
  } catch (const uvo::GetInterfaceException& error) {
    EXPECT_EQ(error.InterfaceId(), uvo::ITracer::Iid);
    EXPECT_EQ(error.ResultCode(), uvo::eNoInterface);
  }
  // The allocator was available but the constructor failed, so any reference taken on the way must
  // have been returned during unwinding.
  EXPECT_EQ(allocator_.RefCount(), 1);
  EXPECT_EQ(noTracer.RefCount(), 1);
  uvo::iface_ptr_t<IWidget> handler;
  EXPECT_EQ((uvo::CreateObjectInstance<Handler, uvo::LocatorObjectFactory>(&noTracer, handler)), uvo::eNoInterface);
  EXPECT_FALSE(handler);
}

TEST(RunnableProxy, RunsItsFunctionAndCountsNoReferences) {
  auto calls = std::make_shared<int>(0);
  {
    uvo::AutoObject<shared_utils::RunnableProxy> proxy([calls] { ++*calls; });
    EXPECT_TRUE(proxy.HasFunction());
    // Returns 0 because the lifetime is that of the enclosing scope; a Release cannot destroy the
    // proxy, and callers must not keep a pointer beyond the scope.
    EXPECT_EQ(proxy.AddRef(), 0);
    EXPECT_EQ(proxy.Release(), 0);
    for (const iid_t iid : {iid_t{0}, uvo::IRunnable::Iid}) {
      void* out = nullptr;
      EXPECT_EQ(proxy.QueryInterface(iid, &out), uvo::sOk);
      EXPECT_EQ(out, static_cast<uvo::IRunnable*>(&proxy));
    }
    void* out = &proxy;
    EXPECT_EQ(proxy.QueryInterface(uvo::IObjectFactory::Iid, &out), uvo::eNoInterface);
    EXPECT_EQ(out, nullptr);

    uvo::IRunnable& runnable = proxy;
    EXPECT_EQ(runnable.Run(0), uvo::sOk);
    EXPECT_EQ(runnable.Run(7), uvo::sOk);
    EXPECT_EQ(*calls, 2);
    // One owner is the local variable, the other the copy captured in the stored function. Running
    // it twice has left no further copies behind.
    EXPECT_EQ(calls.use_count(), 2);
  }
  EXPECT_EQ(calls.use_count(), 1) << "the function goes with the proxy";

  uvo::AutoObject<shared_utils::RunnableProxy> empty;
  EXPECT_FALSE(empty.HasFunction());
  // Running without a function is not an error and reports success.
  EXPECT_EQ(empty.Run(0), uvo::sOk);
  uvo::AutoObject<shared_utils::RunnableProxy> throwing([] { throw std::runtime_error("task failed"); });
  // The exception must not cross the interface call; it comes out as a result code.
  EXPECT_EQ(throwing.Run(0), uvo::eUnknownException);
}

// The proxy owns one function at a time: a new one and Clear destroy the old one at once.
TEST(RunnableProxy, SetFunctionAndClearDestroyTheHeldFunction) {
  auto first = std::make_shared<int>(0);
  auto second = std::make_shared<int>(0);
  uvo::AutoObject<shared_utils::RunnableProxy> proxy;
  EXPECT_EQ(proxy.Run(0), uvo::sOk);

  proxy.SetFunction([first] { ++*first; });
  // The use count of the captured pointer shows whether the proxy still holds a function: 2 while
  // it does, 1 as soon as it is destroyed.
  EXPECT_EQ(first.use_count(), 2);
  EXPECT_EQ(proxy.Run(0), uvo::sOk);
  proxy.SetFunction([second] { ++*second; });
  EXPECT_EQ(first.use_count(), 1) << "the previous function is destroyed";
  EXPECT_EQ(proxy.Run(0), uvo::sOk);
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*second, 1);

  proxy.Clear();
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_FALSE(proxy.HasFunction());
  EXPECT_EQ(proxy.Run(0), uvo::sOk);
  EXPECT_EQ(*second, 1);
  // Clearing an already empty proxy is allowed and changes nothing.
  proxy.Clear();
  EXPECT_FALSE(proxy.HasFunction());
}

TEST(GetInterface, FillsTheHolderFromTheLocator) {
  uvo::test::CountingAllocator allocator;
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  {
    uvo::iface_ptr_t<uvo::IAllocator> holder;
    uvo::GetInterface(holder, &locator);
    EXPECT_EQ(holder.get(), &allocator);
    EXPECT_EQ(allocator.RefCount(), 2);
  }
  EXPECT_EQ(allocator.RefCount(), 1);
}

TEST(GetInterface, MissingServiceThrowsWithTheIdAndTheCodeAndEmptiesTheHolder) {
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  locator.Set(uvo::ITracer::Iid, &tracer);
  // The holder starts out full, so finding it empty afterwards shows that a failed lookup releases
  // the old reference and does not leave a stale service behind.
  uvo::iface_ptr_t<uvo::IAllocator> holder(&allocator);
  try {
    uvo::GetInterface(holder, &locator);
    FAIL() << "no exception";
  } catch (const uvo::GetInterfaceException& error) {
    EXPECT_EQ(error.InterfaceId(), uvo::IAllocator::Iid);
    EXPECT_EQ(error.ResultCode(), uvo::eNoInterface);
  }
  EXPECT_FALSE(holder);
  EXPECT_EQ(allocator.RefCount(), 1);

  // A null locator is reported by the same exception as a missing service, so callers need only
  // one handler.
  EXPECT_THROW(uvo::GetInterface<uvo::ITracer>(nullptr), uvo::GetInterfaceException);
  EXPECT_EQ(uvo::GetInterface<uvo::ITracer>(&locator).get(), &tracer);
}

TEST(IfacePtr, OwnsExactlyOneReference) {
  uvo::test::CountingAllocator object;
  {
    uvo::iface_ptr_t<uvo::IAllocator> first(&object);
    EXPECT_EQ(object.RefCount(), 2);
    uvo::iface_ptr_t<uvo::IAllocator> second = first;
    EXPECT_EQ(object.RefCount(), 3);
    const uvo::iface_ptr_t<uvo::IAllocator>& same = second;
    second = same;  // self-assignment keeps the reference
    EXPECT_EQ(object.RefCount(), 3);
    // A move passes the reference on without touching the count, whereas the copy above added one.
    uvo::iface_ptr_t<uvo::IAllocator> third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(object.RefCount(), 3);
    third = nullptr;
    EXPECT_EQ(object.RefCount(), 2);

    // Between detach and attach the raw pointer alone carries the reference. Neither call changes
    // the count, so leaving out the attach would leak it.
    uvo::IAllocator* raw = first.detach();
    EXPECT_FALSE(first);
    EXPECT_EQ(object.RefCount(), 2);
    first.attach(raw);
    EXPECT_EQ(object.RefCount(), 2);
  }
  EXPECT_EQ(object.RefCount(), 1);
}

TEST(IfacePtr, OutParameterAdaptersAdoptTheCalleesReference) {
  uvo::test::CountingAllocator object;
  uvo::test::CountingAllocator previous;
  uvo::iface_ptr_t<uvo::IAllocator> holder(&previous);
  ASSERT_EQ(object.QueryInterface(uvo::IAllocator::Iid, holder.put_void()), uvo::sOk);
  EXPECT_EQ(holder.get(), &object);
  EXPECT_EQ(object.RefCount(), 2);
  EXPECT_EQ(previous.RefCount(), 1) << "put_void releases what was held";

  uvo::IAllocator** slot = holder.put();
  // put() releases what was held as soon as it is called, not when the slot is written, so the old
  // object may be gone before the callee runs.
  EXPECT_EQ(object.RefCount(), 1);
  *slot = &object;
  // Plays the callee's part: whoever writes an out pointer also adds the reference that the holder
  // will release later.
  object.AddRef();
  EXPECT_EQ(holder.get(), &object);
  holder.reset();
  EXPECT_EQ(object.RefCount(), 1);
}

TEST(IfacePtr, AdoptingKeepsTheCountAndReleasesOnceAtTheEnd) {
  uvo::test::CountingAllocator object;
  object.AddRef();  // the reference a creating call hands over
  {
    const uvo::iface_ptr_t<uvo::IAllocator> held = uvo::adopt_iface<uvo::IAllocator>(&object);
    EXPECT_EQ(held.get(), &object);
    // Still 2, not 3: adopting takes over the reference added above, and the end of the scope
    // releases it.
    EXPECT_EQ(object.RefCount(), 2);
  }
  EXPECT_EQ(object.RefCount(), 1);
  EXPECT_FALSE(uvo::adopt_iface<uvo::IAllocator>(nullptr));
}

TEST(QueryInterfaceCast, AnswersTheInterfaceOrNull) {
  uvo::test::CountingAllocator object;
  {
    auto allocator = uvo::query_interface_cast<uvo::IAllocator>(&object);
    EXPECT_EQ(allocator.get(), &object);
    EXPECT_FALSE(uvo::query_interface_cast<uvo::ITracer>(&object));
    EXPECT_FALSE(uvo::query_interface_cast<uvo::IAllocator>(nullptr));
  }
  EXPECT_EQ(object.RefCount(), 1);
}

TEST(FindInterfaceOffset, FirstMatchingIdGivesItsOffset) {
  // A plain buffer stands in for the object, since the search only adds the found offset to the
  // address it is given.
  char object[64] = {};
  const iid_t ids[] = {0, 5, 5, 9};
  const std::ptrdiff_t offsets[] = {0, 8, 16, 24};
  // Id 5 is listed twice, at offsets 8 and 16, and the earlier entry wins.
  EXPECT_EQ(uvo::detail::FindInterfaceOffset(object, 5, ids, offsets, 4), object + 8);
  EXPECT_EQ(uvo::detail::FindInterfaceOffset(object, 9, ids, offsets, 4), object + 24);
  // With a count of 3 the search must stop before the fourth entry, which is the one that holds id
  // 9.
  EXPECT_EQ(uvo::detail::FindInterfaceOffset(object, 9, ids, offsets, 3), nullptr);
  EXPECT_EQ(uvo::detail::FindInterfaceOffset(object, 7, ids, offsets, 4), nullptr);
}

TEST(CriticalSectionLock, LeavesTheSectionWhenTheScopeIsLeftByAnException) {
  uvo::CriticalSection section;
  try {
    uvo::CriticalSectionLock hold(section);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  bool entered = false;
  // The attempt needs a second thread: a Windows critical section can be entered again by the
  // thread that owns it, so trying here would succeed even if the section had never been left.
  std::thread other([&] {
    entered = TryEnterCriticalSection(&section.native()) != FALSE;
    // Must be left by the thread that entered it, so this cannot wait until after the join.
    if (entered) LeaveCriticalSection(&section.native());
  });
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
