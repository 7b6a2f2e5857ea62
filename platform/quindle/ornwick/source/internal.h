// What the sources of ornwick.so share.
#pragma once

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/types.h>

#include <cstdint>
#include <string>
#include <vector>

class CItemProps;
class IQuindleRoot;

namespace ornwick {

// One item of a description section and the items under it.
struct ItemDescription {
  std::string type;
  std::string id;
  std::string alias;
  std::string props;
  std::vector<ItemDescription> children;
};

// The entry's steps: the base GUI's functions published on the root (reason 100) and withdrawn
// (reason 101, with the root).
std::int32_t LoadBaseGui(IQuindleRoot& root, tERROR& result);
void UnloadBaseGui(void* root);
// What new roots answer.
test::RootAnswers RootAnswers();

// Reads a section's text (README.md); false when it does not describe exactly one item.
bool ParseSection(const char* text, ItemDescription& item);

// The base GUI's calls on the plug-in's sinks, each recorded for the tests. They are compiled
// apart, without checks of the sinks' dynamic types: the type information of a sink class lives in
// the module that defines it.
namespace sinks {
// `item` is the item the call is about.
void CreateSink(CItemSink* sink, CItemBase* item, void* context);
void SetItem(CItemSink* sink, CItemBase* item);
void OnInitProps(CItemSink* sink, CItemBase* item, CItemProps* props);
void OnCreate(CItemSink* sink, CItemBase* item);
void OnInit(CItemSink* sink, CItemBase* item);
void OnInited(CItemSink* sink, CItemBase* item);
void OnDestroy(CItemSink* sink, CItemBase* item);
void Destroy(CItemSink* sink, CItemBase* item);
// The dialog sink's OnClosing (slot 50): whether the dialog may close.
bool OnClosing(CItemSink* sink, CItemBase* item, tDWORD* reason);
}  // namespace sinks

}  // namespace ornwick
