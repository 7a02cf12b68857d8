#pragma once
// Where a player's sound goes. An output starts consuming its ring as soon as it is made and
// stops when it is destroyed; the ring must outlive it.

#include <memory>

#include "sample_ring.h"

namespace kyrn::audio {

class AudioOutput {
public:
  virtual ~AudioOutput() = default;
};

// An SDL audio device (whatever driver SDL runs, "dummy" included). Null when SDL opens no
// device.
std::unique_ptr<AudioOutput> openDeviceOutput(SampleRing& ring);

// A thread of our own that consumes the ring in real time and plays nothing.
std::unique_ptr<AudioOutput> openSilentOutput(SampleRing& ring);

} // namespace kyrn::audio
