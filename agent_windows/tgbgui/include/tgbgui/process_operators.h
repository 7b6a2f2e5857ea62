// Script operators over the agent's knowledge of processes and applications: the application id of
// a path, the chain of processes an alert shows, and the request to end a process.
#pragma once

#include <tgbgui/node.h>

#include <product/common/process_records.h>
#include <product/common/vector.h>

#include <cstdint>

// "appIDFromAppPath" (a path): the application id the GUI stub's by-path provider gives for it;
// empty without a GUI stub, a provider, a path, or on the provider's failure (traced).
class cNodeAppIDFromAppPath : public cNodeArgs<1> {
 public:
  explicit cNodeAppIDFromAppPath(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "processChain" (a vector of 64-bit process ids, one further id): the processes the process
// provider knows, in order, as a data reference to the node's own list, valid until its next run.
class cNodeProcessChain : public cNodeArgs<2> {
 public:
  static constexpr tDWORD kIdVectorType = 5;

  explicit cNodeProcessChain(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

  // Fills the record's process part from the provider; false when the process is left out
  // (traced with the code and the line that failed).
  static bool GetProcessInfo(cProcessGroupInfo& record, std::uint64_t processId);

 private:
  cVector<cProcessGroupInfo> processes_;
};

// "terminateProcess" (a process id): asks the process monitor ("Corvane") to end the process (its
// low 32 bits). Reports nothing.
class cNodeTerminateProcess : public cNodeArgs<1> {
 public:
  static constexpr tDWORD kMsgClassProcessMonitor = 0xCC540336u;
  static constexpr tDWORD kMsgTerminateProcess = 24;

  explicit cNodeTerminateProcess(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};
