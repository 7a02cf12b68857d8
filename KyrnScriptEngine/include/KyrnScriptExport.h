#pragma once
// Export rule and AngelScript names shared by every header of the script engine package.

#ifndef AS_USE_NAMESPACE
#define AS_USE_NAMESPACE
#endif
#include <angelscript.h>

#define KYRN_SCRIPT_EXPORT __attribute__((visibility("default")))

// Debian builds AngelScript inside its namespace; the package names its types unqualified.
using AngelScript::asIScriptContext;
using AngelScript::asIScriptEngine;
using AngelScript::asIScriptFunction;
using AngelScript::asIScriptModule;
using AngelScript::asIScriptGeneric;
using AngelScript::asIScriptObject;
using AngelScript::asITypeInfo;

// Every native of the package and of the client is bound with AngelScript's generic calling
// convention through one of the thunks of KyrnScriptNative.h.
using TKyrnScriptNative = AngelScript::asGENFUNC_t;
