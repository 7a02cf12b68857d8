#pragma once
// Registry of the native objects that are alive right now.
//
// Script handles of the system's types are not reference counted, so a script can keep a
// handle after native code destroyed the object. Every script-visible native object is
// registered here for exactly its lifetime (TKyrnObject does it in its constructor and
// destructor), and every native thunk (KyrnScriptNative.h) checks its object and its object
// arguments here before the native touches them: a stale handle becomes a script exception.

#include <vector>

#include "KyrnScriptExport.h"

class KYRN_SCRIPT_EXPORT TKyrnLiveObjects {
 public:
  static void Add(const void* object);
  static void Remove(const void* object);
  static bool IsLive(const void* object);
  static size_t Count();
  // The addresses registered right now (diagnostics and tests).
  static std::vector<const void*> Snapshot();
};
