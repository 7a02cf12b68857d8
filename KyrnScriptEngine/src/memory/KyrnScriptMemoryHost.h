#pragma once
// What the memory accounts and the reference counters ask of the script host above them: the
// host's units define these, and the accounts see no more of the host than this.

#include <QLoggingCategory>
#include <QString>

namespace AngelScript {
class asIScriptEngine;
class asIScriptFunction;
}  // namespace AngelScript

Q_DECLARE_LOGGING_CATEGORY(lcKyrnScript)

// True while this thread's script calls are releasing an object: a script class's destructor
// is on the call stack of a context of the thread that is in use (one the pool handed out, or
// the active one), or an engine collects its garbage (TKyrnGarbageCollection). The engine then
// holds memory it has let go of but not yet replaced (an array element, a handle being
// assigned), so no other script code may run until the release has finished.
bool KyrnScriptReleaseRunning();

// Marks a garbage collection that a host asks of its engine, for as long as it lasts.
class TKyrnGarbageCollection {
 public:
  TKyrnGarbageCollection();
  ~TKyrnGarbageCollection();
  TKyrnGarbageCollection(const TKyrnGarbageCollection&) = delete;
  TKyrnGarbageCollection& operator=(const TKyrnGarbageCollection&) = delete;
};

// Logs a script exception in the host's usual form: A "<text>" exception has occured in
// <function> (<file>, line <n>).
void KyrnLogScriptException(AngelScript::asIScriptEngine* engine, const char* text,
                            AngelScript::asIScriptFunction* where, const char* section, int line);

// Writes a line to the script log of the host that owns `engine` (nothing when none does).
void KyrnLogToScriptHost(AngelScript::asIScriptEngine* engine, const QString& text);

// Ends the host that owns `engine` as its script's heap passed the hard line (`measured` bytes
// over the heap at its start); nothing when no host owns it. Called from the event loop.
void KyrnEndScriptHostForMemory(AngelScript::asIScriptEngine* engine, long long measured);
