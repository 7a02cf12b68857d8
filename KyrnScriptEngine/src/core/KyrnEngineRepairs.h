#pragma once
// What the package repairs in the engine's own code (KyrnEngineRepairs.cpp), where the engine's
// library links the repairs in: what a caught exception leaves behind, and a script object
// released again by its own destructor.

#include "KyrnScriptExport.h"

// Whether the engine runs through the package's repairs: each of the engine's entry points
// they replace is bound to the package's definition, and the layout of a context of `engine`
// is the one the repairs read.
KYRN_SCRIPT_EXPORT bool KyrnEngineRepairsAreActive(asIScriptEngine* engine);

// The check of each start (the first host made): a critical line on the log when the repairs
// do not run.
void KyrnCheckEngineRepairs(asIScriptEngine* engine);
