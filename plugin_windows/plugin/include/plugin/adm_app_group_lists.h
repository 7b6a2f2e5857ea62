// The policy editor's lists of application groups and HIPS resource groups: sub-groups with fresh
// ids, applications added from the server's list into the trust groups, built-in groups kept, the
// HIPS rules of deleted nodes dropped, and the merge of the update files' HIPS database.
#pragma once

#include <ui_common/app_group_list.h>
#include <ui_common/hips_lists.h>

#include <tgbgui/node.h>

class CProfileAdm;

class CAdmAppGroupRuleList : public CAppGroupRuleList {
 public:
  class cNodeAddAdmItemOp;

  // "addAdmItem"; the rest as the group tree.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;        // 1
  // Anything but a delete; an application, or a group not directly below the group root.
  bool CanOperateItem(const CListRow& row, tDWORD operation) override;                    // 66
  // An added record takes the id of the row that receives it as its parent id.
  bool OnPostOperateItem(const CListRow& row, tDWORD operation, void* object) override;  // 68
  // The list's add: applications from the server's list.
  tERROR AddItem(CItemBase* item, cNode* argument) override { return AddNewItem(item, argument); }  // 74
  // The HIPS rules of the first selected node and of every node below it go first.
  void DeleteItems() override;                                                            // 76

  // A sub-group below the selected group, edited by the dialog node first.
  tERROR AddAdmItem(CItemBase* item, cNode* dialog);
  // The applications picked in the dialog, each into its trust group: the selected group's, the
  // selected application's group's, else the entry's own.
  tERROR AddNewItem(CItemBase* item, cNode* dialog);

 private:
  // The row's edit step for a new object: the dialog node, else the item's script.
  tERROR EditNew(CItemBase* item, cNode* dialog, void* object);
};

// "addAdmItem"(dialog): a sub-group through the list.
class CAdmAppGroupRuleList::cNodeAddAdmItemOp : public cNodeArgs<1> {
 public:
  cNodeAddAdmItemOp(cNode** args, CAdmAppGroupRuleList* list) noexcept : cNodeArgs<1>(args), m_pList(list) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool get) override;

 private:
  CAdmAppGroupRuleList* m_pList;
};

class CQvResourceGroupList : public CResourceGroupList {
 public:
  class cNodeUpdateHipsFromDb;

  // How the HIPS database of the update files is merged into the settings of a policy: a test's
  // stand-in, or (null) CUpdateFilesHelper::MergeHipsSettings.
  using tHipsDbMerge = tERROR (*)(CProfileAdm& profile, cHipsSettings& settings);
  static tHipsDbMerge SetHipsDbMerge(tHipsDbMerge merge) noexcept;
  static tERROR MergeHipsDb(CProfileAdm& profile, cHipsSettings& settings);

  // "update_hips_db"; the rest as the tree view.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
};

// "update_hips_db": the merge into the list's HIPS settings for the item's profile store; the
// controls are loaded again when it does not fail.
class CQvResourceGroupList::cNodeUpdateHipsFromDb : public cNode {
 public:
  explicit cNodeUpdateHipsFromDb(CQvResourceGroupList* list) noexcept : m_pList(list) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool get) override;

 private:
  CQvResourceGroupList* m_pList;
};

namespace plugin {

// The administration root sink's creators of "tree.AppGroups" and "tree.ResGroup".
CItemSink* CreateAdmAppGroupRuleListSink(CItemBase* item, void* context, tDWORD first, tDWORD second);
CItemSink* CreateQvResourceGroupListSink(CItemBase* item, void* context, tDWORD first, tDWORD second);

}  // namespace plugin
