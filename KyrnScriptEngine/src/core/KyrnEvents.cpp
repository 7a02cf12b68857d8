#include "KyrnEvents.h"

#include <QFileInfo>
#include <unordered_set>

#include <kyrn_toolkit/DeletionScope.h>

#include "KyrnHeldLocks.h"
#include "core/KyrnScript.h"
#include "core/KyrnScriptCall.h"
#include "core/KyrnScriptTimeLimit.h"
#include "core/KyrnTurnEvents.h"

using namespace AngelScript;

// ---------------------------------------------------------------------------------------------
// Deferred deletion

namespace {

// The deletion queue of one running context (its user data): the nodes in queue order, the
// end to append at, and the objects queued, so that queuing takes constant time.
struct KyrnContextDeletions {
  TKyrnDeferredDeletion* Head = nullptr;
  TKyrnDeferredDeletion** Tail = &Head;
  std::unordered_set<TKyrnObject*> Queued;
};

// Destroys the queued objects in order, each once, and frees the nodes and the queue. An object
// that an earlier one took along when it was destroyed (its owner) is skipped.
void DrainDeletions(KyrnContextDeletions* queue) {
  if (queue == nullptr) return;
  TKyrnDeferredDeletion* node = queue->Head;
  delete queue;
  while (node != nullptr) {
    TKyrnDeferredDeletion* next = node->Next;
    if (node->Object != nullptr && TKyrnLiveObjects::IsLive(node->Object)) delete node->Object;
    delete node;
    node = next;
  }
}

}  // namespace

