#pragma once
// Video sent at the speed of the connection: the frames of an encoder are encoded once per
// process, when the first channel asks for them, and every channel then gets all of them back
// to back. The same bytes for every channel, and no encoder or clock between the frames: for
// measuring how fast a client takes a stream in.

#include <memory>

#include "media.h"

namespace ts {

// Wraps a freshly opened encoder that yields frameCount frames (1..kMaxPreencodedFrames).
// paced: the frames go out at the encoder's frame rate instead of back to back (a steady
// stream that costs the server no encoding once the first channel has made it).
std::unique_ptr<MediaSource> makePreencodedVideoSource(std::unique_ptr<MediaSource> encoder, int frameCount,
                                                       bool paced);

}  // namespace ts
