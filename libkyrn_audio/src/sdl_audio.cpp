#include "sdl_audio.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "kyrn_audio.h"

namespace kyrn::audio {

namespace {

// ALSA reports every failure of its configuration on stderr through its library-wide error
// handler: on a machine without a sound card eight lines while SDL looks for a device, which
// read like failures although the silent fallback then works. While the device is probed its
// handler is one that says nothing; afterwards ALSA's own is back.
extern "C" void kyrnSilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

class AlsaErrorsSilenced {
public:
  AlsaErrorsSilenced() {
    // Loaded here if SDL has not loaded it yet, so the handler holds when SDL loads it.
    m_library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!m_library)
      return;
    m_setHandler = reinterpret_cast<SetHandler>(dlsym(m_library, "snd_lib_error_set_handler"));
    if (m_setHandler)
      m_setHandler(&kyrnSilentAlsaError);
  }
  ~AlsaErrorsSilenced() {
    if (m_setHandler)
      m_setHandler(nullptr); // ALSA's default handler
    if (m_library)
      dlclose(m_library);
  }
  AlsaErrorsSilenced(const AlsaErrorsSilenced&) = delete;
  AlsaErrorsSilenced& operator=(const AlsaErrorsSilenced&) = delete;

private:
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  void* m_library = nullptr;
  SetHandler m_setHandler = nullptr;
};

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
  std::string why;
  {
    const AlsaErrorsSilenced quiet;
    if (startSubsystem()) {
      if (deviceOpens())
        return true;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    why = SDL_GetError();
  }
  // Overrides SDL_AUDIODRIVER from the environment too.
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  if (startSubsystem()) {
    std::fprintf(stderr, "libkyrn_audio: no sound device opens (%s); the sound is played silently\n",
                 why.empty() ? "no reason given" : why.c_str());
    return true;
  }
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  return false;
}

void stopSdlAudio() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

void releaseSdlThreadData() { SDL_TLSCleanup(); }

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
