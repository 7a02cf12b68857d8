/*
 * Applies one visual effect to a toolkit control on behalf of a script, and enforces two limits:
 * how many effects may lie on one parent-to-child chain, and how many effects one script may hold.
 * SetEffect first counts effects up the parent chain and down the deepest child chain. It then
 * reserves a slot in the running script's shared budget, and finally sets the native parameters
 * that ParamsFor builds. The budget pointer is held only while the effect is counted, and Release
 * or the destructor gives the slot back. CheckNesting applies the same chain count to a control
 * and a given parent.
 */
#include "KyrnControlEffects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gui/KyrnControlBudget.h"
#include "KyrnScriptCommon.h"
#include "KyrnScriptGUIControls.h"

using kyrn::ui::Control;
using kyrn::ui::EffectParams;
using kyrn::ui::EffectType;

namespace {

bool CarriesVisualEffect(const Control& control) { return control.visualEffectType() != EffectType::None; }

// The effects on `control` and on the controls above it, counted up to one past the limit.
int EffectsOnChainUp(const Control* control) {
  int effects = 0;
  // The loop stops once the count reaches kKyrnMaxNestedEffects + 1, so callers learn only that
  // the limit is passed and the rest of a long chain is never walked.
  for (; control != nullptr && effects <= kKyrnMaxNestedEffects; control = control->parentControl()) {
    if (CarriesVisualEffect(*control)) ++effects;
  }
  return effects;
}

// The most effects on one chain from `control` (its own included) down to any control below
// it, counted up to one past `limit`. Walked from a list, not on the native stack.
int EffectsOnDeepestChainDown(const Control& control, int limit) {
  // Each entry pairs a control with the effects counted on the chain above it. A control's own
  // effect is added when it is popped and passed on to its children.
  std::vector<std::pair<const Control*, int>> due{{&control, 0}};
  int most = 0;
  // Once any chain exceeds `limit` the walk stops, so past that point the result only means "too
  // deep".
  while (!due.empty() && most <= limit) {
    const auto [c, above] = due.back();
    due.pop_back();
    const int here = above + (CarriesVisualEffect(*c) ? 1 : 0);
    most = std::max(most, here);
    for (int i = 0; i < c->controlCount(); ++i) due.emplace_back(c->controlAt(i), here);
  }
  return most;
}

[[noreturn]] void ThrowEffectsTooDeep() {
  throw TKyrnScriptException("Effects cannot be nested more than " + std::to_string(kKyrnMaxNestedEffects) +
                             " deep");
}

// The reflection offset is whole pixels: truncated toward zero, saturated at the int range.
int TruncateToInt(float value) {
  // NaN and values beyond the int range would make static_cast undefined, so they are handled
  // first; for example, 12.9 gives 12 and -3.7 gives -3.
  if (std::isnan(value)) return 0;
  // 2147483647 is not exact as a float and rounds up to 2^31, so this test catches every value too
  // large for int.
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}

}  // namespace

// Spreads the four generic script parameters over the fields the type uses, and fields a type does
// not use keep their EffectParams defaults; for example, a Shadow reads all four as opacity,
// direction, distance and softness, while a Pixelate reads only param1 as its block count.
EffectParams TKyrnControlEffects::ParamsFor(int type, std::uint32_t color, float param1, float param2,
                                            float param3, float param4) {
  EffectParams p;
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

TKyrnControlEffects::TKyrnControlEffects(Control& control) : m_control(control) {}

TKyrnControlEffects::~TKyrnControlEffects() { Release(); }

void TKyrnControlEffects::Release() {
  // m_budget is non-null only while this effect is counted, so this decrement pairs with the
  // single increment in SetEffect.
  if (m_budget != nullptr) --m_budget->Effects;
  m_budget.reset();
}

void TKyrnControlEffects::CheckNesting(const Control& control, const Control& parent) {
  const int above = EffectsOnChainUp(&parent);
  // With no effect at or above parent, the join adds nothing to any chain below control, so the
  // downward walk is skipped.
  if (above == 0) return;
  // The downward walk only needs to look as far as the room left; if the limit were 4 with 2
  // effects above, a child chain holding 3 makes 5 and throws.
  if (above > kKyrnMaxNestedEffects ||
      above + EffectsOnDeepestChainDown(control, kKyrnMaxNestedEffects - above) > kKyrnMaxNestedEffects) {
    ThrowEffectsTooDeep();
  }
}

void TKyrnControlEffects::SetEffect(int type, std::uint32_t color, float param1, float param2, float param3,
                                    float param4) {
  // Types outside None..Pixelate are ignored without error, so ParamsFor only sees a listed type.
  if (type < static_cast<int>(EffectType::None) || type > static_cast<int>(EffectType::Pixelate)) return;
  const bool removes = type == static_cast<int>(EffectType::None);
  std::shared_ptr<TKyrnControlBudget> budget;
  // Replacing an existing effect or removing one leaves every chain's count unchanged, so only a
  // first effect is checked.
  if (!removes && !CarriesVisualEffect(m_control)) {
    // The new effect lies on every chain through the control: the one above it and the
    // deepest below.
    const int above = EffectsOnChainUp(m_control.parentControl());
    // With above at the limit there is no room for one more. Otherwise the walk below counts this
    // control as 0 because it has no effect yet, and the new effect adds the 1.
    if (above >= kKyrnMaxNestedEffects ||
        above + 1 + EffectsOnDeepestChainDown(m_control, kKyrnMaxNestedEffects - above - 1) >
            kKyrnMaxNestedEffects) {
      ThrowEffectsTooDeep();
    }
  }
  // An effect already counted keeps its slot when replaced, so only an uncounted one asks for a
  // slot. Outside a script call the budget is null and nothing is counted.
  if (!removes && m_budget == nullptr) {
    budget = KyrnRunningScriptBudget();
    if (budget != nullptr && budget->Effects >= kKyrnMaxScriptEffects) {
      throw TKyrnScriptException("A script cannot hold more than " + std::to_string(kKyrnMaxScriptEffects) +
                                 " effects");
    }
  }
  // Both limits are checked before the control changes, so a throw leaves its previous effect in
  // place.
  m_control.setVisualEffect(ParamsFor(type, color, param1, param2, param3, param4));
  if (removes) {
    // The slot is given back only after the control's effect has been cleared.
    Release();
  } else if (budget != nullptr) {
    ++budget->Effects;
    m_budget = std::move(budget);
  }
}
