// The search operators of a searchable list: "find_data" hands the value to the list's search,
// "next_item" and "prev_item" step through its hits. The list offers FindData(cNodeValue&) and
// FindNext(tDWORD forward); it owns the search itself.
#pragma once

#include <tgbgui/node.h>

#include <quindle/types.h>

#include <cstring>

namespace product::ui {

inline constexpr tDWORD kFindNextItem = 1;
inline constexpr tDWORD kFindPreviousItem = 2;

template <class List>
struct CFindOpNodes {
  class cNodeFindData : public cNode {
   public:
    cNodeFindData(List* target, List* list) noexcept : m_pTarget(target), m_pList(list) {}
    // Only a run that executes searches; the value stays as it was.
    bool Exec(cNodeValue& value, cNodeContext* /*context*/, bool execute) override {
      if (execute && m_pList != nullptr && m_pTarget != nullptr) m_pTarget->FindData(value);
      return true;
    }

   private:
    List* m_pTarget;
    List* m_pList;
  };

  class cNodeFindOperation : public cNode {
   public:
    cNodeFindOperation(List* target, List* list, tDWORD operation) noexcept
        : m_pTarget(target), m_pList(list), m_nOperation(operation) {}
    bool Exec(cNodeValue& /*value*/, cNodeContext* /*context*/, bool execute) override {
      if (!execute || m_pList == nullptr || m_pTarget == nullptr) return true;
      if (m_nOperation == kFindNextItem) m_pTarget->FindNext(1);
      if (m_nOperation == kFindPreviousItem) m_pTarget->FindNext(0);
      return true;
    }

   private:
    List* m_pTarget;
    List* m_pList;
    tDWORD m_nOperation;
  };

  // The operator of that name over the list (its target and its list), or null for another name.
  static cNode* Create(const char* name, List* list) {
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, "find_data") == 0) return new cNodeFindData(list, list);
    if (std::strcmp(name, "next_item") == 0) return new cNodeFindOperation(list, list, kFindNextItem);
    if (std::strcmp(name, "prev_item") == 0) return new cNodeFindOperation(list, list, kFindPreviousItem);
    return nullptr;
  }
};

}  // namespace product::ui
