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
// script may still hold them: TKyrnObject's operator new and delete take storage from the
// registry, which hands no address out twice while a script host lives. A stale handle
// therefore never names a newer registered object; an object of another kind at its address
// (one not made by that operator new) is refused by the class check of KyrnLiveObject
// (KyrnScriptCommon.h). A freed block is first held back whole in a quarantine; beyond
// kQuarantineBytes or kQuarantineBlocks the oldest go, and all of them when the last script
// host ends. A block that went keeps only its address: the memory of a page goes back to the
// system once every block on it went. Emptied pages go back in batches (a call to the system
// flushes the address translations of every processor): a range of pages that joins 16 or more
// goes with the next 4 MiB batch, and shorter ones wait for their neighbours, up to 32 MiB of
// them, past which the longest go until half of that waits. Ranges go many in one call where
// the system takes a list of them.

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
  // IsLive of `count` objects at once (live[i] for objects[i]), under one lock, with the
  // look-ups of neighbouring entries overlapping: for walks over many objects.
  static void AreLive(const void* const* objects, size_t count, bool* live);
  static size_t Count();
  // The addresses registered right now (diagnostics and tests).
  static std::vector<const void*> Snapshot();

  // Storage of registered objects (TKyrnObject's operator new and delete).
  static void* Allocate(size_t size);
  static void Release(void* block, size_t size) noexcept;
  // Script hosts alive: when the last one ends, the quarantine gives back all its storage.
  static void HostStarted();
  static void HostEnded();
};
