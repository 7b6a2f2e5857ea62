// The administration root sink: the root sink of every GUI root of the console plug-in. In front
// of the product's factories it puts the administration operators and sinks; it maps help ids
// through the description's "QwHelpIdsMap", gives the help file, replaces the product's tags in
// localized texts and protects texts with the administration layer.
#pragma once

#include <tgbgui/endpoint_root_sink.h>

#include <cstdint>
#include <utility>
#include <vector>

class CRootSinkAdm : public CEndpointRootSink {
 public:
  // Makes an operator node over the caller's arguments (taking the first it needs and nulling
  // them there); `value` is the row's construction value.
  using tOperatorCreator = cNode* (*)(cNode** args, tDWORD value);
  // Makes the sink of an item; `first` and `second` are the row's construction values.
  using tSinkCreator = CItemSink* (*)(CItemBase* item, void* context, tDWORD first, tDWORD second);

  // A row's creator comes with its class; a row without one counts as a name outside the table.
  // Each gives the creator it replaced; false/null for a name that has no row.
  static tOperatorCreator SetOperatorCreator(const char* name, tOperatorCreator creator) noexcept;
  static tSinkCreator SetSinkCreator(const char* typeName, tSinkCreator creator) noexcept;

  // The integration-server connection sink is made here, with the flag 1, through the creator the
  // integration-server module registers (none without one).
  CRootSinkAdm();
  // The connection sink, then the help-id map, then the endpoint root sink.
  ~CRootSinkAdm() override;

  // The administration operators by exact name; any other name, and a row without a creator,
  // goes to the product's operator factory.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  // The administration sinks by type name, alternative type name or base kind, attached owned
  // (the connection sink unowned); then, always, the product's sink factory.
  void CreateSink(CItemBase* item, void* context) override;
  // The id mapped through "QwHelpIdsMap" (read while the map is empty); an unknown id stays.
  bool GetHelpId(tDWORD* helpId) override;
  // Through the administration layer over the GUI stub's crypto helper; false (the text as it
  // was) without the helper or on a failure.
  bool CryptText(cWString& text, bool encrypt) override;
  // Whether the stored text reads back as the plain one.
  bool IsSameCryptText(const cWString& stored, const cWString& plain) override;
  // The expansion of "%HelpFile%"; empty for a macro the root sink does not know.
  void GetHelpFile(cWString& out) override;
  // The product's tags by the GUI stub's macros.
  void LocalizeText(cWString* text, tWord first, tWord second) override;

  CItemSink* QuorConnectionSink() const noexcept { return m_pQuorConnection; }

 private:
  void ReadHelpIdMap();

  // Declared in construction order: destroyed the other way round.
  std::vector<std::pair<std::int32_t, std::int32_t>> m_HelpIdMap;
  CItemSink* m_pQuorConnection = nullptr;
};
