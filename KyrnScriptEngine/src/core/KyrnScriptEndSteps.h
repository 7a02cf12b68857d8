#pragma once
// What the end of a script frees above the host, while its engine still stands: the windows the
// script opened and the handlers its controls hold. The GUI's units fill these in at start-up;
// the host runs them at its end (TKyrnScript::EndScript) and names nothing of the GUI itself.

namespace AngelScript {
class asIScriptEngine;
}

struct TKyrnScriptEndSteps {
  // Frees the windows of the engine's script (their handlers run no more).
  void (*FreeWindows)(AngelScript::asIScriptEngine* engine) = nullptr;
  // Takes from the controls that outlive the host every handler into the engine.
  void (*ReleaseHandlers)(AngelScript::asIScriptEngine* engine) = nullptr;
};

TKyrnScriptEndSteps& KyrnScriptEndSteps();
