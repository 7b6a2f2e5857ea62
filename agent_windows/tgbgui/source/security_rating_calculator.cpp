/*
 * Collects an application's security rating in a thread task and sends it to the root as an event.
 * Run looks up the application, starts an asynchronous cloud request for its module, asks the
 * rating provider in the meantime, then waits for the cloud answer and adds it to the same record.
 * Without the application's record the task ends early, whereas a failure of either source is
 * traced and the rest is still delivered. The callback links the two sides: it writes through
 * pointers to Run's local variables and sets the event Run waits on.
 */
#include <tgbgui/security_rating_calculator.h>

#include <tgbgui/agent_providers.h>
#include <tgbgui/module_info.h>

#include <gui_runtime/root_trace.h>

#include <product/common/trusted_apps.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/tracer/tracer.h>

#include <quindle/root.h>

// The application-control trace tag before every line of the task.
#define RATING_FORMAT(text) QL_FORMAT_TAG "?\t" text

namespace {

using app_ctrl::facade::ModuleGwoInfo;

// Trace level for failures that leave the rating incomplete but do not stop the task.
constexpr tDWORD kLevelPartial = 350;
// Position of the cloud answer among the status bytes, so the record needs at least 5 of them.
constexpr std::size_t kCloudStatusIndex = 4;

// The rating's parts in the settings model's record: its flag, its text and the word after it,
// and its value; the cloud status goes into the reputation record's status bytes.
void FillRating(cSecurityRating& rating, const app_ctrl::facade::SecurityRatingInfo& info) {
  // Any non-zero flag is stored as 1.
  rating.Rating1 = info.flag != 0 ? 1 : 0;
  // Assign takes its length in bytes, so 10 UTF-16 units are passed as 20. Empty or refused text
  // leaves the field cleared.
  const auto bytes = static_cast<tDWORD>(info.text.size() * sizeof(char16_t));
  if (bytes == 0 || rating.Detection.Detect1.Assign(info.text.data(), quindle::kCodePageUtf16, bytes) < 0) {
    rating.Detection.Detect1.Clear();
  }
  rating.Detection.Detect2 = 0;
  rating.Rating6 = info.rating;
}

}  // namespace

// ---- the callback ----

uvo::result_t SecurityRatingCalculator::GwoInfoCallback::Init(uvo::result_t* result, ModuleGwoInfo* info) noexcept {
  // The event must exist before a request starts, since completion sets it and Run waits on it.
  // Both pointers are borrowed, not owned, and must stay valid until the request completes.
  if (const uvo::result_t created = event_.Create(); UVO_FAILED(created)) return created;
  result_ = result;
  info_ = info;
  return uvo::sOk;
}

uvo::result_t SecurityRatingCalculator::GwoInfoCallback::OnCompleted(const ModuleGwoInfo* info, uvo::result_t result) {
  *result_ = result;
  // The result and the info are both written before the event is set, so a waiter that wakes finds
  // them complete. A failure or a null info leaves the caller's info untouched.
  if (!UVO_FAILED(result) && info != nullptr) *info_ = *info;
  event_.Set();
  return uvo::sOk;
}

uvo::result_t SecurityRatingCalculator::GwoInfoCallback::OnFailed(uvo::result_t result) {
  *result_ = result;
  // A failed request sets the event too, otherwise Run would go on waiting for an answer that is
  // not coming.
  event_.Set();
  return uvo::sOk;
}

// ---- the task ----

SecurityRatingCalculator::SecurityRatingCalculator(CItemBase* owner, std::int64_t applicationId) noexcept
    : CRootTaskBase(owner != nullptr ? owner->GetRoot() : nullptr, kTaskId), owner_(owner), applicationId_(applicationId) {
  // The lock lasts as long as the task, because Run passes the owner to SendEvent as its last
  // step. The destructor gives it back.
  if (owner_ != nullptr) owner_->Lock();
}

SecurityRatingCalculator::~SecurityRatingCalculator() {
  if (owner_ != nullptr) owner_->Unlock();
}

