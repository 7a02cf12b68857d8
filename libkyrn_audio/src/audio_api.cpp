// The exported functions. Nothing escapes them as an exception.

#include "kyrn_audio.h"

#include "audio_system.h"

using kyrn::audio::AudioSystem;

KYRN_API int kyrn_audio_initialize(void) { return AudioSystem::instance().initialize(); }

KYRN_API void kyrn_audio_terminate(void) { AudioSystem::instance().terminate(); }

KYRN_API int kyrn_audio_play_start(kyrn_audio_player** player_out) {
  return AudioSystem::instance().start(player_out);
}

KYRN_API int kyrn_audio_play_stop(kyrn_audio_player* player) {
  return AudioSystem::instance().stop(player);
}

KYRN_API int kyrn_audio_play_add_data(kyrn_audio_player* player, const void* samples,
                                      int size) {
  return AudioSystem::instance().addData(player, samples, size);
}
