// The root's object resolution: the names a test made known, each with its display name, which a
// resolved record receives in its second further text.
#include "internal.h"

#include <ornwick/product_calls.h>

#include <component/uvo/text/utf8.h>

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ornwick {

namespace {

// Resolves object names per root from a table the test fills, and keeps each name asked for. A
// lookup reads the name from the record, logs it, and writes the display name back into the same
// record. Names and requests of a root share one entry, so forgetting the root drops both.
struct RootObjects {
  std::map<std::u16string, std::u16string> known;
  std::vector<std::string> requests;
};

tsa::Mutex g_objectsMutex;
std::map<CRootItem*, RootObjects> g_objects TSA_GUARDED_BY(g_objectsMutex);

}  // namespace

// False leaves the record unchanged when the name is unknown. The request is logged before the
// lookup, so unknown names appear in the list too, and a name that cannot be converted appears as
// an empty string. Names must match exactly, including case.
bool ResolveObjectInfo(CRootItem* root, CObjectInfo* info) {
  if (info == nullptr) return false;
  const ProductCalls* const calls = PublishedProductCalls();
  if (calls == nullptr) {
    RefuseWithoutProduct("GetObjectInfo");
    return false;
  }
  const std::u16string name = TextOf(calls->objectText(*info, ObjectText::kName));
  std::u16string displayName;
  {
    tsa::Lock lock(g_objectsMutex);
    RootObjects& objects = g_objects[root];
    std::string request;
    if (uvo::text::Utf16ToUtf8(name.data(), static_cast<std::uint32_t>(name.size()), request) < 0) request.clear();
    objects.requests.push_back(std::move(request));
    const auto found = objects.known.find(name);
    if (found == objects.known.end()) return false;
    displayName = found->second;
  }
  return AssignText(calls->objectText(*info, ObjectText::kText2), displayName.c_str(),
                    quindle::kCodePageUtf16) >= 0;
}

void ForgetObjectInfos(CRootItem* root) {
  tsa::Lock lock(g_objectsMutex);
  g_objects.erase(root);
}

namespace test {

// A null display name makes the name unknown again. Text that is not convertible from UTF-8
// changes no stored name.
void SetObjectInfo(CRootItem* root, const char* name, const char* displayName) {
  if (root == nullptr || name == nullptr) return;
  std::u16string key;
  if (uvo::text::Utf8ToUtf16(name, static_cast<std::uint32_t>(std::strlen(name)), key) < 0) return;
  tsa::Lock lock(g_objectsMutex);
  RootObjects& objects = g_objects[root];
  if (displayName == nullptr) {
    objects.known.erase(key);
    return;
  }
  std::u16string value;
  if (uvo::text::Utf8ToUtf16(displayName, static_cast<std::uint32_t>(std::strlen(displayName)), value) < 0) return;
  objects.known[key] = std::move(value);
}

std::vector<std::string> ObjectInfoRequests(CRootItem* root) {
  tsa::Lock lock(g_objectsMutex);
  const auto found = g_objects.find(root);
  return found != g_objects.end() ? found->second.requests : std::vector<std::string>{};
}

}  // namespace test

}  // namespace ornwick
