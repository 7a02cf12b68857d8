// The exported functions. Nothing escapes them as an exception.

#include "kyrn_audio.h"

#include "audio_system.h"
#include "sdl_audio.h"

using kyrn::audio::AudioSystem;

namespace {

// Around every function that calls SDL: the calling thread, which may be one of the caller's
// that ends right after, keeps no data of SDL once the function has returned.
class SdlThreadDataRelease {
public:
  SdlThreadDataRelease() = default;
  ~SdlThreadDataRelease() { kyrn::audio::releaseSdlThreadData(); }
  SdlThreadDataRelease(const SdlThreadDataRelease&) = delete;
  SdlThreadDataRelease& operator=(const SdlThreadDataRelease&) = delete;
};

} // namespace

KYRN_API int kyrn_audio_initialize(void) {
  const SdlThreadDataRelease release;
  return AudioSystem::instance().initialize();
}

KYRN_API void kyrn_audio_terminate(void) {
  const SdlThreadDataRelease release;
  AudioSystem::instance().terminate();
}

KYRN_API int kyrn_audio_play_start(kyrn_audio_player** player_out) {
  const SdlThreadDataRelease release;
  return AudioSystem::instance().start(player_out);
}

KYRN_API int kyrn_audio_play_stop(kyrn_audio_player* player) {
  const SdlThreadDataRelease release;
  return AudioSystem::instance().stop(player);
}

// Calls no SDL function.
KYRN_API int kyrn_audio_play_add_data(kyrn_audio_player* player, const void* samples,
                                      int size) {
  return AudioSystem::instance().addData(player, samples, size);
}
