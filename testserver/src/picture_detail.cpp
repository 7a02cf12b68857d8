/*
 * Adds detail in place to a 0xAARRGGBB picture. A hash of each 2x2 cell, shifted by a pan that
 * grows with the frame index, gives a moving texture, and a hash of each pixel and the frame gives
 * grain. Both are scaled to the amplitude and added to the colour bytes with saturation, leaving
 * alpha untouched.
 */
#include "picture_detail.h"

#include <algorithm>
#include <cstddef>

namespace ts {

namespace {

// Multiplies and xor-shifts the three inputs into a 32-bit hash; equal inputs always give equal
// output, so a frame index redraws the same picture.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    std::uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// A value in [-amplitude, amplitude] from eight bits of a hash.
int spread(std::uint32_t bits, int amplitude)
{
    // Byte 0 gives -amplitude and byte 255 gives 127*amplitude/128, e.g. 63 for amplitude 64,
    // since the division truncates.
    return (static_cast<int>(bits & 0xFFu) - 128) * amplitude / 128;
}

std::uint32_t addToChannel(std::uint32_t pixel, int shift, int delta)
{
    const int value = std::clamp(static_cast<int>((pixel >> shift) & 0xFFu) + delta, 0, 255);
    return (pixel & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(value) << shift);
}

}  // namespace

void addPictureDetail(std::uint32_t* px, int width, int height, std::uint32_t frameIndex, int amplitude)
{
    if (amplitude <= 0)
        return;
    // The texture pans 3 pixels right and 1 down per frame, in cells of 2x2 pixels.
    const std::uint32_t panX = frameIndex * 3u;
    const std::uint32_t panY = frameIndex;
    // Kept at least 1 so that small amplitudes still get grain, e.g. amplitude 3 gives 3/4 = 0,
    // raised to 1.
    const int grainAmplitude = std::max(1, amplitude / 4);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = px + static_cast<std::size_t>(y) * width;
        // Adding 0x10000 keeps the difference from wrapping for rows below 65536, so the shift
        // pairs rows into cells that move with the pan; at frame 1, rows 1 and 2 share cell
        // 0x8000.
        const std::uint32_t cellY = (static_cast<std::uint32_t>(y) + 0x10000u - panY % 0x10000u) >> 1;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t cellX = (static_cast<std::uint32_t>(x) + 0x10000u - panX % 0x10000u) >> 1;
            const std::uint32_t texture = mix(cellX, cellY, 0x7E57u);
            const std::uint32_t grain = mix(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), frameIndex + 1);
            const int common = spread(texture, amplitude) + spread(grain, grainAmplitude);
            std::uint32_t pixel = row[x];
            // All channels share the common offset; red and blue each add a half-amplitude value
            // from another byte of the texture hash, which varies the colour, while green gets
            // only the common part.
            pixel = addToChannel(pixel, 16, common + spread(texture >> 8, amplitude / 2));
            pixel = addToChannel(pixel, 8, common);
            pixel = addToChannel(pixel, 0, common + spread(texture >> 16, amplitude / 2));
            row[x] = pixel;
        }
    }
}

}  // namespace ts
