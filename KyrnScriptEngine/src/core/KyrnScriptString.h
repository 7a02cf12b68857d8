#pragma once
// The script's string (a std::string, UTF-8), registered with the declarations and the
// behaviour of the add-on's own registration. Its searches take time in proportion to the string and the text sought
// together, however the two are made: none runs for minutes on a string a script built to make
// a naive search slow.
//
// Every operation that makes or grows a string checks the length it will have against
// kKyrnScriptPieceBytes and charges the memory it will hold to the script's budget
// (KyrnScriptMemory.h); a string past either raises a script exception and stays as it was.
// What is counted: the heap buffer of every string the engine holds for the script (variables,
// globals, members, array elements, `any` values, arguments and return values), charged to
// the engine's account as the string is made, copied, assigned, grown or shrunk, and credited
// when it is destroyed; strings a native returns, as they enter the script. Not counted: the
// string object itself, which lives in memory the engine allocates and counts; the script's
// string constants, made once when the script is built. The copies natives keep of a script
// string (a control's text, a list's items) are charged by the natives (KyrnScriptHeldText.h).

#include "KyrnScriptExport.h"

void KyrnRegisterScriptString(asIScriptEngine* engine);
