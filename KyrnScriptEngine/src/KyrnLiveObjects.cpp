#include "KyrnLiveObjects.h"

#include <mutex>
#include <unordered_set>

namespace {

struct LiveSet {
  std::mutex lock;
  std::unordered_set<const void*> objects;
};

// Never destroyed: objects may unregister during static destruction.
LiveSet& Live() {
  static LiveSet* set = new LiveSet;
  return *set;
}

}  // namespace

void TKyrnLiveObjects::Add(const void* object) {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  set.objects.insert(object);
}

void TKyrnLiveObjects::Remove(const void* object) {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  set.objects.erase(object);
}

bool TKyrnLiveObjects::IsLive(const void* object) {
  if (object == nullptr) return false;
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  return set.objects.count(object) != 0;
}

size_t TKyrnLiveObjects::Count() {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  return set.objects.size();
}

std::vector<const void*> TKyrnLiveObjects::Snapshot() {
  LiveSet& set = Live();
  std::lock_guard guard(set.lock);
  return {set.objects.begin(), set.objects.end()};
}
