/*
 * Returns without an assigned handler; otherwise begins the call with caller first, adds the rest,
 * then executes.
 */
#include "utils/ScriptEvents.h"

namespace velmora {

void RaiseScriptEvent(TKyrnScriptFunctionInstance* holder, TKyrnObject* caller, const TEventArguments& addArguments) {
  if (holder == nullptr || !holder->IsAssigned()) return;
  holder->BeginCallWithCaller(static_cast<void*>(caller));
  if (addArguments) addArguments(*holder);
  holder->Execute();
}

}  // namespace velmora
