/*
 * Fetches cloud statistics asynchronously from a remote service and shows them in a dialog. The
 * update_statistic operator makes a node that calls UpdateStatistics, which creates the handler
 * object on first use, gets the service through the remote locator and hands it the handler. The
 * answer arrives later in OnData, which passes the record to TakeCloudInfo to fill m_Fields and
 * redraw the item. Views reach those fields through the bindings GetBinding makes by name. Handler
 * and dialog share one pointer under the handler's mutex, and the dialog must clear it before it
 * goes away.
 */
#include <ui_common/gwo_statistics_dialog.h>
#include <ui_common/hips_lists.h>

#include <tgbgui/node_value.h>
#include <tgbgui/ql_uvo_remote.h>

#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <product/common/date_time.h>
#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/tracer/tracer.h>

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <exception>

namespace {

// Type code passed to BindSinkField for knownFilesPercentage, the one double among the bound
// fields; the rest use quindle type ids.
constexpr tDWORD kBindingDouble = 32;

template <class... Args>
void CloudTrace(tDWORD level, const char* format, Args... args) {
  RootTrace(g_QuindleRoot, level, format, args...);
}

}  // namespace

// The agent's answers reach the dialog through it. The pointer is cleared by the dialog's
// destructor under the same lock the answer holds while it writes, so an answer racing the close
// either finishes first or finds no dialog.
class GuiCloudInfoHandlerImpl : public gwo::cloud_info::ICloudInfoHandler {
 public:
  using Handler = gwo::cloud_info::ICloudInfoHandler;
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, Handler>, uvo::InterfaceEntry<Handler::Iid, Handler>>;

  explicit GuiCloudInfoHandlerImpl(uvo::IServiceLocator* /*locator*/) noexcept {}

  // Takes the dialog to serve, or null to cut the link. Since it waits for mutex_, a call with
  // null returns only after an OnData that is using the dialog has finished with it.
  void Init(CGwoStatisticsDialog* dialog) {
    tsa::Lock lock(mutex_);
    dialog_ = dialog;
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tGuiCloudInfoHandlerImpl init");
  }

  uvo::result_t OnData(const gwo::cloud_info::CloudInfoRecord* record) override {
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tData...received");
    tsa::Lock lock(mutex_);
    // A null dialog means the window has gone or was not set yet, and a null record has nothing to
    // show. Both are answered with success, so the sender sees no error.
    if (dialog_ == nullptr || record == nullptr) return uvo::sOk;
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tCGwoStatisticsDialog data received");
    dialog_->TakeCloudInfo(*record);
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tCGwoStatisticsDialog window updated");
    return uvo::sOk;
  }

  // Leaves the dialog untouched, so figures from an earlier answer stay in its fields.
  uvo::result_t OnNotAvailable() override {
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tData...not available");
    return uvo::sOk;
  }

 private:
  tsa::Mutex mutex_;
  CGwoStatisticsDialog* dialog_ TSA_GUARDED_BY(mutex_) = nullptr;
};

namespace {
using CloudInfoHandlerObject = uvo::Object<GuiCloudInfoHandlerImpl, uvo::LocatorObjectFactory>;
}  // namespace

// Operator node that starts a request when it is executed. It keeps a plain reference, so the
// dialog must outlive the node.
class CGwoStatisticsDialog::cNodeUpdateStatistic : public cNode {
 public:
  explicit cNodeUpdateStatistic(CGwoStatisticsDialog& dialog) noexcept : m_dialog(dialog) {
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\t+cNodeUpdateStatistic created");
  }
  ~cNodeUpdateStatistic() override { CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\t-cNodeUpdateStatistic"); }

  bool Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) override {
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tcNodeUpdateStatistic::Exec");
    // Without execute no request is sent and result is left as it was, yet the call still counts
    // as successful.
    if (!execute) {
      CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tcNodeUpdateStatistic::Exec(!get)");
      return true;
    }
    // 1 means the request was sent, not that the figures have arrived; 0 stands for any failure
    // inside UpdateStatistics.
    result.SetInt64(m_dialog.UpdateStatistics() ? 1 : 0);
    return true;
  }

 private:
  CGwoStatisticsDialog& m_dialog;
};

CGwoStatisticsDialog::CGwoStatisticsDialog() noexcept = default;

CGwoStatisticsDialog::~CGwoStatisticsDialog() {
  // Null when no update ever got as far as creating the handler. Otherwise the link is cut before
  // the reference is dropped, because another holder of the handler could still deliver an answer
  // to it.
  if (m_pCallback != nullptr) {
    m_pCallback->Init(nullptr);
    m_pCallback.reset();
  }
}

void* CGwoStatisticsDialog::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  struct Entry {
    const char* name;
    std::size_t offset;
    tDWORD type;
  };
  // Each name maps to an offset inside Fields and a type code. The code must agree with the
  // member's C++ type, since the binding works on the raw address; a new field needs a row here
  // and an assignment in TakeCloudInfo.
  static constexpr Entry kBindings[] = {
      {"whiteApplications", offsetof(Fields, whiteApplications), quindle::kTypeUInt64},
      {"malwareApplications", offsetof(Fields, malwareApplications), quindle::kTypeUInt64},
      {"totalFiles", offsetof(Fields, totalFiles), quindle::kTypeUInt64},
      {"knownFilesPercentage", offsetof(Fields, knownFilesPercentage), kBindingDouble},
      {"protectedUsers", offsetof(Fields, protectedUsers), quindle::kTypeUInt64},
      {"blockedThreats", offsetof(Fields, blockedThreats), quindle::kTypeUInt64},
      {"categorizedFileCounter", offsetof(Fields, categorizedFileCounter), quindle::kTypeUInt64},
      {"responseTimestamp", offsetof(Fields, responseTimestamp), quindle::kTypeDateTime},
  };
  if (name == nullptr) return nullptr;
  for (const Entry& entry : kBindings) {
    if (std::strcmp(entry.name, name) == 0) {
      // For "totalFiles" the address is the start of m_Fields plus offsetof(Fields, totalFiles),
      // bound as a 64-bit integer. Names are compared exactly, case included, and an unknown one
      // yields null.
      return BindSinkField(m_pItem, reinterpret_cast<char*>(&m_Fields) + entry.offset, entry.type);
    }
  }
  return nullptr;
}

