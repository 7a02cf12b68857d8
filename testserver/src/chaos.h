#pragma once
// The data channel of a hostile server (--chaos SEED): every message holds a few program
// updates, well-formed, cut short or random, aimed at what the client frees and replaces (the
// selected model instance, the model list, collaboration icons and contents, conference users
// and messages), and after a random number of messages the session ends, by dropping the data
// channel or the whole connection. The same seed and session give the same sequence.

#include <cstdint>
#include <random>

#include "wire.h"

namespace ts {

class ChaosData {
public:
    enum class Ending { None, DropChannel, EndSession };

    ChaosData(std::uint64_t seed, std::uint64_t session);

    // The next data message (one or more updates).
    Bytes nextMessage();
    // What to do now that `sent` messages went out: go on, or end the session one way.
    Ending ending(std::uint64_t sent) const { return sent >= m_endAfter ? m_ending : Ending::None; }

private:
    Bytes wellFormed(std::uint8_t& code);
    Bytes randomBytes(std::size_t most);
    std::uint32_t pick(std::uint32_t lo, std::uint32_t hi);

    std::mt19937_64 m_random;
    std::uint64_t m_endAfter;
    Ending m_ending;
};

}  // namespace ts
