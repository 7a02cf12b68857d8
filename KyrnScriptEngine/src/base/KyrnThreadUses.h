#pragma once
// The threads using an object right now (copying into a bitmap, running a listener), so that
// whoever retires the object from another thread waits for them, while the thread that uses it
// may retire it itself (a listener that resets its own registration, a collection that frees
// the bitmap being copied into) without waiting for itself. No lock is held while the object is
// used: the use may run script code or a collection.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "KyrnHeldLocks.h"

class TKyrnThreadUses {
 public:
  // Registers a use by this thread; false (nothing registered) once the object is retired.
  bool Enter() {
    TKyrnLockGuard guard(m_lock);
    if (m_retired) return false;
    m_users.push_back(std::this_thread::get_id());
    return true;
  }
  void Leave() {
    {
      TKyrnLockGuard guard(m_lock);
      const auto found = std::find(m_users.begin(), m_users.end(), std::this_thread::get_id());
      if (found != m_users.end()) m_users.erase(found);
    }
    m_left.notify_all();
  }
  // Takes no new use, and waits until no other thread uses the object.
  void Retire() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_retired = true;
    m_left.wait(guard, [this] {
      return std::all_of(m_users.begin(), m_users.end(), [](std::thread::id user) { return user == std::this_thread::get_id(); });
    });
  }
  bool IsRetired() {
    TKyrnLockGuard guard(m_lock);
    return m_retired;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_left;
  std::vector<std::thread::id> m_users;
  bool m_retired = false;
};

// One use by this thread, left when it goes (or when a default one is moved over it). Tests
// false when the object was retired already.
class TKyrnThreadUse {
 public:
  TKyrnThreadUse() = default;
  explicit TKyrnThreadUse(TKyrnThreadUses& uses) : m_uses(uses.Enter() ? &uses : nullptr) {}
  TKyrnThreadUse(TKyrnThreadUse&& other) noexcept : m_uses(std::exchange(other.m_uses, nullptr)) {}
  TKyrnThreadUse& operator=(TKyrnThreadUse&& other) noexcept {
    if (this != &other) {
      Leave();
      m_uses = std::exchange(other.m_uses, nullptr);
    }
    return *this;
  }
  TKyrnThreadUse(const TKyrnThreadUse&) = delete;
  TKyrnThreadUse& operator=(const TKyrnThreadUse&) = delete;
  ~TKyrnThreadUse() { Leave(); }
  explicit operator bool() const noexcept { return m_uses != nullptr; }

 private:
  void Leave() noexcept {
    if (m_uses != nullptr) std::exchange(m_uses, nullptr)->Leave();
  }
  TKyrnThreadUses* m_uses = nullptr;
};
