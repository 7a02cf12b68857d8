#pragma once
// The one visual effect of a script control, set from the four generic parameters and the
// colour of the script method SetEffect.

#include <cstdint>
#include <memory>

#include <kyrn_toolkit/Control.h>

#include "KyrnScriptExport.h"

struct TKyrnControlBudget;

class KYRN_SCRIPT_EXPORT TKyrnControlEffects {
 public:
  explicit TKyrnControlEffects(kyrn::ui::Control& control);
  // Gives the effect back to the budget it counts against.
  ~TKyrnControlEffects();
  TKyrnControlEffects(const TKyrnControlEffects&) = delete;
  TKyrnControlEffects& operator=(const TKyrnControlEffects&) = delete;

  // type 0 removes the effect, 1 to 9 replace it with a new one of that type (EffectType),
  // any other type changes nothing. An effect where the control had none counts against the
  // running script's budget; past kKyrnMaxScriptEffects, or nested in more effected controls
  // than kKyrnMaxNestedEffects allows, it throws TKyrnScriptException and changes nothing.
  void SetEffect(int type, std::uint32_t color, float param1, float param2, float param3, float param4);
  kyrn::ui::EffectType Current() const { return m_control.visualEffectType(); }

  // Throws TKyrnScriptException when `control` placed inside `parent` would put more effects
  // on one chain of controls, from the outermost down, than kKyrnMaxNestedEffects.
  static void CheckNesting(const kyrn::ui::Control& control, const kyrn::ui::Control& parent);

  // The parameters of SetEffect mapped onto the toolkit's effect of that type.
  static kyrn::ui::EffectParams ParamsFor(int type, std::uint32_t color, float param1, float param2,
                                          float param3, float param4);

 private:
  void Release();

  kyrn::ui::Control& m_control;
  std::shared_ptr<TKyrnControlBudget> m_budget;  // of the script that set the effect; null without one
};
