// A list of texts kept as the component framework's wide strings, shown and edited as rows of
// texts with an enabled flag.
#pragma once

#include <ui_common/list_view.h>

#include <component/uvo/types/basic_string.h>
#include <product/common/scan_settings.h>

namespace product::ui {

class CUvoStringItemsList : public CVectorView {
 public:
  // The bound field: a vector of framework wide strings on the root heap, announced as type 0x40.
  using Strings = cVector<uvo::types::u16string_t, cMoveFactory<uvo::types::u16string_t>>;
  using Rows = cVector<cEnabledStrItem, cMoveFactory<cEnabledStrItem>>;
  static constexpr tDWORD kStringVectorType = 0x40;

  CUvoStringItemsList() noexcept = default;
  ~CUvoStringItemsList() override;

  bool OnSetType(tDWORD typeId) override;       // 39
  bool OnSetValue(cNodeValue& value) override;  // 40
  bool OnGetValue(cNodeValue& value) override;  // 41

  const Rows& GetRows() const noexcept { return m_rows; }
  Rows& GetRows() noexcept { return m_rows; }

 private:
  Rows m_rows;
};

// The sink factory's creator for a "vector.uvostringlist" list, owned by the caller until attached.
CItemSink* CreateUvoStringItemsListSink(CItemBase* item, void* context);

}  // namespace product::ui
