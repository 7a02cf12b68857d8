#pragma once
// Whether another thread of this program waits for a lock or a condition, as the system tells
// (/proc): for a test that must show that a thread waits for something, and not only that it has
// not got past it yet. Sleeping and then looking shows nothing on a busy machine, where the
// thread may not even have started.
//
//   std::atomic<pid_t> waiter{0};
//   std::thread thread([&] { waiter = SystemThreadId(); lock.lock(); passed = true; ... });
//   ASSERT_TRUE(WaitUntilBlockedOrPassed(waiter, [&] { return passed.load(); }));
//   EXPECT_FALSE(passed);
//
// A thread seen waiting on another lock just then (the allocator's, say) ends the wait early:
// a fault may then go unseen once, a sound build never fails.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// The id the system knows the calling thread by.
inline pid_t SystemThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether thread `tid` of this program is in a futex wait (a lock or condition variable) now.
inline bool ThreadWaitsOnAFutex(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;  // the file says "running" while the thread runs
  return static_cast<bool>(file >> number) && number == SYS_futex;
}

// Waits until `passed()` holds or thread `tid` (0 until the thread has set it) waits on a
// futex; false only when neither came within a minute, a guard against a hang.
template <class Passed>
bool WaitUntilBlockedOrPassed(const std::atomic<pid_t>& tid, Passed passed) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!passed()) {
    const pid_t id = tid.load();
    if (id != 0 && ThreadWaitsOnAFutex(id)) return true;
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
