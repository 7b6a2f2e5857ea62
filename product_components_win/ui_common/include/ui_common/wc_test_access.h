// The web-control access test: the conditions of one web access tested on the agent against the
// rules as they are being edited; the first applied rule is shown apart from the others.
#pragma once

#include <tgbgui/dialog_sink.h>
#include <tgbgui/node.h>

#include <product/common/web_control.h>

#include <string>
#include <utility>
#include <vector>

class CWebCOntrolTestAccess : public CDialogSink {
 public:
  class cNodeCheckRule;

  CWebCOntrolTestAccess() noexcept = default;
  ~CWebCOntrolTestAccess() override;

  // "WCAccessOutput", "WCAccessInput", "FirstRule", "CheckState"; other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "check_rule"; other names none.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // "defRulesNames": pairs of a name and a text id.
  void OnInitProps(CItemProps* props) override;  // 7
  // The policy's web-control settings copied into the input, so the test runs on the rules edited.
  void OnInit() override;  // 12

  // Runs the test on the agent's service: its result (the service's load failure when it cannot be
  // had, with the output kept).
  tERROR CheckRule();

  cWebControlTestAccessInput& Input() noexcept { return m_Input; }
  const cWebControlTestAccessOutput& Output() const noexcept { return m_Output; }
  const cWebControlTestAccessAppliedRule& FirstRule() const noexcept { return m_FirstRule; }
  tERROR CheckState() const noexcept { return m_nCheckState; }

 private:
  cWebControlTestAccessOutput m_Output;
  cWebControlTestAccessInput m_Input;
  cQlWebCtrlSettings* m_pSettings = nullptr;
  cWebControlTestAccessAppliedRule m_FirstRule;
  std::vector<std::pair<std::string, std::string>> m_DefRulesNames;
  tERROR m_nCheckState = quindle::kErrUnexpected;
};

namespace product::ui {

// The sink factory's creator of a "wc_testaccess" dialog, owned by the caller until attached.
CItemSink* CreateWebControlTestAccessSink(CItemBase* item, void* context);

}  // namespace product::ui
