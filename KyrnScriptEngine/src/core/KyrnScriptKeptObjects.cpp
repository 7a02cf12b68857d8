/*
 * Stores the objects a host keeps for its script and destroys them when the host ends; the lock
 * guards the list.
 */
#include "core/KyrnScriptKeptObjects.h"

#include "KyrnHeldLocks.h"
#include "KyrnScriptCommon.h"

bool TKyrnKeptObjects::Keep(TKyrnObject* object) noexcept {
  TKyrnLockGuard guard(m_lock);
  try {
    m_objects.push_back(object);
  } catch (...) {
    return false;
  }
  return true;
}

size_t TKyrnKeptObjects::FreeAll() {
  size_t freed = 0;
  // Each round takes the list while holding the lock and destroys it after letting go, so a
  // destructor that calls Keep neither deadlocks nor is lost. The next round frees what those
  // calls added.
  for (;;) {
    std::vector<TKyrnObject*> objects;
    {
      TKyrnLockGuard guard(m_lock);
      objects.swap(m_objects);
    }
    if (objects.empty()) return freed;
    // Newest first, so that an object made from another goes before it.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
      if (!TKyrnLiveObjects::IsLive(*it)) continue;
      delete *it;
      ++freed;
    }
  }
}

size_t TKyrnKeptObjects::Count() const {
  TKyrnLockGuard guard(m_lock);
  return m_objects.size();
}
