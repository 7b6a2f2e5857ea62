// The scripted GUI's global state: the globals of a GUI root, its variables, the two structures
// nested in the variables, and the two classes they hold (the diagnostic-tool wizard favourites and
// the task-settings wrapper of the cloud-reputation settings). Each is a catalogue row
// (product/common/catalogue.h); the plug-in describes and registers them.
#pragma once

#include <product/common/profile_records.h>
#include <product/common/scan_settings.h>
#include <product/common/settings_catalogue.h>
#include <product/common/task_schedule_wrapper.h>
#include <product/common/task_settings.h>

#define cQetWizardFavourites_FIELDS(F)   \
  F(Text, Name, , nullptr)               \
  F(Vector, Items, cEnabledStrItem, )    \
  F(Value, Selected, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cQetWizardFavourites, 0x133700, product::catalogue::RowBase)
};

namespace product {

// The framework's cloud-reputation settings: the plug-in only embeds them, zeroed, and copies
// them whole.
#define GwoSettings_FIELDS(F)  \
  F(Value, Word0, tDWORD, 0)   \
  F(Value, Word1, tDWORD, 0)   \
  F(Value, Word2, tDWORD, 0)
PRODUCT_SETTINGS_PART(GwoSettings)
};

}  // namespace product
#define product_GwoSettings_FIELDS(F) GwoSettings_FIELDS(F)

template <>
struct cUVOSerializable<product::GwoSettings, -2111833493, cTaskSettings>
    : product::catalogue::UVOSerializableSlots<cUVOSerializable<product::GwoSettings, -2111833493, cTaskSettings>,
                                               product::GwoSettings, -2111833493, cTaskSettings> {
  static const cSerDescriptor& Descriptor() noexcept;
};
using cGwoSettingsSerializable = cUVOSerializable<product::GwoSettings, -2111833493, cTaskSettings>;
static_assert(cGwoSettingsSerializable::kSerId == 0x821FFA6Bu);
#define cGwoSettingsSerializable_FIELDS(F)

namespace product::catalogue {

// A reference of the GUI structures to an object of a class the plug-in knows by its id only.
template <tDWORD Id>
struct GuiReference {
  static constexpr tDWORD kSerId = Id;
};
template <tDWORD Id>
struct HeldBy<GuiReference<Id>> {
  using type = cSerializable;
};

// Copied through the root: an empty source releases the target's object; a source of the class
// is assigned (to a new object when the target holds none); a source of another class leaves the
// target. A failed creation or assignment is ignored.
template <tDWORD Id>
class OwnedPointer<GuiReference<Id>> : public CellOf<GuiReference<Id>> {
 public:
  OwnedPointer() noexcept = default;
  OwnedPointer(const OwnedPointer& other) noexcept : CellOf<GuiReference<Id>>() { CopyFrom(other); }
  OwnedPointer& operator=(const OwnedPointer& other) noexcept {
    CopyFrom(other);
    return *this;
  }
  ~OwnedPointer() = default;

  tERROR CopyFrom(const OwnedPointer& other) noexcept {
    if (this != &other) [[maybe_unused]] const tERROR ignored = this->Assign(other.Get(), false);
    return quindle::kOk;
  }
};

// A vector's default: count copies of one value.
template <class E>
struct Repeated {
  tDWORD count;
  E value;
};
template <class V, class E>
V StartingVector(const Repeated<E>& start) {
  V vector;
  for (tDWORD i = 0; i < start.count; ++i) vector.AddCopy(start.value);
  return vector;
}

}  // namespace product::catalogue

#define cBLState_FIELDS(F)        \
  F(Value, Field1, tDWORD, 0)     \
  F(Value, Field2, tDWORD, 0)     \
  F(Value, Field3, tDWORD, 0)     \
  F(Value, Field4, tDWORD, 0)     \
  F(Value, Field5, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cBLState, 0x229100, product::catalogue::RowBase)
};

#define cQetFavourites_FIELDS(F) F(Vector, Favourites, cQetWizardFavourites, )
PRODUCT_SETTINGS_CLASS(cQetFavourites, 0x133800, product::catalogue::RowBase)
};

inline constexpr product::catalogue::Repeated<tDWORD> kGuiVariableSlots{160, 0};

#define cGuiVariables_FIELDS(F)                 \
  F(Vector, Field1, tDWORD, kGuiVariableSlots)  \
  F(Text, Field2, , nullptr)                    \
  F(Value, Field3, tDWORD, 1)                   \
  F(Class, Field4, cBLState, )                  \
  F(Class, Field5, cQetFavourites, )            \
  F(Value, Field6, tDWORD, 0)                   \
  F(Value, Field7, tDWORD, 0)                   \
  F(Vector, Field8, cWString, )                 \
  F(Block, Field9, 20, )                        \
  F(Value, Field10, std::uint64_t, 0)           \
  F(Value, Field11, tDWORD, 0)                  \
  F(Value, Field12, std::uint64_t, 0)
PRODUCT_SETTINGS_CLASS(cGuiVariables, 0x131700, product::catalogue::RowBase)
};

// The profile class and a class of the older framework's GUI, both known by id only.
inline constexpr tDWORD kProfileSerId = 0x160D00;
inline constexpr tDWORD kGuiObjectSerId = 0xBF7E6000u;

#define cGuiGlobals_FIELDS(F)                                                  \
  F(Text, Field1, , nullptr)                                                   \
  F(Text, Field2, , nullptr)                                                   \
  F(Text, Field3, , nullptr)                                                   \
  F(Value, Field4, tDWORD, 0)                                                  \
  F(Pointer, Field5, ::product::catalogue::GuiReference<kProfileSerId>, )      \
  F(Pointer, Field6, ::product::catalogue::GuiReference<kProfileSerId>, )      \
  F(Pointer, Field7, ::product::catalogue::GuiReference<kGuiObjectSerId>, )    \
  F(Class, Field8, cGwoSettingsSerializable, )
PRODUCT_SETTINGS_CLASS(cGuiGlobals, 0x131000, product::catalogue::RowBase)
};

#define TGBGUI_GUI_GLOBALS_ROWS(ROW)              \
  ROW(cBLState, product_catalogue_NoPart)         \
  ROW(cQetFavourites, product_catalogue_NoPart)   \
  ROW(cGuiVariables, product_catalogue_NoPart)    \
  ROW(cGuiGlobals, product_catalogue_NoPart)
