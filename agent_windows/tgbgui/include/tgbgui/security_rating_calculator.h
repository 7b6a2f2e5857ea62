// The background task that gathers an application's security rating for its properties dialog:
// the agent's rating of the application and the cloud status of the module its record names, as
// one cSecurityRating sent to the dialog (event 0x5666c053).
#pragma once

#include <tgbgui/thread_task.h>

#include <agent/information_providers.h>
#include <tgbgui/settings/event_wrapper.h>

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <cstdint>

class SecurityRatingCalculator final : public CRootTaskBase {
 public:
  static constexpr tDWORD kTaskId = 0x69952253u;
  static constexpr tDWORD kRatingEvent = 0x5666C053u;
  static constexpr tDWORD kSendValue = 0x60;
  static constexpr std::uint32_t kRatingLimit = 30000;

  class GwoInfoCallback;

  // Holds the owner item locked while the task lives; the task belongs to the owner's root.
  SecurityRatingCalculator(CItemBase* owner, std::int64_t applicationId) noexcept;
  ~SecurityRatingCalculator() override;

  // Never stops at a cloud or rating failure: what it got is delivered. Only an application the
  // agent cannot describe ends it without an event.
  void Run() override;

 private:
  CItemBase* owner_;
  std::int64_t applicationId_;
};

// Where a cloud request ends: the completion copies the record and the result into the task's
// cells, then lets the waiting task go on.
class SecurityRatingCalculator::GwoInfoCallback : public app_ctrl::facade::product::ui::IModuleGwoInfoCallback {
 public:
  using Interface = app_ctrl::facade::product::ui::IModuleGwoInfoCallback;
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, Interface>, uvo::InterfaceEntry<Interface::Iid, Interface>>;

  // A new event (a previous one closed), and the cells the completion writes.
  uvo::result_t Init(uvo::result_t* result, app_ctrl::facade::ModuleGwoInfo* info) noexcept;
  void OnCompleted(const app_ctrl::facade::ModuleGwoInfo* info, uvo::result_t result) override;
  void OnFailed(uvo::result_t result) override;
  // Without a time limit: a late answer is still a valid one.
  uvo::result_t Wait() noexcept { return event_.Wait(); }

 private:
  EventWrapper event_;
  uvo::result_t* result_ = nullptr;
  app_ctrl::facade::ModuleGwoInfo* info_ = nullptr;
};

// The callback as a framework object of its own, counted with the module's live objects.
using GwoInfoCallbackObject = uvo::Object<SecurityRatingCalculator::GwoInfoCallback, uvo::SimpleObjectFactory>;
