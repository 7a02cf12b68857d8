#pragma once

// Value types shared by the control layer and the code that binds it to scripts.
// Enumerations carry the numbers scripts pass through unchanged.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kyrn::ui {

// Every error the layer raises (duplicate component name, index out of range, ...).
class ToolkitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 32-bit colour, alpha in the top byte, then red, green, blue.
using Argb = std::uint32_t;

// Layout of a control inside its parent. The numbers are the toolkit's alignment values.
enum class Align : int {
    None = 0,
    Top = 1,
    Left = 2,
    Right = 3,
    Bottom = 4,
    MostTop = 5,
    MostBottom = 6,
    MostLeft = 7,
    MostRight = 8,
    Client = 9,
    Contents = 10,
    Center = 11,
    VertCenter = 12,
    HorzCenter = 13,
    Horizontal = 14,
    Vertical = 15,
    Scale = 16,
    Fit = 17,
    FitLeft = 18,
    FitRight = 19,
};

// Anchor set, bits 0 to 3 as scripts see them.
struct Anchors {
    enum : std::uint8_t { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    std::uint8_t bits = Left | Top;

    bool has(std::uint8_t bit) const { return (bits & bit) != 0; }
    void set(std::uint8_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }
    bool operator==(const Anchors&) const = default;
};

// Margins (outside an aligned control) and padding (inside a parent), in pixels.
struct Spacing {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Spacing&) const = default;
};

enum class MouseButton : int { Left = 0, Right = 1, Middle = 2 };

// Modifier keys and mouse state of one input event; bit numbers as scripts read them.
struct ShiftState {
    enum : std::uint16_t {
        Shift = 1 << 0,
        Alt = 1 << 1,
        Ctrl = 1 << 2,
        Left = 1 << 3,
        Right = 1 << 4,
        Middle = 1 << 5,
        Double = 1 << 6,
        Touch = 1 << 7,
        Pen = 1 << 8,
        Command = 1 << 9,
    };
    std::uint16_t bits = 0;

    bool has(std::uint16_t bit) const { return (bits & bit) != 0; }
    bool operator==(const ShiftState&) const = default;
};

// One key event: Windows virtual-key code and the UTF-16 character it produced (0: none).
struct KeyInfo {
    std::uint16_t code = 0;
    char16_t character = 0;
    ShiftState shift;
};

// Mouse cursor numbers as scripts pass them.
enum class CursorShape : int {
    Default = 0,
    None = -1,
    Arrow = -2,
    Cross = -3,
    IBeam = -4,
    SizeNESW = -6,
    SizeNS = -7,
    SizeNWSE = -8,
    SizeWE = -9,
    UpArrow = -10,
    HourGlass = -11,
    Drag = -12,
    HSplit = -14,
    VSplit = -15,
    No = -18,
    AppStart = -19,
    Help = -20,
    HandPoint = -21,
    SizeAll = -22,
};

// Text alignment: centre 0, leading 1, trailing 2 (for both directions).
enum class TextAlign : int { Center = 0, Leading = 1, Trailing = 2 };

// Font style bits, 0 to 3 as scripts see them.
struct FontStyle {
    enum : std::uint8_t { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
    std::uint8_t bits = 0;
    bool has(std::uint8_t bit) const { return (bits & bit) != 0; }
    void set(std::uint8_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }
    bool operator==(const FontStyle&) const = default;
};

// The visual effects a control can carry (one at a time).
enum class EffectType : int {
    None = 0,
    Shadow = 1,
    Glow = 2,
    InnerGlow = 3,
    GaussianBlur = 4,
    RadialBlur = 5,
    DirectionalBlur = 6,
    Ripple = 7,
    Reflection = 8,
    Pixelate = 9,
};

// Parameters of one effect, in the effect's own units:
//  Shadow:          color, opacity, direction (degrees, 0 = right, clockwise), distance, softness
//  Glow, InnerGlow: color, opacity, softness
//  GaussianBlur, RadialBlur: blurAmount
//  DirectionalBlur: blurAmount, angle (degrees)
//  Ripple:          amplitude, aspectRatio, frequency, phase
//  Reflection:      opacity, length (fraction of the height), offset (pixels, whole)
//  Pixelate:        blockCount (blocks across the width)
struct EffectParams {
    EffectType type = EffectType::None;
    Argb color = 0;
    float opacity = 0;
    float direction = 0;
    float distance = 0;
    float softness = 0;
    float blurAmount = 0;
    float angle = 0;
    float amplitude = 0;
    float aspectRatio = 0;
    float frequency = 0;
    float phase = 0;
    float length = 0;
    int offset = 0;
    float blockCount = 0;
};

// What a window does when it is asked to close.
enum class CloseAction : int { None = 0, Hide = 1, Free = 2 };

} // namespace kyrn::ui