bool KyrnQueueDeletion(TKyrnObject* object) {
  asIScriptContext* context = asGetActiveContext();
  if (context == nullptr || object == nullptr) return false;
  auto* queue = static_cast<KyrnContextDeletions*>(context->GetUserData());
  if (queue == nullptr) {
    queue = new KyrnContextDeletions;
    context->SetUserData(queue);
  }
  if (!queue->Queued.insert(object).second) return true;
  *queue->Tail = new TKyrnDeferredDeletion{object, nullptr};
  queue->Tail = &(*queue->Tail)->Next;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TKyrnScriptFunction

TKyrnScriptFunction::TKyrnScriptFunction() = default;

TKyrnScriptFunction::~TKyrnScriptFunction() {
  if (m_function != nullptr) m_function->Release();
}

asIScriptFunction* TKyrnScriptFunction::GetFunction() { return m_function; }

void TKyrnScriptFunction::SetFunction(asIScriptFunction* function) {
  if (!TKyrnScript::AcceptsHandler(function)) function = nullptr;
  if (m_function != nullptr) {
    m_function->Release();
    m_function = nullptr;
  }
  if (function != nullptr) {
    function->AddRef();
    m_function = function;
  }
}

void TKyrnScriptFunction::BeginCall() {
  m_lock.lock();
  KyrnLockTaken();
  m_hasCaller = false;
  m_caller = nullptr;
}

void TKyrnScriptFunction::BeginCallWithCaller(void* caller) {
  m_lock.lock();
  KyrnLockTaken();
  m_hasCaller = true;
  m_caller = caller;
}

void TKyrnScriptFunction::Append(const TKyrnScriptArgument& argument) { m_arguments.push_back(argument); }

namespace {

// The kind tag and the field of each value type an argument or a return value carries.
template <TKyrnScriptValueKind Kind, auto Field>
struct Slot {
  static constexpr TKyrnScriptValueKind kKind = Kind;
  static constexpr auto kField = Field;
};
template <typename T>
struct ValueSlot;
template <> struct ValueSlot<uint8_t> : Slot<kyrnValue8, &TKyrnScriptArgument::Value8> {};
template <> struct ValueSlot<uint16_t> : Slot<kyrnValue16, &TKyrnScriptArgument::Value16> {};
template <> struct ValueSlot<uint32_t> : Slot<kyrnValue32, &TKyrnScriptArgument::Value32> {};
template <> struct ValueSlot<uint64_t> : Slot<kyrnValue64, &TKyrnScriptArgument::Value64> {};
template <> struct ValueSlot<float> : Slot<kyrnValueFloat, &TKyrnScriptArgument::ValueFloat> {};
template <> struct ValueSlot<double> : Slot<kyrnValueDouble, &TKyrnScriptArgument::ValueDouble> {};
template <> struct ValueSlot<void*> : Slot<kyrnValueObject, &TKyrnScriptArgument::ValueObject> {};

template <typename T>
TKyrnScriptArgument ArgumentOf(T value) {
  TKyrnScriptArgument a;
  a.Kind = ValueSlot<T>::kKind;
  a.*ValueSlot<T>::kField = value;
  return a;
}

}  // namespace

void TKyrnScriptFunction::AddArgByte(uint8_t value) { Append(ArgumentOf(value)); }
void TKyrnScriptFunction::AddArgWord(uint16_t value) { Append(ArgumentOf(value)); }
void TKyrnScriptFunction::AddArgDWord(uint32_t value) { Append(ArgumentOf(value)); }
void TKyrnScriptFunction::AddArgQWord(uint64_t value) { Append(ArgumentOf(value)); }
void TKyrnScriptFunction::AddArgFloat(float value) { Append(ArgumentOf(value)); }
void TKyrnScriptFunction::AddArgDouble(double value) { Append(ArgumentOf(value)); }
void TKyrnScriptFunction::AddArgObject(void* object) { Append(ArgumentOf(object)); }

namespace {

void SetArgument(asIScriptContext* context, asUINT index, const TKyrnScriptArgument& a) {
  switch (a.Kind) {
    case kyrnValue8: context->SetArgByte(index, a.Value8); break;
    case kyrnValue16: context->SetArgWord(index, a.Value16); break;
    case kyrnValue32: context->SetArgDWord(index, a.Value32); break;
    case kyrnValue64: context->SetArgQWord(index, a.Value64); break;
    case kyrnValueFloat: context->SetArgFloat(index, a.ValueFloat); break;
    case kyrnValueDouble: context->SetArgDouble(index, a.ValueDouble); break;
    case kyrnValueObject: context->SetArgObject(index, a.ValueObject); break;
    case kyrnValueNone: break;
  }
}

void FetchReturn(asIScriptContext* context, TKyrnScriptArgument& r) {
  switch (r.Kind) {
    case kyrnValue8: r.Value8 = context->GetReturnByte(); break;
    case kyrnValue16: r.Value16 = context->GetReturnWord(); break;
    case kyrnValue32: r.Value32 = context->GetReturnDWord(); break;
    case kyrnValue64: r.Value64 = context->GetReturnQWord(); break;
    case kyrnValueFloat: r.ValueFloat = context->GetReturnFloat(); break;
    case kyrnValueDouble: r.ValueDouble = context->GetReturnDouble(); break;
    case kyrnValueObject: r.ValueObject = context->GetReturnObject(); break;
    case kyrnValueNone: break;
  }
}


}  // namespace

void KyrnDrainContextDeletions(asIScriptContext* context) {
  DrainDeletions(static_cast<KyrnContextDeletions*>(context->SetUserData(nullptr)));
}

bool KyrnRunScriptCall(asIScriptEngine* engine, const std::function<int(asIScriptContext*)>& execute) {
  // Controls the call removes are destroyed only once the outermost call, and the native
  // code around it, has returned: declared first, so it closes after everything below.
  kyrn::ui::DeletionScope controlDeletions;
  // A function outliving its engine has nothing to run on.
  if (engine == nullptr) return false;
  // A closed host starts no call, but the one it lets through.
  TKyrnScript* host = TKyrnScript::FromEngine(engine);
  if (host != nullptr && host->IsClosing() && !host->TakeFinalCallPass()) return false;
  // Every call runs on an idle context of the engine's pool, and hands it back afterwards; a
  // call nested in a running one gets a context of its own, with its own deletion queue. While
  // it has the context it counts as running on its host (which it keeps alive) and is on the
  // clock of the thread's script calls (TKyrnContextPool).
  asIScriptContext* context = engine->RequestContext();
  if (context == nullptr) return false;
  const int state = execute(context);
  // The pool logs a script exception and destroys the controls the call removed.
  engine->ReturnContext(context);
  return state == asEXECUTION_FINISHED;
}

bool TKyrnScriptFunction::Run(TKyrnScriptArgument& result) {
  kyrn::ui::DeletionScope controlDeletions;
  bool ok = false;
  // What the lock taken by BeginCall kept together: the caller, the arguments of this call and
  // the function. The lock is left before the call runs, like every lock of the package while
  // script code runs; a nested call made meanwhile collects its own.
  std::vector<TKyrnScriptArgument> arguments;
  arguments.swap(m_arguments);
  const bool hasCaller = m_hasCaller;
  void* const caller = m_caller;
  // The call keeps its own reference: a handler may replace or clear the function of the very
  // object that runs it (an event handler assigning its own event).
  asIScriptFunction* function = m_function;
  if (function != nullptr) function->AddRef();
  KyrnLockLeft();
  m_lock.unlock();
  if (function != nullptr) {
    ok = KyrnRunScriptCall(function->GetEngine(), [&](asIScriptContext* context) {
      if (context->Prepare(function) < 0) return -1;
      // Arguments beyond the function's parameters are dropped (setting one would put the
      // context in its error state).
      const asUINT count = function->GetParamCount();
      asUINT index = 0;
      if (hasCaller && index < count) context->SetArgObject(index, caller);
      if (hasCaller) ++index;
      for (const TKyrnScriptArgument& argument : arguments) {
        if (index < count) SetArgument(context, index, argument);
        ++index;
      }
      const int state = context->Execute();
      if (state == asEXECUTION_FINISHED) FetchReturn(context, result);
      return state;
    });
    function->Release();
  }
  return ok;
}

bool TKyrnScriptFunction::Execute() {
  TKyrnScriptArgument r;
  return Run(r);
}

template <typename T>
bool TKyrnScriptFunction::RunReturning(T& result) {
  TKyrnScriptArgument r;
  r.Kind = ValueSlot<T>::kKind;
  const bool ok = Run(r);
  result = r.*ValueSlot<T>::kField;
  return ok;
}

bool TKyrnScriptFunction::ExecuteByte(uint8_t& result) { return RunReturning(result); }
bool TKyrnScriptFunction::ExecuteWord(uint16_t& result) { return RunReturning(result); }
bool TKyrnScriptFunction::ExecuteDWord(uint32_t& result) { return RunReturning(result); }
bool TKyrnScriptFunction::ExecuteFloat(float& result) { return RunReturning(result); }
bool TKyrnScriptFunction::ExecuteDouble(double& result) { return RunReturning(result); }
bool TKyrnScriptFunction::ExecuteObject(void*& result) { return RunReturning(result); }

bool TKyrnScriptFunction::IsAssigned() { return m_function != nullptr; }

void TKyrnScriptFunction::Raise(Waiting kind, std::vector<std::unique_ptr<TKyrnObject>> kept) {
  if (KyrnTurnEventRunsNow()) {
    KyrnRunTurnEventNow(*this);
    return;
  }
  // What BeginCall's lock kept together goes with the event; the lock is left as Run leaves it.
  TKyrnTurnEvent event;
  event.Arguments.swap(m_arguments);
  event.HasCaller = m_hasCaller;
  event.Caller = m_caller;
  event.Function = m_function;
  if (event.Function != nullptr) event.Function->AddRef();
  KyrnLockLeft();
  m_lock.unlock();
  if (event.Function == nullptr) return;
  event.CallerMustLive = true;
  event.Coalesces = kind == Waiting::IfCallerLivesOncePerState;
  event.Kept = std::move(kept);
  KyrnQueueTurnEvent(std::move(event));
}

// ---------------------------------------------------------------------------------------------
// TKyrnScriptEvent

TKyrnScriptEvent::TKyrnScriptEvent(const std::string& typeName, const std::string& eventName)
    : m_typeName(typeName), m_eventName(eventName) {}

bool TKyrnScriptEvent::Matches(const std::string& typeName, const std::string& eventName) const {
  return QString::fromUtf8(typeName).compare(QString::fromUtf8(m_typeName), Qt::CaseInsensitive) == 0 &&
         QString::fromUtf8(eventName).compare(QString::fromUtf8(m_eventName), Qt::CaseInsensitive) == 0;
}
