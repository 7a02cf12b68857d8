// The player's output on an SDL audio device: SDL's audio thread pulls from the ring.

#include <SDL2/SDL.h>

#include "audio_output.h"
#include "kyrn_audio.h"
#include "sdl_audio.h"

namespace kyrn::audio {

namespace {

class DeviceOutput final : public AudioOutput {
public:
  explicit DeviceOutput(SDL_AudioDeviceID device) : m_device(device) {
    SDL_PauseAudioDevice(m_device, 0);
  }
  ~DeviceOutput() override { SDL_CloseAudioDevice(m_device); } // waits for the callback

  static void SDLCALL fill(void* ring, Uint8* stream, int length) {
    static_cast<SampleRing*>(ring)->pull(stream, static_cast<size_t>(length));
  }

private:
  SDL_AudioDeviceID m_device;
};

} // namespace

std::unique_ptr<AudioOutput> openDeviceOutput(SampleRing& ring) {
  SDL_AudioDeviceID device = openPlaybackDevice(&DeviceOutput::fill, &ring);
  if (device == 0)
    return nullptr;
  return std::make_unique<DeviceOutput>(device);
}

} // namespace kyrn::audio
