// A framework structure carried inside the older framework's settings: cUVOSerializable<S, Id,
// Base> has the bases Base and S, in this order, so the structure follows Base's fields; the
// host's task schedule is one such wrapper (the task configuration embeds it). Beside it the
// request record that moves an application to another HIPS group.
#pragma once

#include <product/common/settings_catalogue.h>

#include <marlet/task_schedule.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <new>
#include <type_traits>

namespace product::catalogue {

// The slots of a wrapper; Self is the wrapper class itself.
template <class Self, class S, int Id, class Base>
struct UVOSerializableSlots : Base, S {
  using CatalogueBase = Base;
  using StructureType = S;
  static constexpr tDWORD kSerId = static_cast<tDWORD>(Id);

  UVOSerializableSlots() = default;
  UVOSerializableSlots(const UVOSerializableSlots&) = default;
  UVOSerializableSlots& operator=(const UVOSerializableSlots& source) noexcept {
    CopyFields(source);
    return *this;
  }
  ~UVOSerializableSlots() {
    // A row base restores the bare table itself.
    if constexpr (!kIsRow<Base>) {
      const tDWORD kept = this->references;
      cSerializable* const bare = ::new (static_cast<void*>(static_cast<cSerializable*>(this))) cSerializable();
      bare->references = kept;
    }
  }

  // The base's fields, then the whole structure; the first failure is answered.
  tERROR CopyFields(const UVOSerializableSlots& source) noexcept {
    if (this == &source) return quindle::kOk;
    tERROR first = quindle::kOk;
    if constexpr (kIsRow<Base>) first = Base::CopyFields(source);
    KeepFirst(first, uvo::Guarded([&] {
                static_cast<S&>(*this) = static_cast<const S&>(source);
                return quindle::kOk;
              }));
    return first;
  }

  S& Structure() noexcept { return *this; }
  const S& Structure() const noexcept { return *this; }

  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || Base::IsBasedOn(serId); }
  // A source of the wrapper's own id is copied whole; else strict refuses; else the base's
  // assignment (its part only, not strict).
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {
    if (source != nullptr && source->IsBasedOn(kSerId)) {
      return checkOnly ? quindle::kOk : CopyFields(static_cast<const Self&>(*source));
    }
    if (strict) return quindle::kErrTypeMismatch;
    return Base::Assign(source, false, checkOnly);
  }
  tERROR CopyTo(cSerializable* destination, bool strict) const override {
    return destination != nullptr ? destination->Assign(this, strict, false) : quindle::kErrInvalidArgument;
  }
  tDWORD GetSize() const override { return sizeof(Self); }
  void* StructurePart() override { return static_cast<S*>(this); }
  void* StructurePartAgain() override { return static_cast<S*>(this); }
};

}  // namespace product::catalogue

template <class S, int Id, class Base>
struct cUVOSerializable : product::catalogue::UVOSerializableSlots<cUVOSerializable<S, Id, Base>, S, Id, Base> {
  // The descriptor the root gets for the instance; each instance a module describes is
  // specialized where its fields are listed.
  static const cSerDescriptor& Descriptor() noexcept;
};

// The host's task schedule; the task configuration embeds one. Its descriptor is a catalogue row's.
template <>
struct cUVOSerializable<marlet::task_manager::v2::schedule::TaskSchedule, 1682231929, cSerializable>
    : product::catalogue::UVOSerializableSlots<
          cUVOSerializable<marlet::task_manager::v2::schedule::TaskSchedule, 1682231929, cSerializable>,
          marlet::task_manager::v2::schedule::TaskSchedule, 1682231929, cSerializable> {
  static const cSerDescriptor& Descriptor() noexcept;
};
using cTaskScheduleSerializable =
    cUVOSerializable<marlet::task_manager::v2::schedule::TaskSchedule, 1682231929, cSerializable>;
static_assert(cTaskScheduleSerializable::kSerId == 0x6444D279u);

// The fields of the host's schedule as the root walks them (the wrapper adds none of its own).
#define cTaskScheduleSerializable_FIELDS(F)
#define marlet_TaskSchedule_FIELDS(F) \
  F(Value, version, , )               \
  F(Holder, trigger, , )              \
  F(Holder, startCondition, , )       \
  F(Holder, stopCondition, , )        \
  F(Holder, repetition, , )           \
  F(Value, priority, , )              \
  F(Value, missedRunPolicy, , )       \
  F(Value, overlapPolicy, , )         \
  F(WideString, author, , )           \
  F(WideString, description, , )

// The request that moves an application to another HIPS group: the operator's two arguments in
// order, then two values.
#define CHipsChangeAppGroup_FIELDS(F)        \
  F(Value, First, tDWORD, 0)                 \
  F(Value, Second, tDWORD, 0xFFFFFFFFu)      \
  F(Value, Third, tDWORD, 0)                 \
  F(Value, Fourth, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(CHipsChangeAppGroup, 0xBF8D3F00u, product::catalogue::RowBase)
};

#define PRODUCT_TASK_SCHEDULE_WRAPPER_ROWS(ROW)            \
  ROW(cTaskScheduleSerializable, marlet_TaskSchedule)      \
  ROW(CHipsChangeAppGroup, product_catalogue_NoPart)
