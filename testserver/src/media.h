#pragma once
// Synthetic media of the test server: a moving picture (raw ARGB or H.264 through libx264)
// and a tone (raw PCM or AAC), one encoder per channel connection.

#include <cstdint>
#include <memory>
#include <string>

#include "options.h"
#include "wire.h"

namespace ts {

// Codec format codes shared with the client's decoder library.
enum FormatCode : std::uint8_t {
    kFormatRawArgb = 0x02,
    kFormatH264 = 0x10,
    kFormatPcmS16 = 0x41,
    kFormatAac = 0x50,
};

class MediaSource {
public:
    virtual ~MediaSource() = default;
    virtual std::uint8_t format() const = 0;
    virtual std::uint32_t maxFrameSize() const = 0;
    virtual Bytes extraData() const = 0;
    // Microseconds between two frames.
    virtual std::int64_t frameIntervalUs() const = 0;
    // Encodes the next frame into out; out may stay empty when the encoder holds it back.
    virtual bool next(Bytes& out) = 0;
};

// The picture: a colour gradient that drifts, a white square that moves, the frame number in
// digits, and the frame number's 32 bits in the first 32 pixels of the top row (white = 1,
// most significant bit first). Pixels are native-endian uint32 0xAARRGGBB, alpha 0xFF.
void drawTestPicture(std::uint32_t* pixels, int width, int height, std::uint32_t frameIndex);

// Codec library messages only with --verbose.
void setCodecLogging(bool verbose);

std::unique_ptr<MediaSource> makeVideoSource(const Options& options, std::string& error);
std::unique_ptr<MediaSource> makeAudioSource(const Options& options, std::string& error);

}  // namespace ts
