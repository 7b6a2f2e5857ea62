// The script operators that move a list's addresses to and from text files and the clipboard:
// "copy_urls", "past_urls", "import_urls" and "export_urls".
#pragma once

#include <ui_common/url_list_text.h>

#include <tgbgui/node.h>

#include <ornwick/items.h>
#include <quindle/types.h>

class cNodeIEOperationsUrl : public cNodeArgs<3> {
 public:
  enum Operation : tDWORD { kCopy = 0, kPaste = 1, kImport = 2, kExport = 3 };

  cNodeIEOperationsUrl(cNode** args, tDWORD operation, CItemBase* item, IListViewIE* list) noexcept
      : cNodeArgs<3>(args), m_nOperation(operation), m_pItem(item), m_pList(list) {}

  // The operator of that name over the item and its list; null for another name.
  static cNode* Create(const char* name, cNode** args, CItemBase* item, IListViewIE* list);

  // Runs the operation: the file operations and paste give their result code, copy 0.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

  tERROR ExportFile(cNodeContext* context, tDWORD& status);
  tERROR ImportFile(cNodeContext* context, tDWORD& status);
  tERROR CopyToClipboard(cNodeContext* context);
  tERROR PasteFromClipboard(cNodeContext* context, tDWORD& status);

 private:
  // Whether the list control has a selection; the option (argument `index`) can only turn it off.
  bool SelectedOnly(cNodeContext* context, std::size_t index);
  // The item's merge attribute; the option (argument `index`) can only turn it off.
  bool Merge(cNodeContext* context, std::size_t index);
  // The preset unless it is on and the option (argument `index`) is given: then the option's truth.
  bool OptionTurnsOff(bool preset, cNodeContext* context, std::size_t index);
  // The file name argument's text.
  cWString FileName(cNodeContext* context);
  // The error output (argument `index`) takes an error record of the number.
  void ReportError(cNodeContext* context, std::size_t index, tERROR number);

  tDWORD m_nOperation;
  CItemBase* m_pItem;
  IListViewIE* m_pList;
};
