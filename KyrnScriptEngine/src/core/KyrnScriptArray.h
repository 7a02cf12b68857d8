#pragma once
// The script's array<T>, the engine's default array type. The elements live in the add-on's
// CScriptArray (its buffer, its memory functions, its garbage collection behaviours); this unit
// registers the type itself, with the declarations the add-on makes, so that the natives of the
// type are ours to choose.

#include "KyrnScriptExport.h"

void KyrnRegisterScriptArray(asIScriptEngine* engine);

// The type user data slot in which array<T> shares the array add-on's comparison cache of each
// array type: the add-on's own of AngelScript 2.35 (KyrnScriptArray.cpp says what follows).
inline constexpr AngelScript::asPWORD kKyrnScriptArrayCacheSlot = 1000;

// Whether the array add-on loaded keeps its comparison cache in type user data slot `slot` with
// the layout the package shares with it; each start checks the slot the package uses, and says
// so loudly when it does not.
bool KyrnScriptArrayCacheIsTheAddOns(AngelScript::asPWORD slot);

// The same check, which says so on the log (a critical line naming the version and the slot)
// when the add-on does not: what each start runs once for the package's slot.
bool KyrnCheckScriptArrayCacheSlot(AngelScript::asPWORD slot);
