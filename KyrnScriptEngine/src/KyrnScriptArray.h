#pragma once
// The script's array<T>, the engine's default array type. The elements live in the add-on's
// CScriptArray (its buffer, its memory functions, its garbage collection behaviours); this unit
// registers the type itself, with the declarations the add-on makes, so that the natives of the
// type are ours to choose.

#include "KyrnScriptExport.h"

void KyrnRegisterScriptArray(asIScriptEngine* engine);
