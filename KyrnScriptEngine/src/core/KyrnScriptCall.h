#pragma once
// One script call as the package runs every call: on an idle context of the engine's pool,
// under the time limit of script calls (KyrnScriptTimeLimit.h), the controls it removed
// destroyed after it, a script exception logged. `execute` prepares the context it is given,
// runs it and returns the execution state (negative when it could not prepare). True when the
// call finished. A call whose engine is gone, or whose host is closed (but for the one call a
// closed host lets through, TKyrnScript::RunFinalCall), is refused: false, nothing runs.

#include <functional>

#include "KyrnScriptExport.h"

bool KyrnRunScriptCall(asIScriptEngine* engine, const std::function<int(asIScriptContext*)>& execute);

// Destroys the controls that the call on `context` removed (its deletion queue), in order.
void KyrnDrainContextDeletions(asIScriptContext* context);
