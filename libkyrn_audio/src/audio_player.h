#pragma once
// One player: a second of buffered sound and the output that plays it.

#include <memory>

#include "audio_output.h"
#include "sample_ring.h"

namespace kyrn::audio {

class AudioPlayer {
public:
  // Plays on an SDL device when use_device is set and one opens, else on the silent output.
  // Throws when neither can be started (no memory, no thread).
  explicit AudioPlayer(bool use_device);

  // A KYRN_AUDIO_* result: OK when queued, DROPPED when it did not fit.
  int addData(const void* samples, int size);

  bool onDevice() const { return m_onDevice; }
  const SampleRing& ring() const { return m_ring; }

private:
  SampleRing m_ring;
  std::unique_ptr<AudioOutput> m_output; // after the ring: stops before the ring goes
  bool m_onDevice = false;
};

} // namespace kyrn::audio
