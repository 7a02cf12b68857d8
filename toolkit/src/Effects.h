#pragma once

// The visual effects of controls, on Qt's QGraphicsEffect.

#include "kyrn_toolkit/Types.h"

class QGraphicsEffect;

namespace kyrn::ui {

// A new effect for the parameters, held to the ranges that keep painting bounded (the
// table in Effects.cpp); null for EffectType::None or an unknown type.
QGraphicsEffect* createEffect(const EffectParams& params);

// Starts a turn of paintings: the effects painted from now on share a new budget of copied pixels.
void refillEffectBudget();

} // namespace kyrn::ui
