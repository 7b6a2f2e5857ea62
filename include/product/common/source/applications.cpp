/*
 * Fills a tree item's id and text when it is constructed.
 */
#include <product/common/applications.h>

cTreeItemInfo::cTreeItemInfo(tDWORD id, cWString text) : Id(id) { Text.Assign(text); }
