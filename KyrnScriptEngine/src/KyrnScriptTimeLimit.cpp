#include "KyrnScriptTimeLimit.h"

#include <QFileInfo>
#include <QString>
#include <atomic>

#include "KyrnScript.h"

using namespace AngelScript;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<Clock::duration> g_limit{std::chrono::seconds(10)};

// The calls running on this thread: how deep, until when, and the statements since the clock
// was last read.
struct CallTime {
  int Depth = 0;
  Clock::time_point Deadline;
  unsigned Statements = 0;
};
thread_local CallTime t_calls;

void AbortWhenLate(asIScriptContext* context, void*) {
  if (++t_calls.Statements < kKyrnScriptClockStride) return;
  t_calls.Statements = 0;
  if (t_calls.Depth == 0 || Clock::now() < t_calls.Deadline) return;
  const char* section = nullptr;
  const int line = context->GetLineNumber(0, nullptr, &section);
  KyrnLogScriptException(context->GetEngine(), kKyrnScriptTimeoutText, context->GetFunction(0), section, line);
  context->Abort();
}

}  // namespace

TKyrnScriptCallTime::TKyrnScriptCallTime() {
  if (t_calls.Depth++ == 0) {
    t_calls.Deadline = Clock::now() + g_limit.load();
    t_calls.Statements = 0;
  }
}

TKyrnScriptCallTime::~TKyrnScriptCallTime() { --t_calls.Depth; }

TKyrnScriptClockPause KyrnPauseScriptClock() {
  const TKyrnScriptClockPause pause{t_calls.Depth, t_calls.Deadline, Clock::now()};
  t_calls.Depth = 0;
  return pause;
}

void KyrnResumeScriptClock(const TKyrnScriptClockPause& pause) {
  t_calls.Depth = pause.Depth;
  t_calls.Deadline = pause.Deadline + (Clock::now() - pause.Start);
}

void KyrnWatchScriptTime(asIScriptContext* context) {
  context->SetLineCallback(asFUNCTION(AbortWhenLate), nullptr, asCALL_CDECL);
}

void KyrnLogScriptException(asIScriptEngine* engine, const char* text, asIScriptFunction* where,
                            const char* section, int line) {
  const QString file = QFileInfo(QString::fromUtf8(section != nullptr ? section : "")).fileName();
  const QString message = QString::asprintf("A \"%s\" exception has occured in %s (%s, line %d).", text,
                                            where != nullptr ? where->GetName() : "",
                                            file.toUtf8().constData(), line);
  if (TKyrnScript* host = TKyrnScript::FromEngine(engine)) {
    host->Log(message);
  } else {
    qCDebug(lcKyrnScript).noquote() << message;
  }
}

void KyrnSetScriptCallLimit(std::chrono::milliseconds limit) { g_limit = limit; }

std::chrono::milliseconds KyrnScriptCallLimit() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(g_limit.load());
}
