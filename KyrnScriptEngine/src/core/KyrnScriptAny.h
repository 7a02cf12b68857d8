#pragma once
// The script's `any`. Its values live in the add-on's CScriptAny (storing, retrieving, its
// garbage collection behaviours); this unit registers the type itself, with the declarations
// the add-on makes, so that each `any` a script makes is charged to its memory budget: the
// add-on's own factories make them with plain new, which the budget does not see.

#include <cstddef>

#include "KyrnScriptExport.h"

void KyrnRegisterScriptAny(asIScriptEngine* engine);

// What one `any` is charged: the object and its allocator block (its value's copy, made by the
// engine, is charged as every script object is).
size_t KyrnScriptAnyBytes();
