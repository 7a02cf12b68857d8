#pragma once
// The package's locks held by the running thread.
//
// Script code and the garbage collection may come back to any object of the package (a handler
// that updates the bitmap whose update raised it, a collection that frees the destination being
// copied), so no lock of the package is held while either runs. Every lock the package takes on
// a thread that runs scripts goes through TKyrnLockGuard or TKyrnUniqueLock; in the sanitizer
// build (KYRN_CHECK_HELD_LOCKS) they count on their thread, and starting a script call or a
// collection aborts with a message when the count is not zero. Elsewhere they are the plain
// standard guards.

#include <mutex>

#include "KyrnScriptExport.h"

#if defined(KYRN_CHECK_HELD_LOCKS)
inline constexpr bool kKyrnCountHeldLocks = true;
#else
inline constexpr bool kKyrnCountHeldLocks = false;
#endif

class KYRN_SCRIPT_EXPORT TKyrnHeldLocks {
 public:
  static void Took() noexcept;
  static void Left() noexcept;
  // Package locks this thread holds (always 0 outside the sanitizer build).
  static int Count() noexcept;
  // Script code or a collection starts at `where`: aborts, naming it, when this thread holds a
  // package lock (sanitizer build only).
  static void ExpectNone(const char* where) noexcept;
};

// Marks one lock taken or left on this thread, where the count is kept.
inline void KyrnLockTaken() noexcept {
  if constexpr (kKyrnCountHeldLocks) TKyrnHeldLocks::Took();
}
inline void KyrnLockLeft() noexcept {
  if constexpr (kKyrnCountHeldLocks) TKyrnHeldLocks::Left();
}

// std::lock_guard that counts.
template <class Mutex>
class TKyrnLockGuard {
 public:
  explicit TKyrnLockGuard(Mutex& mutex) : m_mutex(mutex) {
    m_mutex.lock();
    KyrnLockTaken();
  }
  ~TKyrnLockGuard() {
    KyrnLockLeft();
    m_mutex.unlock();
  }
  TKyrnLockGuard(const TKyrnLockGuard&) = delete;
  TKyrnLockGuard& operator=(const TKyrnLockGuard&) = delete;

 private:
  Mutex& m_mutex;
};

// std::unique_lock that counts, for condition variables (waiting gives the lock up and the count
// with it) and for locks given up early.
template <class Mutex>
class TKyrnUniqueLock {
 public:
  using mutex_type = Mutex;
  explicit TKyrnUniqueLock(Mutex& mutex) : m_mutex(&mutex) { lock(); }
  TKyrnUniqueLock(Mutex& mutex, std::try_to_lock_t) : m_mutex(&mutex) {
    m_owns = m_mutex->try_lock();
    if (m_owns) KyrnLockTaken();
  }
  TKyrnUniqueLock(TKyrnUniqueLock&& other) noexcept : m_mutex(other.m_mutex), m_owns(other.m_owns) {
    other.m_mutex = nullptr;
    other.m_owns = false;
  }
  TKyrnUniqueLock& operator=(TKyrnUniqueLock&&) = delete;
  TKyrnUniqueLock(const TKyrnUniqueLock&) = delete;
  TKyrnUniqueLock& operator=(const TKyrnUniqueLock&) = delete;
  ~TKyrnUniqueLock() {
    if (m_owns) unlock();
  }

  void lock() {
    m_mutex->lock();
    m_owns = true;
    KyrnLockTaken();
  }
  void unlock() {
    KyrnLockLeft();
    m_owns = false;
    m_mutex->unlock();
  }
  bool owns_lock() const noexcept { return m_owns; }
  explicit operator bool() const noexcept { return m_owns; }
  Mutex* mutex() const noexcept { return m_mutex; }

 private:
  Mutex* m_mutex;
  bool m_owns = false;
};
