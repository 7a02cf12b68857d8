#pragma once
// Freeing what scripts made: the engine never frees the package's objects, so tests do, owners
// before what they own.

#include <unordered_set>

#include "KyrnScriptCommon.h"

// Deletes every live object of class T that was not live in `before`.
template <class T>
void DeleteNewObjectsOf(const std::unordered_set<const void*>& before) {
  for (const void* address : TKyrnLiveObjects::Snapshot()) {
    if (before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
    auto* object = static_cast<TKyrnObject*>(const_cast<void*>(address));
    if (dynamic_cast<T*>(object) != nullptr) delete object;
  }
}
