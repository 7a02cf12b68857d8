#pragma once
// The engine's reference counters are the package's (KyrnEngineCounters.cpp), where the engine's
// library links them in.

#include "KyrnScriptExport.h"

// Whether the engine's own code counts with the package's operations: it makes a context of
// `engine` and takes and gives back a handle to it, and the package's operations note that
// they ran.
KYRN_SCRIPT_EXPORT bool KyrnEngineCountersAreThePackages(asIScriptEngine* engine);

// The check of each start (the first host made): a critical line on the log when the engine
// counts with its own code.
void KyrnCheckEngineCounters(asIScriptEngine* engine);
