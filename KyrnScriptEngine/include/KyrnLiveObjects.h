#pragma once
// Registry of the native objects that are alive right now.
//
// Script handles of the system's types are not reference counted, so a script can keep a
// handle after native code destroyed the object. Every script-visible native object is
// registered here for exactly its lifetime (TKyrnObject does it in its constructor and
// destructor), and every native thunk (KyrnScriptNative.h) checks its object and its object
// arguments here before the native touches them: a stale handle becomes a script exception.
//
// A handle is only an address, so the registry also keeps addresses from being reused while a
// script may still hold them: the storage of a freed TKyrnObject goes to a quarantine instead
// of back to the allocator (TKyrnObject's operator delete). A stale handle therefore never
// names a newer object of the same class; one of another class is refused by the class check
// of KyrnLiveObject (KyrnScriptCommon.h). The quarantine gives storage back, oldest first,
// once it holds more than kQuarantineBytes or kQuarantineBlocks, and all of it when the last
// script host ends.

#include <cstddef>
#include <vector>

#include "KyrnScriptExport.h"

class KYRN_SCRIPT_EXPORT TKyrnLiveObjects {
 public:
  // Bounds of the freed storage held back from the allocator.
  static constexpr size_t kQuarantineBytes = size_t(16) << 20;
  static constexpr size_t kQuarantineBlocks = size_t(1) << 16;

  static void Add(const void* object);
  static void Remove(const void* object);
  static bool IsLive(const void* object);
  static size_t Count();
  // The addresses registered right now (diagnostics and tests).
  static std::vector<const void*> Snapshot();

  // Storage of registered objects (TKyrnObject's operator new and delete).
  static void* Allocate(size_t size);
  static void Release(void* block, size_t size) noexcept;
  // What the quarantine holds now (tests).
  static size_t QuarantinedBytes();
  static size_t QuarantinedBlocks();
  // Script hosts alive: when the last one ends, the quarantine gives back all its storage.
  static void HostStarted();
  static void HostEnded();
};
