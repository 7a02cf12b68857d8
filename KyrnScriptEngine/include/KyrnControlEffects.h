#pragma once
// The one visual effect of a script control, set from the four generic parameters and the
// colour of the script method SetEffect.

#include <cstdint>

#include <kyrn_toolkit/Control.h>

#include "KyrnScriptExport.h"

class KYRN_SCRIPT_EXPORT TKyrnControlEffects {
 public:
  explicit TKyrnControlEffects(kyrn::ui::Control& control) : m_control(control) {}
  TKyrnControlEffects(const TKyrnControlEffects&) = delete;
  TKyrnControlEffects& operator=(const TKyrnControlEffects&) = delete;

  // type 0 removes the effect, 1 to 9 replace it with a new one of that type (EffectType),
  // any other type changes nothing.
  void SetEffect(int type, std::uint32_t color, float param1, float param2, float param3, float param4);
  kyrn::ui::EffectType Current() const { return m_control.visualEffectType(); }

  // The parameters of SetEffect mapped onto the toolkit's effect of that type.
  static kyrn::ui::EffectParams ParamsFor(int type, std::uint32_t color, float param1, float param2,
                                          float param3, float param4);

 private:
  kyrn::ui::Control& m_control;
};
