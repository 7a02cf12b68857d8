#pragma once
// A watchdog for a test whose fault would be a hang (a walk that never ends, a wait that
// nothing ends): past its bound it names the test and what hangs on the standard error and
// ends the test program with a failure, instead of leaving the hang to ctest's time-out
// minutes later. The bound measures no speed: it lies far beyond what the watched part takes
// on a slow, loaded machine under the sanitizers.
//
//   {
//     const HangWatch watch("deleting the nest", std::chrono::seconds(30));
//     ... the part that would hang ...
//   }  // watched no more
//
// A test program whose every test is watched (HangWatchEachTest) appends the listener in main():
//
//   ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatchEachTest(std::chrono::minutes(10)));

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class HangWatch {
 public:
  HangWatch(std::string what, std::chrono::seconds bound) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "a test";
    m_thread = std::thread([this, bound, name = std::move(name), what = std::move(what)] {
      std::unique_lock lock(m_lock);
      if (m_ended.wait_for(lock, bound, [this] { return m_done; })) return;
      std::fprintf(stderr, "[  HANGS   ] %s: %s has not ended after %lld s; the test program stops here.\n",
                   name.c_str(), what.c_str(), static_cast<long long>(bound.count()));
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  ~HangWatch() {
    {
      std::lock_guard guard(m_lock);
      m_done = true;
    }
    m_ended.notify_one();
    m_thread.join();
  }
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

 private:
  std::mutex m_lock;
  std::condition_variable m_ended;
  bool m_done = false;
  std::thread m_thread;
};

// Watches each test of the program from its start to its end, with one bound for all of them.
class HangWatchEachTest : public ::testing::EmptyTestEventListener {
 public:
  explicit HangWatchEachTest(std::chrono::seconds bound) : m_bound(bound) {}
  void OnTestStart(const ::testing::TestInfo&) override { m_watch.emplace("the test", m_bound); }
  void OnTestEnd(const ::testing::TestInfo&) override { m_watch.reset(); }

 private:
  std::chrono::seconds m_bound;
  std::optional<HangWatch> m_watch;
};
