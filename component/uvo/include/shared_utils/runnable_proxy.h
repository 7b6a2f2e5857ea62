#pragma once
// shared_utils::RunnableProxy: hands a function object to the framework's
// executors as a uvo::IRunnable. Used as uvo::AutoObject<RunnableProxy>, whose
// owner keeps it alive until every executor that holds it is done.
//
//   uvo::AutoObject<shared_utils::RunnableProxy> task([this] { Validate(); });
//   pool->AddTask(&task, ...);

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/threading/runnable.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace shared_utils {

class RunnableProxy : public uvo::IRunnable {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IRunnable>,
                                          uvo::InterfaceEntry<uvo::IRunnable::Iid, uvo::IRunnable>>;
  using Function = std::function<void()>;

  RunnableProxy() noexcept = default;
  explicit RunnableProxy(Function function) noexcept : function_(std::move(function)) {}
  RunnableProxy(const RunnableProxy&) = delete;
  RunnableProxy& operator=(const RunnableProxy&) = delete;

  // Calls the stored function when there is one; what it throws becomes the result.
  uvo::result_t Run(std::uint32_t /*context*/) noexcept override {
    return uvo::Guarded([this] {
      if (function_) function_();
      return uvo::sOk;
    });
  }

  bool HasFunction() const noexcept { return static_cast<bool>(function_); }

  // The function to run from now on; the previous one is destroyed here, not left to the proxy's
  // end.
  void SetFunction(Function function) noexcept {
    function_.swap(function);
    Function().swap(function);
  }
  // Destroys the stored function (and what it holds).
  void Clear() noexcept { Function().swap(function_); }

 protected:
  ~RunnableProxy() = default;

 private:
  Function function_;
};

}  // namespace shared_utils
