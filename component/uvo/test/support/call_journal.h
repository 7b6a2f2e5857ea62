#pragma once

// What test targets were called with, in order; targets may run on a transport's threads.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace uvo::test {

class CallJournal {
 public:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // The lines so far, leaving the journal empty.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace uvo::test
