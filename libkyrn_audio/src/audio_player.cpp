/*
 * Builds a player on its one-second ring, trying an SDL device first, then the silent output, and
 * checks each sample block before pushing it whole.
 */
#include "audio_player.h"

#include "kyrn_audio.h"

namespace kyrn::audio {

AudioPlayer::AudioPlayer(bool use_device) : m_ring(KYRN_AUDIO_BUFFER_BYTES) {
  if (use_device)
    m_output = openDeviceOutput(m_ring);
  // Recorded before the silent fallback fills m_output.
  m_onDevice = m_output != nullptr;
  if (!m_output)
    m_output = openSilentOutput(m_ring);
}

int AudioPlayer::addData(const void* samples, int size) {
  if (size < 0 || size % KYRN_AUDIO_FRAME_BYTES != 0 || (!samples && size > 0))
    return KYRN_AUDIO_ERROR_ARGUMENT;
  if (size == 0)
    return KYRN_AUDIO_OK;
  return m_ring.push(static_cast<const uint8_t*>(samples), static_cast<size_t>(size))
             ? KYRN_AUDIO_OK
             : KYRN_AUDIO_DROPPED;
}

} // namespace kyrn::audio
