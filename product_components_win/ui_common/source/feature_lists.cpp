// The feature editors' list sinks: their own bindings, operators and creators.
#include <ui_common/feature_lists.h>

#include <ornwick/items.h>

#include <atomic>
#include <cstring>

namespace {

// Both hooks start as null and are shared by all instances of their view. Being atomic, they give
// a lookup that runs during a setter call either the old or the new pointer.
std::atomic<IntegrityMonitoringRuleTemplatesManager::tTemplateNodeCreator> g_templateNodeCreator{nullptr};
std::atomic<IntegrityMonitoringRulesView::tFileNodeCreator> g_fileNodeCreator{nullptr};

template <class Sink>
CItemSink* Make() {
  return new Sink();
}

}  // namespace

// A later call replaces the creator for all views, and null switches the two file operators off
// again.
void IntegrityMonitoringRulesView::SetFileNodeCreator(tFileNodeCreator creator) noexcept { g_fileNodeCreator = creator; }

// Import and export share one creator, which tells them apart by its second argument: 1 for
// "exportRules", 0 for "importRules". Without a creator these two names give nullptr and are not
// offered to the base class; other names, null included, go there.
cNode* IntegrityMonitoringRulesView::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    const bool exporting = std::strcmp(name, "exportRules") == 0;
    if (exporting || std::strcmp(name, "importRules") == 0) {
      // Loaded once into a local, so the null test and the call use the same pointer even if the
      // setter runs in between.
      const tFileNodeCreator create = g_fileNodeCreator.load();
      return create != nullptr ? create(args, exporting ? 1 : 0, m_pItem, *this) : nullptr;
    }
  }
  return CVectorView::CreateOperator(name, args, allocator);
}

void IntegrityMonitoringRuleTemplatesManager::SetTemplateNodeCreator(tTemplateNodeCreator creator) noexcept {
  g_templateNodeCreator = creator;
}

// Follows the same scheme as the rules view, with its own hook and the names
// "exportSelectedTemplates" and "importTemplates".
cNode* IntegrityMonitoringRuleTemplatesManager::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    const bool exporting = std::strcmp(name, "exportSelectedTemplates") == 0;
    if (exporting || std::strcmp(name, "importTemplates") == 0) {
      const tTemplateNodeCreator create = g_templateNodeCreator.load();
      return create != nullptr ? create(args, exporting ? 1 : 0, m_pItem, *this) : nullptr;
    }
  }
  return CVectorView::CreateOperator(name, args, allocator);
}

// Answers to "templates" alone and binds the address of m_Templates, so the binding works on this
// sink's own vector. The result is null while the sink has no item or the item has no root.
void* IntegrityMonitoringRuleTemplatesManager::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "templates") != 0 || m_pItem == nullptr) return nullptr;
  CRootItem* const root = m_pItem->GetRoot();
  return root != nullptr ? root->CreateBinding(&m_Templates, QuindleFileAndRegistryMonitorRule::kSerId, kBindingVector)
                         : nullptr;
}

namespace product::ui {

// The creators below share one signature but use neither argument; the caller receives a newly
// allocated sink.
CItemSink* CreateSslAutoExclusionsListSink(CItemBase*, void*) { return Make<CSslAutoExclusionsList>(); }
CItemSink* CreateTrafficDecodingGlobalExclusionsListSink(CItemBase*, void*) {
  return Make<CTrafficDecodingGlobalExclusionsList>();
}
CItemSink* CreateExceptsTasksListSink(CItemBase*, void*) { return Make<CExceptsTasksList>(); }
CItemSink* CreateNetworkListSink(CItemBase*, void*) { return Make<CNetworkList>(); }
CItemSink* CreateReferenceListSink(CItemBase*, void*) { return Make<CReferenceList>(); }
CItemSink* CreateStringItemsListSink(CItemBase*, void*) { return Make<CStringItemsList>(); }
CItemSink* CreateIpAddressesSink(CItemBase*, void*) { return Make<CIpAddresses>(); }
CItemSink* CreateUrlItemsListSink(CItemBase*, void*) { return Make<CUrlItemsList>(); }
CItemSink* CreateUrlCategoriesSelectListSink(CItemBase*, void*) { return Make<CUrlCategoriesSelectList>(); }
CItemSink* CreateDcTrustedDeviceSink(CItemBase*, void*) { return Make<CDcTrustedDevice>(); }
CItemSink* CreateConnectedDevicesListSink(CItemBase*, void*) { return Make<CConnectedDevicesListSink>(); }
CItemSink* CreateIntegrityMonitoringRulesViewSink(CItemBase*, void*) { return Make<IntegrityMonitoringRulesView>(); }
CItemSink* CreateIntegrityMonitoringRuleTemplatesManagerSink(CItemBase*, void*) {
  return Make<IntegrityMonitoringRuleTemplatesManager>();
}
CItemSink* CreateVectorSupportSink(CItemBase*, void*) { return Make<CVectorSupport>(); }
CItemSink* CreateGroupUrlsListSink(CItemBase*, void*) { return Make<CGroupUrlsListSink>(); }

}  // namespace product::ui
