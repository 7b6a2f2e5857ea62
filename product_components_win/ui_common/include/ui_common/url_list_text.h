// The plain-text form of a web-address list: ungrouped addresses first, then each group as a
// "[name]" header line followed by its addresses, every line ended by CR LF. Files carry it as
// UTF-8 behind EF BB BF, the clipboard as UTF-16.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/vector.h>
#include <product/common/wstring.h>
#include <quindle/types.h>

// A list of addresses, as the settings hold their lists of texts.
using cUrlVector = cVector<cWString, product::catalogue::MoverFor<cWString>>;

// A named group of addresses. Both members live on the root heap; a copy whose address list
// cannot be copied leaves nothing behind (the name is freed with it).
struct UrlListGroup {
  cWString Name;
  cUrlVector Urls;
};

// What a list offers for the address text: its items out as addresses and groups, and such lists in.
class IListViewIE {
 public:
  // 0: both out lists filled from all items, or only the selected ones.
  virtual tERROR Export(cUrlVector& urls, cVector<UrlListGroup>& groups, bool selectedOnly) = 0;
  // 1: without merge the items are replaced, with merge the entries the list lacks are added.
  virtual tERROR Import(const cUrlVector& urls, const cVector<UrlListGroup>& groups, bool merge) = 0;

 protected:
  ~IListViewIE() = default;
};

namespace product::ui {

// Why the parser stopped.
enum UrlListStatus : tDWORD {
  kUrlListOk = 0,
  kUrlListEndBeforeGroup = 1,   // success: the text ended at a line start before any group
  kUrlListBrokenName = 2,       // a line break or the end inside a group name
  kUrlListEmptyHeader = 3,      // a line break, the end or "]" right after "["
  kUrlListTextAfterHeader = 4,  // anything but white space after "]" on its line (the end included)
  kUrlListStoreFailed = 5,      // an entry could not be stored
  kUrlListEmptyName = 6,
};

// Reads the text (up to its length or a zero unit) into the two lists, which are emptied first.
// 0 on success, else 0x80000046; `status` tells why it stopped either way. Duplicates stay and
// addresses are not checked.
tERROR ParseUrlListText(const cWString& text, cUrlVector& urls, cVector<UrlListGroup>& groups,
                        tDWORD& status);

// Appends one block: the "[name]" line unless the name is empty, then each address, every line
// ended by CR LF.
void BuildUrlListBlockText(cWString& out, const cWString& name, const cUrlVector& urls);

// The whole text: the ungrouped block, then every group's block in order.
cWString BuildUrlListText(const cUrlVector& urls, const cVector<UrlListGroup>& groups);

}  // namespace product::ui
