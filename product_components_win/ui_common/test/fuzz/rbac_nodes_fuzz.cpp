// Read-only node texts from the console applied to a policy section: the input's UTF-16 code
// units, split at NUL, are the nodes. Applying them only ever adds "QNPRSS_ValLck" = true beside a
// "QNPRSS_Mnd", and never changes anything else.

#include <ui_common/rbac_helper.h>

#include <product/common/converter.h>

#include "support/fuzz_require.h"

#include <component/uvo/rtl/ref.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using uvo::Ref;

// Called twice per input, once for the tree that gets changed and once for the untouched one it is
// compared with, so it must build the same content each time.
Ref<QNPAR::Params> Section() {
  Ref<QNPAR::Params> section;
  QNPAR_CreateParams(section.put());
  Ref<QNPAR::Params> made;
  GetParamsByPath(made.put(), {u"QNPRSS_Val", u"a", u"QNPRSS_Val", u"b", u"QNPRSS_Val"}, section.get(), true);
  GetParamsByPath(made.put(), {u"QNPRSS_Val", u"a", u"QNPRSS_Val", u"", u"QNPRSS_Val"}, section.get(), true);
  GetParamsByPath(made.put(), {u"QNPRSS_Val", u"c", u"d"}, section.get(), true);
  return section;
}

// Takes every "QNPRSS_ValLck" out, requiring each to be true beside a "QNPRSS_Mnd".
void StripLocks(QNPAR::Params* params) {
  Ref<QNPAR::Value> lock;
  if (params->GetValueNoThrow(u"QNPRSS_ValLck", lock.put())) {
    uvo::test::Require(params->DoesExist(u"QNPRSS_Mnd") && lock->GetType() == QNPAR::Value::BOOL_T &&
                       static_cast<QNPAR::BoolValue*>(lock.get())->GetValue());
    // Taking the lock out leaves the rest of the section comparable with a fresh one.
    params->DeleteValue(u"QNPRSS_ValLck");
  }
  QNSTD::WstrArray names;
  params->GetNames(names);
  for (std::size_t i = 0; i < names.count; ++i) {
    Ref<QNPAR::Params> child;
    // A name that gives no child section leaves the pointer null and ends this branch. The names
    // array is freed only after the loop has finished with it.
    GetChildParams(child.put(), names.items[i], params, false);
    if (child != nullptr) StripLocks(child.get());
  }
  QNSTD_FreeArrayWSTR(names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two bytes make one code unit and an odd last byte is dropped: 5 bytes give 2 units.
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));

  Ref<QNPAR::ArrayValue> array;
  CreateArrayValue(array.put());
  std::size_t start = 0;
  // The bound is inclusive, so an empty text still gives one empty node and a closing NUL gives an
  // empty last one. For "a", NUL, "b" the pieces start at 0 and 2, and start 4 ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(u'\0', start);
    if (end == std::u16string::npos) end = text.size();
    Ref<QNPAR::StringValue> node;
    QNPAR::CreateValue(text.substr(start, end - start).c_str(), node.put());
    array->SetSize(array->GetSize() + 1);
    array->SetAt(array->GetSize() - 1, node.get());
    start = end + 1;
  }
  Ref<QNPAR::Params> nodes;
  QNPAR_CreateParams(nodes.put());
  nodes->AddValue(u"S", array.get());

  Ref<QNPAR::Params> section = Section();
  plugin::ui::AddRbacLockFlagLockRbacParams(u"S", nodes.get(), section.get());
  StripLocks(section.get());
  Ref<QNPAR::ParamsValue> before;
  Ref<QNPAR::ParamsValue> after;
  Ref<QNPAR::Params> fresh = Section();
  QNPAR::CreateValue(fresh.get(), before.put());
  QNPAR::CreateValue(section.get(), after.put());
  // A change other than the locks taken out above must show here as differing text.
  uvo::test::Require(QNParams::ValueToText(before.get(), u"", u"", true) ==
                     QNParams::ValueToText(after.get(), u"", u"", true));
  return 0;
}
