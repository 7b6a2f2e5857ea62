/*
 * Three script operators that look up an application id by path, build a list of process records,
 * and ask for a process to be ended. Their Exec methods share one pattern: clear the result, stop
 * if this is not an executing pass, evaluate the arguments, then call a provider or service. A
 * missing argument, a missing provider or a failed lookup is not reported to the expression as an
 * error: Exec still returns true and the result stays cleared, or the chain is shorter. The
 * process list is kept in the node itself, because the result only points at it.
 */
#include <tgbgui/process_operators.h>

#include <tgbgui/agent_providers.h>
#include <tgbgui/module_info.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>

#include <product/common/wstring.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/tracer/tracer.h>

#include <quindle/core.h>

#include <typeinfo>

namespace {

constexpr char kSourceFile[] = "agent_windows\\tgbgui\\process_operators";
constexpr tDWORD kSerializableBufferLength = 0xFFFFFFFFu;

}  // namespace

// ---- "appIDFromAppPath" ----

bool cNodeAppIDFromAppPath::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  // Clearing first gives the early returns below an empty value instead of whatever the caller's
  // variable held before.
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeAppIDFromAppPath::Func");
  // Without a GUI stub there is no provider to ask.
  if (!plugin::HasGuiStub()) return true;
  const auto provider = tgbgui::GuiAppInfoByPathProvider();
  if (!provider) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError,
              "gui\tcNodeAppIDFromAppPath: cannot get application info provider");
    return true;
  }
  if (args_[0] == nullptr) return true;
  cNodeValue argument;
  EvalArg(args_[0], context, argument);
  cWString path;
  argument.ToWString(path);
  if (path.IsEmpty()) return true;

  tgbgui::ApplicationInfoRecord record;
  const uvo::result_t answer = provider->GetApplicationInfo(path.Text(), &record);
  if (UVO_FAILED(answer)) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError,
              "gui\tcNodeAppIDFromAppPath: cannot get applicaiton info, error=%08X", static_cast<tDWORD>(answer));
    return true;
  }
  // Reached only after the provider succeeded, so a cleared result means that no id was found.
  result.SetInt64(record.applicationId);
  return true;
}

// ---- "processChain" ----

bool cNodeProcessChain::GetProcessInfo(cProcessGroupInfo& record, std::uint64_t processId) {
  // Failures caught here are traced and turned into false, so that one process that cannot be read
  // does not end the whole chain.
  try {
    const auto provider = tgbgui::GuiProcessInfoProvider();
    if (!provider) throw uvo::CheckResultFailedException(kSourceFile, __LINE__, uvo::eInvalidState);
    tgbgui::ProcessInfoRecord process;
    // The provider takes the 64-bit id as two halves, low first: 0x0000000200000001 is passed as 1
    // and 2.
    UVO_CHECK_RESULT_AT(provider->GetProcessInfo(static_cast<std::uint32_t>(processId),
                                                 static_cast<std::uint32_t>(processId >> 32), &process),
                        kSourceFile, __LINE__);
    ConvertToProcessInfo(process, record);
    return true;
  } catch (const uvo::ResultCodeException& failure) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError,
              "gui\tcNodeProcessChain: cannot get process info, line=%d, error=%08X", static_cast<int>(failure.Line()),
              static_cast<tDWORD>(failure.ResultCode()));
  } catch (const std::bad_cast&) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError,
              "gui\tcNodeProcessChain: cannot get process info, cast error");
  }
  return false;
}

bool cNodeProcessChain::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeProcessChain::Exec");
  if (args_[0] == nullptr) return true;
  cNodeValue ids;
  EvalArg(args_[0], context, ids);
  const cNodeDataRef* const reference = ids.GetDataRef();
  // The type id must be checked before the cast below, since the reference carries its data as an
  // untyped pointer.
  if (reference == nullptr || reference->typeId != kIdVectorType || reference->data == nullptr) return true;
  const auto& idVector = *static_cast<const cVector<std::uint64_t>*>(reference->data);

  // The records of the previous run go here, so a result from an earlier Exec of this node must
  // not be used after this point.
  processes_.Clear();
  const auto add = [this](std::uint64_t processId) {
    cProcessGroupInfo record;
    // Ids that cannot be read are left out: three ids with one failed lookup give two records.
    // Order is kept and repeated ids are not merged.
    if (GetProcessInfo(record, processId)) UVO_CHECK_AT(processes_.AddCopy(record) != nullptr, kSourceFile, __LINE__);
  };
  for (const std::uint64_t processId : idVector) add(processId);
  // The optional second argument is a single id, and its record goes after those of the vector.
  if (args_[1] != nullptr) {
    cNodeValue further;
    EvalArg(args_[1], context, further);
    add(static_cast<std::uint64_t>(further.ToInt64()));
  }
  result.SetDataRef({&processes_, cProcessGroupInfo::kSerId, 0});
  return true;
}

// ---- "terminateProcess" ----

bool cNodeTerminateProcess::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeTerminateProcess::Func");
  if (args_[0] == nullptr || !plugin::HasGuiStub()) return true;
  const hOBJECT monitor = plugin::GuiStubLazyService("Corvane");
  if (monitor == nullptr) return true;
  cNodeValue argument;
  EvalArg(args_[0], context, argument);
  cProcessPidInfo record;
  // Keeps the low 32 bits of the value: 0x0000000500001234 becomes 0x1234.
  record.Pid1 = static_cast<tDWORD>(static_cast<std::uint64_t>(argument.ToInt64()));
  tDWORD length = kSerializableBufferLength;
  QlSystemOf(monitor)->SendMessage(kMsgClassProcessMonitor, kMsgTerminateProcess, nullptr, &record, &length);
  return true;
}
