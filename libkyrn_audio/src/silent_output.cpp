// The output of last resort: consumes the ring at the playback rate and discards the sound,
// so a player without any device drains and drops exactly like one with a device.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_output.h"
#include "kyrn_audio.h"

namespace kyrn::audio {

namespace {

constexpr std::chrono::milliseconds k_period{10};
constexpr size_t k_periodBytes = KYRN_AUDIO_BUFFER_BYTES / 100; // 10 ms of sound

class SilentOutput final : public AudioOutput {
public:
  explicit SilentOutput(SampleRing& ring)
      : m_thread([this, &ring](std::stop_token stop) { consume(ring, stop); }) {}

private:
  void consume(SampleRing& ring, std::stop_token stop) {
    std::vector<uint8_t> sink(k_periodBytes);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!stop.stop_requested()) {
      // After a long stall the output starts afresh instead of catching up in a burst.
      next = std::max(next + k_period, std::chrono::steady_clock::now() - k_period);
      m_wake.wait_until(lock, stop, next, [] { return false; });
      if (!stop.stop_requested())
        ring.pull(sink.data(), sink.size());
    }
  }

  std::mutex m_mutex;
  std::condition_variable_any m_wake;
  std::jthread m_thread; // last: stopped and joined before the members above go
};

} // namespace

std::unique_ptr<AudioOutput> openSilentOutput(SampleRing& ring) {
  return std::make_unique<SilentOutput>(ring);
}

} // namespace kyrn::audio