void SecurityRatingCalculator::Run() {
  const auto applications = tgbgui::GuiAppInfoByIdProvider();
  if (!applications) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, RATING_FORMAT("Failed to get ApplicationInfoProvider"));
    return;
  }
  tgbgui::ApplicationInfoRecord application;
  if (const uvo::result_t found = applications->GetApplicationInfo(applicationId_, &application); UVO_FAILED(found)) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              RATING_FORMAT("Failed to get application info: appId=%I64d, result=0x%08X"), applicationId_,
              static_cast<tDWORD>(found));
    return;
  }

  // The cloud request runs while the rating provider answers.
  uvo::result_t cloudResult = uvo::eUnexpected;
  // Declared before the callback, which keeps a pointer to it and to cloudResult. The latter
  // starts as an error, so a request without an answer is not taken for a success.
  ModuleGwoInfo cloudInfo;
  uvo::iface_ptr_t<GwoInfoCallbackObject> callback;
  if (const auto cloud = tgbgui::GuiModuleGwoInfoProvider(); !cloud) {
    RootTrace(g_QuindleRoot, kLevelPartial, RATING_FORMAT("Failed to get ModuleGwoInfoProvider"));
  } else {
    uvo::iface_ptr_t<uvo::IServiceLocator> locator;
    // The returned pointer is adopted as it is, without another reference being added.
    locator.attach(GetPluginServiceLocator());
    uvo::result_t made = GwoInfoCallbackObject::Create(locator.get(), callback.put());
    if (!UVO_FAILED(made)) made = callback->Init(&cloudResult, &cloudInfo);
    if (UVO_FAILED(made)) {
      RootTrace(g_QuindleRoot, kLevelPartial, RATING_FORMAT("Failed to crate GwoInfoCallback: result=0x%08X"),
                static_cast<tDWORD>(made));
      callback = nullptr;
    } else if (const uvo::result_t started = cloud->RequestModuleGwoInfo(application.moduleId, callback.get());
               UVO_FAILED(started)) {
      RootTrace(g_QuindleRoot, kLevelPartial,
                RATING_FORMAT("Failed to start async GWO module info retrieving operation: moduleId=%I64d, result=0x%08X"),
                application.moduleId, static_cast<tDWORD>(started));
      // A null callback tells the code below that there is nothing to wait for. Waiting for a
      // request that did not start would depend on an event that no one sets.
      callback = nullptr;
    }
  }

  // Both sources fill this one record, so if one fails the other's part is still delivered.
  cSecurityRating rating;
  if (const auto ratings = tgbgui::GuiSecurityRatingProvider(); !ratings) {
    RootTrace(g_QuindleRoot, kLevelPartial, RATING_FORMAT("Failed to get ApplicationSecurityRatingProvider"));
  } else {
    app_ctrl::facade::SecurityRatingInfo info;
    if (const uvo::result_t rated = ratings->GetSecurityRating(applicationId_, kRatingLimit, &info); UVO_FAILED(rated)) {
      RootTrace(g_QuindleRoot, kLevelPartial,
                RATING_FORMAT("Failed to get application security rating info: appId=%I64d, result=0x%08X"),
                applicationId_, static_cast<tDWORD>(rated));
    } else {
      FillRating(rating, info);
    }
  }

  if (callback) {
    // Two failures are told apart here: the wait itself going wrong, and the request finishing
    // with an error in cloudResult.
    if (const uvo::result_t waited = callback->Wait(); UVO_FAILED(waited)) {
      RootTrace(g_QuindleRoot, kLevelPartial, RATING_FORMAT("Failed to wait GWO request completion: moduleId=%I64d, result=0x%08X"),
                application.moduleId, static_cast<tDWORD>(waited));
    } else if (UVO_FAILED(cloudResult)) {
      RootTrace(g_QuindleRoot, kLevelPartial, RATING_FORMAT("Unable to get module GWO info: moduleId=%I64d, result=0x%08X"),
                application.moduleId, static_cast<tDWORD>(cloudResult));
    } else {
      auto& status = rating.Reputation.Record;
      // The record grows only when it is too short: a count of 4 becomes 5, while a longer one
      // keeps its size. The count is tested again before the write in case Resize did not provide
      // the room.
      if (status.Count() <= kCloudStatusIndex) status.Resize(kCloudStatusIndex + 1);
      if (status.Count() > kCloudStatusIndex) status[kCloudStatusIndex] = static_cast<std::uint8_t>(cloudInfo.status);
    }
    callback = nullptr;
  }

  // The dialog gets an object of the root's, which the root holds until the event is handled.
  CRootItem* const root = Root();
  if (root == nullptr || g_QuindleRoot == nullptr) return;
  cSerializable* delivered = nullptr;
  if (g_QuindleRoot->CreateSerializable(cSecurityRating::kSerId, &delivered) < 0 || delivered == nullptr) return;
  // The event is sent only if the whole rating was copied into the root's object.
  if (delivered->Assign(&rating, false, false) >= 0) root->SendEvent(kRatingEvent, delivered, kSendValue, owner_, 0);
  // Reached whether or not the copy succeeded, so the created object is given back on both paths.
  g_QuindleRoot->DestroySerializable(delivered);
}
