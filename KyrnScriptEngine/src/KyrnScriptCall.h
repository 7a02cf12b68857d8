#pragma once
// One script call as the package runs every call: on an idle context of the engine's pool,
// under the time limit of script calls (KyrnScriptTimeLimit.h), the controls it removed
// destroyed after it, a script exception logged. `execute` prepares the context it is given,
// runs it and returns the execution state (negative when it could not prepare). True when the
// call finished.

#include <functional>

#include "KyrnScriptExport.h"

bool KyrnRunScriptCall(asIScriptEngine* engine, const std::function<int(asIScriptContext*)>& execute);
