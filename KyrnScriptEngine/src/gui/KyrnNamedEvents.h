#pragma once
// Event properties whose getter and setter are shared by all the events of a class and find
// the event by the name of the accessor that the script runs ("get_OnOpen" serves OnOpen, any
// case). The class provides
//
//   static constexpr const char* kEventOwnerName = "Wizard";           // for the log text
//   TKyrnEventHandler* EventHandlerByName(const QString& name);         // null: no such event
//
// and registers each event with KyrnGeneric<&KyrnGetNamedEvent<T>>() and
// KyrnGeneric<&KyrnSetNamedEvent<T>>(). A name that matches no event is logged through the
// host; reading it gives null.
//
// KyrnRaiseHandler and KyrnAskHandler run such an event with its Caller; TKyrnNestingLimit
// bounds how deep handlers that start the same operation again may go.

#include <QString>

#include "KyrnControlEvents.h"
#include "core/KyrnScript.h"
#include "KyrnScriptNative.h"

namespace kyrn_script_detail {

template <class Self>
TKyrnEventHandler* NamedEvent(AngelScript::asIScriptGeneric* gen, const char* prefix, const char* verb) {
  auto* object = static_cast<TKyrnObject*>(gen->GetObject());
  if (object == nullptr) throw TKyrnScriptException(kDeadObjectText);
  CheckObject(object);
  auto* self = dynamic_cast<Self*>(object);
  if (self == nullptr) throw TKyrnScriptException(kDeadObjectText);
  QString name = QString::fromUtf8(gen->GetFunction()->GetName());
  if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) name.remove(0, 4);
  if (TKyrnEventHandler* handler = self->EventHandlerByName(name)) return handler;
  if (TKyrnScript* host = TKyrnScript::FromEngine(gen->GetEngine())) {
    const QString text = QStringLiteral("Trying to %1 an non existing event (%2) of %3")
                             .arg(QLatin1String(verb), name, QLatin1String(Self::kEventOwnerName));
    host->LogFormat("%s", text.toUtf8().constData());
  }
  return nullptr;
}

}  // namespace kyrn_script_detail

template <class Self>
void KyrnGetNamedEvent(AngelScript::asIScriptGeneric* gen) {
  TKyrnEventHandler* handler = kyrn_script_detail::NamedEvent<Self>(gen, "get_", "retrieve");
  AngelScript::asIScriptFunction* function = handler != nullptr ? handler->GetFunction() : nullptr;
  if (function != nullptr) function->AddRef();
  gen->SetReturnAddress(function);
}

template <class Self>
void KyrnSetNamedEvent(AngelScript::asIScriptGeneric* gen) {
  auto** handle = static_cast<AngelScript::asIScriptFunction**>(gen->GetArgAddress(0));
  if (TKyrnEventHandler* handler = kyrn_script_detail::NamedEvent<Self>(gen, "set_", "define")) {
    handler->SetFunction(handle != nullptr ? *handle : nullptr);
  }
}

// Runs the handler's function, if one is assigned, with `caller` as its first argument: now, or
// in a later turn of the event loop when the UI thread raised it outside a script call and the
// turn has spent its budget (TKyrnScriptFunction::Raise).
inline void KyrnRaiseHandler(const TKyrnEventHandler& handler, TKyrnObject* caller) {
  if (auto call = handler.BeginCall(caller)) call->Raise();
}

// The bool answer of the handler's function; `unassigned` without one. A call that fails (a
// script exception, an aborted call) answers false.
inline bool KyrnAskHandler(const TKyrnEventHandler& handler, TKyrnObject* caller, bool unassigned) {
  auto call = handler.BeginCall(caller);
  if (!call) return unassigned;
  uint8_t answer = 0;
  return call->ExecuteByte(answer) && answer != 0;
}

// Counts how deeply an operation that raises script events runs inside itself (a handler that
// opens the menu again, a page-change handler that changes the page). Past the limit the
// operation is refused, so a script cannot recurse until the stack runs out.
class TKyrnNestingLimit {
 public:
  static constexpr int kMaxDepth = 8;
  explicit TKyrnNestingLimit(int& depth) : m_depth(depth) { ++m_depth; }
  ~TKyrnNestingLimit() { --m_depth; }
  TKyrnNestingLimit(const TKyrnNestingLimit&) = delete;
  TKyrnNestingLimit& operator=(const TKyrnNestingLimit&) = delete;
  bool Exceeded() const { return m_depth > kMaxDepth; }

 private:
  int& m_depth;
};
