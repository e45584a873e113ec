#pragma once
// The re-entrant lock of the file routines: a thread that holds it may take it
// again and must release it as often as it took it.
#include <mutex>

namespace platform {

class ReentrantLock {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

using ReentrantGuard = std::lock_guard<ReentrantLock>;

}  // namespace platform
