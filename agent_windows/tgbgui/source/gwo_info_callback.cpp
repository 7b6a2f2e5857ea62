/*
 * Turns the answer to an application reputation request into an event for the GUI.
 * CreateGwoInfoCallback binds a context item, a receiving root and an application id to a callback
 * object. OnCompleted leads to OnFailed or OnComplete; the latter copies the answer into a
 * cApplicationInfo record. Both report through Send, with a null record standing for no answer.
 */
#include <tgbgui/gwo_info_callback.h>
#include <tgbgui/root_exception_trace.h>

#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <product/common/applications.h>
#include <product/common/date_time.h>
#include <product/common/root_client.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/tracer/tracer.h>

#include <quindle/root.h>

#include <exception>
#include <new>
#include <stdexcept>

namespace {

using app_ctrl::facade::ModuleGwoInfo;
using Callback = app_ctrl::facade::product::ui::IModuleGwoInfoCallback;

class GwoInfoCallback : public Callback {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, Callback>, uvo::InterfaceEntry<Callback::Iid, Callback>>;

  GwoInfoCallback(CItemBase* context, CRootItem* receiver, std::uint64_t applicationId) noexcept
      : context_(context), receiver_(receiver), applicationId_(applicationId) {}
  // Nothing in this class locks the context item, so the creator must hand it over already locked;
  // the lock keeps until the callback object is destroyed.
  ~GwoInfoCallback() {
    if (context_ != nullptr) context_->Unlock();
    context_ = nullptr;
  }

  // A completion that reports a failure carries no answer to read.
  uvo::result_t OnCompleted(const ModuleGwoInfo* info, uvo::result_t result) override {
    if (UVO_FAILED(result)) return OnFailed(result);
    return OnComplete(info);
  }

  uvo::result_t OnFailed(uvo::result_t result) override {
    // The receiver is told even of a failure, so that it does not go on waiting. The method then
    // returns success because the failure has been dealt with.
    Send(nullptr);
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              QL_FORMAT_TAG "?\tWocInfoLoader: failed to get module gwo info, id=%I64d, rc=%08X",
              static_cast<std::int64_t>(applicationId_), static_cast<tDWORD>(result));
    return uvo::sOk;
  }

 private:
  tERROR OnComplete(const ModuleGwoInfo* info) noexcept {
    cSerializable* record = nullptr;
    // Tells the handler below whether the event has gone out, so that the receiver gets one event
    // per answer, not a second, empty one.
    bool sent = false;
    tERROR result = quindle::kOk;
    try {
      // Thrown rather than returned, so that a missing answer takes the same path as other
      // exceptions: an empty event, a trace and an error code.
      if (info == nullptr) throw std::invalid_argument("pointer is null");
      IQuindleRoot* const root = g_QuindleRoot;
      const tERROR created = root != nullptr ? root->CreateSerializable(cApplicationInfo::kSerId, &record)
                                             : product::kErrNoRoot;
      if (created < 0 || record == nullptr) {
        record = nullptr;
        Send(nullptr);
        // A success code that came without a record is reported as out of memory.
        return created < 0 ? created : quindle::kErrOutOfMemory;
      }
      auto& application = *static_cast<cApplicationInfo*>(record);
      application.ApplicationId = applicationId_;
      cWoCInfo& reputation = application.Reputation;
      reputation.UsersCount = info->usersCount;
      reputation.TimeStamp = ConvertFileTimeToDateTime(info->fileTime);
      reputation.GroupSharing.Sharing1 = info->groupSharing[0];
      reputation.GroupSharing.Sharing2 = info->groupSharing[1];
      reputation.GroupSharing.Sharing3 = info->groupSharing[2];
      reputation.GroupSharing.Sharing4 = info->groupSharing[3];
      // The outcome is not checked, because Add below reports for each entry whether it found
      // room.
      reputation.GeoSharing.Reserve(static_cast<tDWORD>(info->geoSharing.size()));
      for (const app_ctrl::facade::ModuleGeoSharing& entry : info->geoSharing) {
        // An entry the vector cannot take is left out; the others still come.
        HipsWoCGeoSharingItem* const item = reputation.GeoSharing.Add();
        if (item == nullptr) continue;
        item->Geo1 = entry.region;
        item->Geo2 = entry.share;
      }
      sent = true;
      Send(record);
    } catch (...) {
      if (!sent) Send(nullptr);
      result = ManageCurrentExceptionWithRootTrace("`anonymous-namespace'::GwoInfoCallback::OnComplete");
    }
    // The root that made the record also destroys it. This happens as soon as SendEvent has
    // returned, so a receiver must not keep the pointer.
    if (record != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(record);
    return result;
  }

  // The list's event for this request: with the record, or empty.
  void Send(cSerializable* record) noexcept {
    if (receiver_ == nullptr) return;
    // The value goes with the record: kGwoInfoEventValue when there is one, 0 when the event is
    // empty.
    receiver_->SendEvent(kGwoInfoEvent, record, record != nullptr ? kGwoInfoEventValue : 0, context_, 0);
  }

  CItemBase* context_;
  CRootItem* receiver_;
  std::uint64_t applicationId_;
};

using GwoInfoCallbackObject = uvo::Object<GwoInfoCallback, uvo::SimpleObjectFactory>;

}  // namespace

uvo::result_t CreateGwoInfoCallback(CItemBase* context, CRootItem* receiver, std::uint64_t applicationId,
                                    Callback** out) noexcept {
  // Beyond this check *out is null until creation has succeeded, so a caller that got an error
  // holds no stale pointer.
  if (out == nullptr) return uvo::eInvalidArgument;
  *out = nullptr;
  GwoInfoCallbackObject* object = nullptr;
  const uvo::result_t created = GwoInfoCallbackObject::Create(nullptr, &object, context, receiver, applicationId);
  if (UVO_FAILED(created)) return created;
  *out = object;
  return uvo::sOk;
}
