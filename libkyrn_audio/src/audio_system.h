#pragma once
// The library's one state: whether audio is started, and the running players by handle.
// Handles are numbers that are never reused, so a stale handle is refused, never followed.
//
// Two locks: the lifecycle lock serialises starting and stopping (which may wait for SDL),
// the registry lock guards only the handle table, so delivering samples waits for nothing
// but a table look-up.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "audio_player.h"
#include "kyrn_audio.h"

namespace kyrn::audio {

class AudioSystem {
public:
  static AudioSystem& instance();

  int initialize();
  void terminate();
  int start(kyrn_audio_player** player_out);
  int stop(kyrn_audio_player* player);
  int addData(kyrn_audio_player* player, const void* samples, int size);

  // The running player behind a handle, or null.
  std::shared_ptr<AudioPlayer> find(kyrn_audio_player* player);

private:
  AudioSystem() = default;

  std::mutex m_lifecycleLock;
  bool m_started = false;     // under the lifecycle lock
  bool m_sdlRunning = false;  // under the lifecycle lock

  std::mutex m_registryLock;
  uintptr_t m_nextHandle = 1; // under the registry lock
  std::map<uintptr_t, std::shared_ptr<AudioPlayer>> m_players; // under the registry lock
};

} // namespace kyrn::audio
