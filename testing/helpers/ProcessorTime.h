#pragma once
// The processor time of the calling thread, for verdicts a loaded machine cannot stretch, and a
// busy thread on the calling thread's own core, which makes of that thread what a loaded machine
// does: it gets the processor about half of the time, so that its wall clock runs ahead of its
// processor time.
//
//   {
//     const CoreSharer sharer;  // from here on the thread shares its core
//     ... the part that must hold under load ...
//   }  // the thread runs where it ran before

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

inline std::chrono::nanoseconds ThreadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class CoreSharer {
 public:
  CoreSharer() {
    m_pinned = pthread_getaffinity_np(pthread_self(), sizeof(m_before), &m_before) == 0;
    cpu_set_t core;
    CPU_ZERO(&core);
    const int cpu = sched_getcpu();
    CPU_SET(cpu < 0 ? 0 : cpu, &core);
    m_pinned = m_pinned && pthread_setaffinity_np(pthread_self(), sizeof(core), &core) == 0;
    m_busy = std::thread([this, core] {
      pthread_setaffinity_np(pthread_self(), sizeof(core), &core);
      while (!m_done.load(std::memory_order_relaxed)) {
      }
    });
  }
  ~CoreSharer() {
    m_done = true;
    m_busy.join();
    if (m_pinned) pthread_setaffinity_np(pthread_self(), sizeof(m_before), &m_before);
  }
  CoreSharer(const CoreSharer&) = delete;
  CoreSharer& operator=(const CoreSharer&) = delete;

  // Whether both threads run on the one core (else the busy thread only loads the machine).
  bool Pinned() const { return m_pinned; }

 private:
  cpu_set_t m_before{};
  bool m_pinned = false;
  std::atomic<bool> m_done{false};
  std::thread m_busy;
};
