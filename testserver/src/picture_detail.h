#pragma once
// Detail for the H.264 test picture: a fine texture that moves across the picture and a grain
// that changes with every frame, so that the encoder meets neither flat areas nor blocks it can
// skip, as with filmed or rendered content.

#include <cstdint>

namespace ts {

// Adds the texture (up to +-amplitude) and the grain (up to +-amplitude/4) to every pixel of an
// 0xAARRGGBB picture; the colour channels saturate. Nothing happens for amplitude <= 0. The same
// frame index gives the same picture.
void addPictureDetail(std::uint32_t* pixels, int width, int height, std::uint32_t frameIndex, int amplitude);

}  // namespace ts
