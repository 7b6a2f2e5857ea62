// Helpers the product script nodes share: whether an application or module carries the maker's name, and
// the "settingsByUserSerId" operator.
#pragma once

#include <tgbgui/module_info.h>
#include <tgbgui/node.h>

#include <quindle/types.h>

#include <cstdint>
#include <string_view>

namespace product::ui {

// True when both signature bits (0x4 and 0x8) of an application's flags are set and its second text
// (the vendor) holds "PLOVEX", ASCII letters compared without regard to case; any other character
// between the letters breaks the name.
bool IsMakerApplication(std::uint32_t flags, std::u16string_view vendor) noexcept;

// A module signed by the maker: its signature bits (flags word 0) and its organization as above.
bool IsOwnSignedModule(const tgbgui::ModuleInfoRecord& module) noexcept;

// "settingsByUserSerId" (a per-user settings object): the class id of the users' settings it holds,
// empty for anything else. Without the execute flag the result stays as it was.
class cNodeSettingsByUserSerId : public cNodeArgs<1> {
 public:
  explicit cNodeSettingsByUserSerId(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui
