// The profile store fixture with the base GUI loaded (a root item for the console's event
// texts), and readers of the notification section and the event list.
#pragma once

#include <tgbgui/base_gui_calls.h>

#include <plugin/qvnotifyhelper.h>

#include <product/common/converter.h>
#include <product/common/params_access.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/plugin.h>

#include "profile_adm_fixture.h"

#include <string>
#include <vector>

namespace plugin::test {

class NotifyTest : public ProfileAdmTest {
 protected:
  void SetUp() override {
    ProfileAdmTest::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    gui_ = ornwick::test::CreateRoot(nullptr);
    ASSERT_NE(gui_, nullptr);
  }
  void TearDown() override {
    helper_.m_EventList.Clear();
    if (gui_ != nullptr) gui_->Destroy();
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    ProfileAdmTest::TearDown();
  }

  // A severity group of the helper's list holding the events in order (component 1).
  void AddGroup(tDWORD severity, std::initializer_list<tDWORD> events) {
    cBLNotifySettingsPerSeverity_NDP* const group = helper_.m_EventList.Add();
    ASSERT_NE(group, nullptr);
    group->Severity = severity;
    const int index = static_cast<int>(helper_.m_EventList.Count() - 1);
    for (const tDWORD id : events) helper_.AppendEvent(index, severity, id, 1);
  }

  // The array of a severity key of a section, or null.
  static Ref<QNPAR::ArrayValue> SeverityArray(QNPAR::Params* section, const char16_t* key) {
    Ref<QNPAR::Params> severity;
    GetParamsByPath(severity.put(), {u"QNPRSS_Val", u"QNPRSS_EVPNotifications", u"QNPRSS_Val", key}, section, false);
    if (severity == nullptr) return {};
    Ref<QNPAR::ArrayValue> array;
    array.attach(plugin::ParamsGetArrayEntry(severity.get(), u"QNPRSS_Val"));
    return array;
  }

  // The event type names of a severity's entries, in order.
  static std::vector<std::u16string> EntryNames(QNPAR::Params* section, const char16_t* key) {
    std::vector<std::u16string> names;
    const Ref<QNPAR::ArrayValue> array = SeverityArray(section, key);
    if (array == nullptr) return names;
    for (std::size_t i = 0; i < array->GetSize(); ++i) {
      auto* const entry = static_cast<QNPAR::ParamsValue*>(array->GetAtNoAddRef(i))->GetValue();
      Ref<QNPAR::Params> type;
      GetParamsByPath(type.put(), {u"QNPRSS_Val", u"QNEVP_ND_EVETN_TYPE"}, entry, false);
      const char16_t* const text = type != nullptr ? plugin::ParamsGetStringValue(type.get(), u"QNPRSS_Val") : nullptr;
      names.emplace_back(text != nullptr ? text : u"<none>");
    }
    return names;
  }

  CQVNotifyHelper helper_;
  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
};

}  // namespace plugin::test
