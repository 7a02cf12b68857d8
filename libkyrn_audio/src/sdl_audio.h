#pragma once
// SDL's audio subsystem, started on the first driver that can open a playback device.

#include <SDL2/SDL.h>

namespace kyrn::audio {

// Starts the audio subsystem (nothing else of SDL, and no signal handlers). When the driver
// SDL picks cannot open a device (no sound card, no sound server, a driver name in
// SDL_AUDIODRIVER that does not exist), it starts again on the "dummy" driver. False when
// not even that starts.
bool startSdlAudio();

// Ends the audio subsystem and forgets the forced driver.
void stopSdlAudio();

// SDL keeps data of its own for every thread that calls it (the text of its last error) and
// frees it at a thread's end only for the threads it made itself. Frees that of the calling
// thread (SDL makes it again when the thread calls it again).
void releaseSdlThreadData();

// Opens the default playback device for the library's sample format, SDL converting to what
// the device takes. 0 when none opens.
SDL_AudioDeviceID openPlaybackDevice(SDL_AudioCallback callback, void* user_data);

} // namespace kyrn::audio
