#pragma once
/* libkyrn_audio: plays the decoded sound of the audio channels, built on SDL2 audio.
 *
 * Samples are what the decoder's PCM output (format 0x41) delivers: signed 16-bit,
 * native-endian, 2 channels interleaved, 48,000 Hz. Each player has its own output, so
 * several audio streams play at once.
 *
 * A player buffers about one second of sound. kyrn_audio_play_add_data never waits: sound
 * that does not fit is dropped (and counted inside the player), so a slow or stalled output
 * never holds up the thread that delivers the samples.
 *
 * When no sound device can be opened the library plays into SDL's "dummy" driver, or into
 * a silent output of its own, which both consume samples in real time: a machine without
 * a sound card behaves like one with a card that nobody listens to. Only SDL's audio
 * subsystem is started, and SDL installs no signal handlers.
 *
 * Results: 0 for success, a negative KYRN_AUDIO_ERROR_* otherwise. All functions may be
 * called from any thread; a handle must not be used after kyrn_audio_play_stop or
 * kyrn_audio_terminate (such a handle is refused, never followed). */

#include "kyrn_common.h"

#define KYRN_AUDIO_SAMPLE_RATE 48000
#define KYRN_AUDIO_CHANNELS 2
#define KYRN_AUDIO_FRAME_BYTES 4 /* one sample of each channel */
#define KYRN_AUDIO_BUFFER_BYTES (KYRN_AUDIO_SAMPLE_RATE * KYRN_AUDIO_FRAME_BYTES)

#define KYRN_AUDIO_OK 0
#define KYRN_AUDIO_DROPPED 1                   /* add_data: buffer full, the block was dropped */
#define KYRN_AUDIO_ERROR_ARGUMENT (-1)         /* a null pointer, a bad length */
#define KYRN_AUDIO_ERROR_NOT_INITIALIZED (-2)  /* kyrn_audio_initialize has not run */
#define KYRN_AUDIO_ERROR_HANDLE (-3)           /* not a running player */
#define KYRN_AUDIO_ERROR_OUTPUT (-4)           /* start: not even the silent output started */
#define KYRN_AUDIO_ERROR_MEMORY (-5)

typedef struct kyrn_audio_player kyrn_audio_player; /* an opaque player handle */

/* Starts the audio subsystem, with the fallbacks above (when not even SDL's dummy driver
 * starts, every player uses the silent output). Calling it again while started does nothing.
 * Always 0. */
KYRN_API int kyrn_audio_initialize(void);

/* Stops every player still running and ends the audio subsystem. Harmless when not
 * started. */
KYRN_API void kyrn_audio_terminate(void);

/* Starts a new player and stores its handle through player_out (null on failure). */
KYRN_API int kyrn_audio_play_start(kyrn_audio_player** player_out);

/* Stops the player and frees it; buffered sound that has not played is discarded. */
KYRN_API int kyrn_audio_play_stop(kyrn_audio_player* player);

/* Queues size bytes of samples at samples (a whole number of frames). 0 when queued,
 * KYRN_AUDIO_DROPPED when the block did not fit into the buffer and was dropped whole. */
KYRN_API int kyrn_audio_play_add_data(kyrn_audio_player* player, const void* samples,
                                      int size);
