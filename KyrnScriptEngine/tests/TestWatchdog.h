#pragma once
// Ends the test program, with a line that says what hung, when a scope lasts longer than its
// time: a test of a deadlock fails instead of hanging until the test runner kills it.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class TestWatchdog {
 public:
  TestWatchdog(std::chrono::seconds limit, std::string what)
      : m_what(std::move(what)), m_thread([this, limit] { Watch(limit); }) {}
  ~TestWatchdog() {
    {
      std::lock_guard lock(m_lock);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  TestWatchdog(const TestWatchdog&) = delete;
  TestWatchdog& operator=(const TestWatchdog&) = delete;

 private:
  void Watch(std::chrono::seconds limit) {
    std::unique_lock lock(m_lock);
    if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
    std::fprintf(stderr, "\nWatchdog: %s did not finish within %lld s: a hang\n", m_what.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(3);
  }

  const std::string m_what;
  std::mutex m_lock;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;  // last: started once everything above is ready
};
