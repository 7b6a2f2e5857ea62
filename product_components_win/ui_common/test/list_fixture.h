// A dialog with a list bound to a vector view over rows of a test class with one field of each
// type the list file converts, and the standard buttons; the vector and every row gone at the end.
#pragma once

#include <ui_common/list_view.h>

#include <product/common/vector_data.h>
#include <product/common/wstring.h>
#include <quindle/type_ids.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace product::ui::test {

inline constexpr tDWORD kRowBaseId = 0x7E5C0100;
inline constexpr tDWORD kRowId = 0x7E5C0200;

struct TestRowBase : cSerializable {
  static constexpr tDWORD kSerId = kRowBaseId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  tDWORD GetSize() const override { return sizeof(*this); }
  tDWORD inherited = 0;
};

// A row: its key, and one field of each converted type.
struct TestRow : TestRowBase {
  static constexpr tDWORD kSerId = kRowId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || TestRowBase::IsBasedOn(serId); }
  tERROR Assign(const cSerializable* source, bool /*strict*/, bool checkOnly) override {
    if (source == nullptr || !source->IsBasedOn(kSerId)) return static_cast<tERROR>(0x800000C0u);
    if (!checkOnly) *this = static_cast<const TestRow&>(*source);
    return quindle::kOk;
  }
  tDWORD GetSize() const override { return sizeof(*this); }

  cWString key;
  tDWORD number = 0;
  std::uint8_t byte = 0;
  std::uint16_t word = 0;
  tDWORD flag = 0;
  char letter = 'x';
  char16_t wide = u'y';
  std::uint32_t unsignedNumber = 0;
  std::int16_t shortNumber = 0;
  double real = 0;
};

// Registers the two classes' descriptors with the loaded root (once per root).
tERROR RegisterTestRows();

// Element sizes from the loaded runtime's type-size function, as in the plug-in.
void UseRuntimeTypeSizes();
// The view's script operator of that name run once over the list: its result value.
cNodeValue RunViewOperator(CListItemSink& view, CRootItem* root, CItemBase* list, const char* name,
                           cNode** args = nullptr);

// A GUI root with the settings catalogue registered and the runtime's element sizes; the root
// heap must be as the catalogue left it at the end.
class CatalogueGuiFixture : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A dialog "d" holding one list item "l", over the catalogue.
class ListDialogFixture : public CatalogueGuiFixture {
 protected:
  void SetUp() override;

  CItemBase* dialog_ = nullptr;
  CListItem* list_ = nullptr;
};

// A file's bytes (empty when it cannot be read), and a file made of the bytes.
std::string FileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

class ListFixture : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Appends a row with the key and number; the list reloads.
  TestRow& AddRow(const char* key, tDWORD number = 0);
  TestRow* Row(tDWORD index) const { return static_cast<TestRow*>(view_->GetItem(index)); }
  tDWORD RowCount() const { return view_->GetItemCount(); }
  std::u16string Key(tDWORD index) const { return Row(index)->key.ToStdString(); }
  // The script operator of that name run once: its result value.
  cNodeValue RunOperator(const char* name, cNode** args = nullptr);

  // A fresh vector view on the list, typed and bound to the vector.
  void MakeView();
  // The section's list line: the list's properties.
  virtual std::string ListProps() { return ""; }

  CItemBase* dialog_ = nullptr;
  CListItem* list_ = nullptr;
  std::unique_ptr<CVectorView> view_;
  QlVectorData vector_{};
};

}  // namespace product::ui::test
