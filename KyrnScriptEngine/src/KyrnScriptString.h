#pragma once
// The script's string (a std::string, UTF-8), registered with the declarations and the
// behaviour of the add-on's own registration. Its searches take time in proportion to the string and the text sought
// together, however the two are made: none runs for minutes on a string a script built to make
// a naive search slow.

#include "KyrnScriptExport.h"

KYRN_SCRIPT_EXPORT void KyrnRegisterScriptString(asIScriptEngine* engine);
