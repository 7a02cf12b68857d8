#pragma once
// Loader unit of the outside library libkyrn_audio: the table of its 5 entry points.

#include <kyrn_audio.h>

#include <KyrnLibraryTable.h>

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