cNode* CGwoStatisticsDialog::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  if (name == nullptr || std::strcmp(name, "update_statistic") != 0) return nullptr;
  return new cNodeUpdateStatistic(*this);
}

// Starts a request and returns without waiting for the answer. Both exceptions and failed steps
// end as a trace line and false, so nothing is thrown to the operator node.
bool CGwoStatisticsDialog::UpdateStatistics() {
  try {
    // The handler is made once and kept, so later updates reuse it, even when the service could
    // not be reached the first time.
    if (m_pCallback == nullptr) {
      CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\ttry get IServiceLocator...");
      const uvo::iface_ptr_t<uvo::IServiceLocator> locator = uvo::adopt_iface(GetPluginServiceLocator());
      if (locator == nullptr) {
        CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tget IServiceLocator failed");
        return false;
      }
      CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\ttry create callback...");
      uvo::iface_ptr_t<CloudInfoHandlerObject> created;
      const uvo::result_t made = CloudInfoHandlerObject::Create(locator.get(), created.put());
      if (UVO_FAILED(made)) throw uvo::CreateInstanceException(gwo::cloud_info::ICloudInfoHandler::Iid, made);
      if (created == nullptr) {
        CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tcreate GuiCloudInfoHandlerImpl failed");
        return false;
      }
      CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tinit callback...");
      // Moves the reference from created to m_pCallback without changing the count. Init follows
      // before the handler is given to the service, so no answer can find it without its dialog.
      m_pCallback.attach(created.detach());
      m_pCallback->Init(this);
      CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tcallback inited");
    }

    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\ttry get ICloudInfoService...");
    const uvo::iface_ptr_t<uvo::IServiceLocator> agent = GetRemoteServiceLocator();
    uvo::iface_ptr_t<gwo::cloud_info::ICloudInfoService> service;
    const uvo::result_t got = agent->GetInterface(gwo::cloud_info::ICloudInfoService::Iid, 0, service.put_void());
    if (UVO_FAILED(got)) throw uvo::GetInterfaceException(gwo::cloud_info::ICloudInfoService::Iid, got);
    if (!service) {
      CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tget ICloudInfoService failed");
      return false;
    }
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tget ICloudInfoService succesed");
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\ttry get data...");
    const uvo::result_t asked = service->AsyncGet(m_pCallback.get());
    if (UVO_FAILED(asked)) {
      CloudTrace(uvo::trace::LevelError, "GWO_Cloud\tCan't CloudInfoService::AsyncGet failed: 0x%x(uvo)",
                 static_cast<tDWORD>(asked));
      return false;
    }
    CloudTrace(uvo::trace::LevelWarning, "GWO_Cloud\tget data...called");
    return true;
  } catch (const std::exception& exception) {
    CloudTrace(uvo::trace::LevelError, "GWO_Cloud\tCGwoStatisticsDialog::UpdateStatistics() failed : %s",
               exception.what());
  } catch (...) {
    CloudTrace(uvo::trace::LevelError, "GWO_Cloud\tCGwoStatisticsDialog::UpdateStatistics() failed : %s",
               "unknown exception");
  }
  return false;
}

// Copies one record into the bound fields. OnData calls it with the handler's mutex held, which
// keeps the dialog's destructor waiting until the redraw is done.
void CGwoStatisticsDialog::TakeCloudInfo(const gwo::cloud_info::CloudInfoRecord& record) {
  m_Fields.whiteApplications = static_cast<std::int64_t>(record.whiteApplications);
  m_Fields.malwareApplications = static_cast<std::int64_t>(record.malwareApplications);
  m_Fields.totalFiles = static_cast<std::int64_t>(record.totalFiles);
  m_Fields.knownFilesPercentage = static_cast<double>(record.knownFilesPercentage);
  m_Fields.protectedUsers = static_cast<std::int64_t>(record.protectedUsers);
  m_Fields.blockedThreats = static_cast<std::int64_t>(record.blockedThreats);
  // 32 bits with a zero high half: a counter with its top bit set stays positive.
  m_Fields.categorizedFileCounter = static_cast<std::int64_t>(static_cast<std::uint64_t>(record.categorizedFileCounter));
  m_Fields.responseTimestamp = ConvertFileTimeToDateTime(record.responseTime);
  // The redraw comes after the last field is written, so the view doesn't mix old and new figures.
  // Without an item the values are still stored.
  if (m_pItem != nullptr) {
    m_pItem->UpdateView(0);
    m_pItem->Refresh();
  }
}

namespace product::ui {

CItemSink* CreateGwoStatisticsDialogSink(CItemBase* /*item*/, void* /*context*/) { return new CGwoStatisticsDialog(); }

}  // namespace product::ui
