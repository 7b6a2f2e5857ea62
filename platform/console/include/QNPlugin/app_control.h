#pragma once
// The console's application-control objects that its interface set hands out: the ACL analyzer
// ("PRODUCT_ACL_ANALIZER"), which shows the administrator what an access-control list of
// application categories means, and the editor of the server's custom application categories
// ("APP_CATEGORIES"). Errors are the library's QNERR::Error, thrown by pointer. The slots are ours.

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <pal/user.h>

#include <cstdint>

namespace QNPlugin {

class IAclAnalyzer : public QNSTD::QNBaseQI {
 public:
  // 3: analyses the ACL in `acl` (borrowed) in a window under `window`; true when the
  // administrator changed something.
  virtual bool Analyze(HWND window, QNPAR::Params* acl) = 0;
  // 4
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IAclAnalyzer() = default;
};

class IAppCategories : public QNSTD::QNBaseQI {
 public:
  // 3: lets the administrator create a category; true when one was created. `out` receives a new
  // container (or null) holding the new category's id under "uuid" (BINARY_T, 16 bytes).
  virtual bool AddCategory(QNPAR::Params** out) = 0;
  // 4: lets the administrator edit the category whose 16 id bytes `id` holds (borrowed); true
  // when it was changed.
  virtual bool EditCategory(QNPAR::BinaryValue* id) = 0;
  // 5
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IAppCategories() = default;
};

}  // namespace QNPlugin
