#include "sdl_audio.h"

#include "kyrn_audio.h"

namespace kyrn::audio {

namespace {

constexpr Uint16 k_deviceFrames = 1024; // about 21 ms a callback

bool startSubsystem() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

bool deviceOpens() {
  SDL_AudioDeviceID device = openPlaybackDevice(nullptr, nullptr);
  if (device == 0)
    return false;
  SDL_CloseAudioDevice(device);
  return true;
}

} // namespace

bool startSdlAudio() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (startSubsystem()) {
    if (deviceOpens())
      return true;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // Overrides SDL_AUDIODRIVER from the environment too.
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  if (startSubsystem())
    return true;
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  return false;
}

void stopSdlAudio() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

SDL_AudioDeviceID openPlaybackDevice(SDL_AudioCallback callback, void* user_data) {
  SDL_AudioSpec wanted{};
  wanted.freq = KYRN_AUDIO_SAMPLE_RATE;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = KYRN_AUDIO_CHANNELS;
  wanted.samples = k_deviceFrames;
  wanted.callback = callback;
  wanted.userdata = user_data;
  return SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
}

} // namespace kyrn::audio
