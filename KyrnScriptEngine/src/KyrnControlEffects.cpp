/*
 * Turns a script's effect request (a type number, a colour and four generic floats) into the
 * toolkit's EffectParams and applies it to the control. ParamsFor gives the floats a meaning that
 * depends on the type, and SetEffect checks the type's range before anything is applied.
 */
#include "KyrnControlEffects.h"

#include <cmath>

using kyrn::ui::EffectParams;
using kyrn::ui::EffectType;

namespace {

// The reflection offset is whole pixels: truncated toward zero, saturated at the int range.
int TruncateToInt(float value) {
  // Casting NaN to int is undefined, and 2147483647.0f rounds up to 2^31, so both checks must come
  // before the cast. For example, 3.9 gives 3, -3.9 gives -3 and 5e9 gives 2147483647.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}

}  // namespace

EffectParams TKyrnControlEffects::ParamsFor(int type, std::uint32_t color, float param1, float param2,
                                            float param3, float param4) {
  EffectParams p;
  // Fields that a type does not read keep the values of a default-constructed EffectParams.
  p.type = static_cast<EffectType>(type);
  switch (p.type) {
    case EffectType::Shadow:
      p.color = color;
      p.opacity = param1;
      p.direction = param2;
      p.distance = param3;
      p.softness = param4;
      break;
    case EffectType::Glow:
    case EffectType::InnerGlow:
      p.color = color;
      p.opacity = param1;
      p.softness = param2;
      break;
    case EffectType::GaussianBlur:
    case EffectType::RadialBlur:
      p.blurAmount = param1;
      break;
    case EffectType::DirectionalBlur:
      p.blurAmount = param1;
      p.angle = param2;
      break;
    case EffectType::Ripple:
      p.amplitude = param1;
      p.aspectRatio = param2;
      p.frequency = param3;
      p.phase = param4;
      break;
    // A reflection ignores the colour and param4, and the float param3 is turned into a
    // whole-pixel offset.
    case EffectType::Reflection:
      p.opacity = param1;
      p.length = param2;
      p.offset = TruncateToInt(param3);
      break;
    case EffectType::Pixelate:
      p.blockCount = param1;
      break;
    case EffectType::None:
      break;
  }
  return p;
}

void TKyrnControlEffects::SetEffect(int type, std::uint32_t color, float param1, float param2, float param3,
                                    float param4) {
  // A type outside the range from None to Pixelate returns here, so the control's current effect
  // stays as it was.
  if (type < static_cast<int>(EffectType::None) || type > static_cast<int>(EffectType::Pixelate)) return;
  m_control.setVisualEffect(ParamsFor(type, color, param1, param2, param3, param4));
}
