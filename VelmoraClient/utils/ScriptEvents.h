#pragma once
// Raising a script event: the handler held by `holder` is called with `caller` as its first
// argument (a handle to the object that raises the event), then the arguments that
// `addArguments` adds in parameter order. Nothing happens when there is no holder or no
// handler is assigned to it. Object arguments are passed as their TKyrnObject address (the
// address script handles hold): use AddArgHandle.

#include <functional>

#include <KyrnScriptCommon.h>
#include <KyrnScriptInstance.h>

namespace velmora {

using TEventArguments = std::function<void(TKyrnScriptFunctionInstance&)>;

void RaiseScriptEvent(TKyrnScriptFunctionInstance* holder, TKyrnObject* caller,
                      const TEventArguments& addArguments = {});

// Adds a handle argument (null stays null).
inline void AddArgHandle(TKyrnScriptFunctionInstance& function, TKyrnObject* object) {
  function.AddArgObject(static_cast<void*>(object));
}

}  // namespace velmora
