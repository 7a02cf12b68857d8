#pragma once
// What the controls and effects of one script engine hold against its limits
// (kKyrnMaxScriptControls, kKyrnMaxScriptEffects).

#include <memory>

struct TKyrnControlBudget {
  int Held = 0;     // script controls alive
  int Effects = 0;  // effects set with SetEffect and neither removed nor gone with their control
};

// The budget of the script running now, made on first use and kept with its engine (and by
// everything that counts against it); null outside a script call.
std::shared_ptr<TKyrnControlBudget> KyrnRunningScriptBudget();
