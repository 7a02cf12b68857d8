#pragma once
// The package's objects a script host keeps for its script: those the script made for itself
// (KyrnMakeForScript) and sees through handles the engine does not count, so that nothing tells
// when the script lets go of them. They live as long as the host's script may reach them, and
// the host frees them as it ends, once no script call of its own can reach them any more.

#include <cstddef>
#include <mutex>
#include <vector>

class TKyrnObject;

class TKyrnKeptObjects {
 public:
  TKyrnKeptObjects() = default;
  TKyrnKeptObjects(const TKyrnKeptObjects&) = delete;
  TKyrnKeptObjects& operator=(const TKyrnKeptObjects&) = delete;

  // Keeps `object` (the host's script just got a handle to it); false when there was no room.
  bool Keep(TKyrnObject* object) noexcept;
  // Destroys the objects kept, those that native code has destroyed already left out (no
  // address is handed to a second object while a host lives), and those kept meanwhile by
  // what the destruction ran; the number destroyed.
  size_t FreeAll();
  size_t Count() const;

 private:
  mutable std::mutex m_lock;
  std::vector<TKyrnObject*> m_objects;
};
