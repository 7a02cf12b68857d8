#pragma once
// Loader unit of the outside library libkyrn_audio: the table of its 5 entry points.
//
// The entry points as the client calls them: initialise once after binding, terminate once
// before unbinding; a player is started into a handle, fed decoded samples (the bytes the
// protocol library delivers, with their count) and stopped with that handle.

#include <cstdint>

#include <KyrnLibraryTable.h>

extern "C" {
typedef struct kyrn_audio_player kyrn_audio_player;
int kyrn_audio_initialize(void);
void kyrn_audio_terminate(void);
int kyrn_audio_play_start(kyrn_audio_player** player);
int kyrn_audio_play_stop(kyrn_audio_player* player);
int kyrn_audio_play_add_data(kyrn_audio_player* player, const void* samples, int size);
}

#define KYRN_AUDIO_API_FUNCTIONS(X)                                                             \
  X(kyrn_audio_initialize) X(kyrn_audio_terminate) X(kyrn_audio_play_start)                     \
  X(kyrn_audio_play_stop) X(kyrn_audio_play_add_data)

namespace velmora {

struct TKyrnAudioApi {
  KYRN_LIBRARY_TABLE_BODY(KYRN_AUDIO_API_FUNCTIONS)
};
extern TKyrnAudioApi kyrn_audio_api;

// Loads "libkyrn_audio.so"; throws "Impossible to load the kyrn_audio library." or
// "Function <name> not found in libkyrn_audio.so".
void LoadKyrnAudioLibrary();
void UnloadKyrnAudioLibrary();

}  // namespace velmora
