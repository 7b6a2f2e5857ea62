/*
 * Runs a web control access test for a dialog and presents the outcome. The sink offers its input,
 * output, first rule and state as bindable fields, and OnInit puts the bound settings into the
 * input. The check_rule operator then starts CheckRule, which passes the input to a service, names
 * unnamed rules, splits off the first applied rule and refreshes the item.
 */
#include <component/uvo/tracer/tracer.h>
#include <ui_common/feature_lists.h>
#include <ui_common/hips_lists.h>
#include <ui_common/wc_test_access.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <quindle/web_control_test_access_service.h>
#include <quindle/type_ids.h>
#include <tgbgui/bound_object.h>
#include <tgbgui/item_props.h>
#include <tgbgui/node_value.h>

#include <cstring>

namespace {

constexpr char kServiceName[] = "WebControlTestAccessService";

}  // namespace

// Runs the test whatever its arguments; the result value stays as it was.
class CWebCOntrolTestAccess::cNodeCheckRule : public cNode {
 public:
  explicit cNodeCheckRule(CWebCOntrolTestAccess& sink) noexcept : m_sink(sink) {}
  bool Exec(cNodeValue& /*result*/, cNodeContext* /*context*/, bool /*execute*/) override {
    // The service is obtained through the GUI stub, so without a stub nothing is run and the state
    // stays unchanged.
    if (plugin::HasGuiStub()) m_sink.CheckRule();
    return true;
  }

 private:
  CWebCOntrolTestAccess& m_sink;
};

CWebCOntrolTestAccess::~CWebCOntrolTestAccess() = default;

// Hands out members by address together with a type id, so each id must fit the type of its
// member. Unknown names give null.
void* CWebCOntrolTestAccess::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "WCAccessOutput") == 0) return BindSinkField(m_pItem, &m_Output, cWebControlTestAccessOutput::kSerId);
  if (std::strcmp(name, "WCAccessInput") == 0) return BindSinkField(m_pItem, &m_Input, cWebControlTestAccessInput::kSerId);
  if (std::strcmp(name, "FirstRule") == 0) {
    return BindSinkField(m_pItem, &m_FirstRule, cWebControlTestAccessAppliedRule::kSerId);
  }
  if (std::strcmp(name, "CheckState") == 0) return BindSinkField(m_pItem, &m_nCheckState, quindle::kTypeUInt32);
  return nullptr;
}

cNode* CWebCOntrolTestAccess::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  if (name == nullptr || std::strcmp(name, "check_rule") != 0) return nullptr;
  return new cNodeCheckRule(*this);
}

void CWebCOntrolTestAccess::OnInitProps(CItemProps* props) {
  m_DefRulesNames.clear();
  if (props == nullptr) return;
  CItemPropVals& values = props->Get("defRulesNames", false);
  // The values form pairs stored one after another, hence the step of 2. An odd last value is
  // dropped: 5 values give 2 pairs. Testing i + 1 also copes with an empty list, where a count
  // minus one would wrap around.
  for (tDWORD i = 0; i + 1 < values.Count(); i += 2) m_DefRulesNames.emplace_back(values.GetText(i), values.GetText(i + 1));
}

void CWebCOntrolTestAccess::OnInit() {
  m_pSettings = BoundObject<cQlWebCtrlSettings>(m_pItem);
  // The settings are copied once, here. CheckRule does not fetch them again, so a test runs on the
  // settings as they were at this point.
  if (m_pSettings != nullptr) m_Input.Settings = *m_pSettings;
}

tERROR CWebCOntrolTestAccess::CheckRule() {
  // Stays in place if the service cannot be obtained: the dialog then sees kErrUnexpected, while
  // the method returns the service's own error.
  m_nCheckState = quindle::kErrUnexpected;
  tERROR result = quindle::kOk;
  const hOBJECT service = plugin::GuiStubLazyService(kServiceName);
  if (service == nullptr) {
    result = plugin::GuiStubLazyServiceResult(kServiceName);
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelCritical,
              "gui\tGUI::Can't get Web Control Test Access service: %terr", result);
  } else {
    // Removes the rules of an earlier test before the service fills the output.
    m_Output.AppliedRules.Clear();
    result = reinterpret_cast<IQuindleWebControlTestAccessService*>(service)->CheckAccess(&m_Input, &m_Output);
    if (!m_DefRulesNames.empty()) {
      // The default rule comes without a name; the dialog's description names it.
      const cWString name(product::ui::GuiTextById(m_pItem, m_DefRulesNames.front().second.c_str()).c_str());
      for (cWebControlTestAccessAppliedRule& rule : m_Output.AppliedRules) {
        if (rule.RuleName.IsEmpty()) rule.RuleName = name;
      }
    }
    // The first rule is shown on its own, so it leaves the list: of 3 applied rules, 2 remain in
    // the output. This has to follow the naming loop, or the first rule could be taken over
    // without a name.
    if (m_Output.AppliedRules.Count() != 0) {
      m_FirstRule.Applied1 = m_Output.AppliedRules[0].Applied1;
      m_FirstRule.RuleName = m_Output.AppliedRules[0].RuleName;
      m_Output.AppliedRules.Remove(0);
    }
    m_nCheckState = result;
  }
  // Done on both paths, so that the state of a failed attempt is shown too.
  if (m_pItem != nullptr) m_pItem->Refresh();
  return result;
}

namespace product::ui {

CItemSink* CreateWebControlTestAccessSink(CItemBase* /*item*/, void* /*context*/) { return new CWebCOntrolTestAccess(); }

}  // namespace product::ui
