/*
 * Connects a toolkit control's native events to script functions. TKyrnEventHandler holds one
 * script function by reference and lists itself in a process-wide set while assigned, so that
 * ReleaseAll can drop every function of one engine. It starts a call, optionally with a caller
 * argument, unless the owning host is closing. TKyrnControlEvents installs lambdas on the
 * control's event slots; each routes an event to its handler and wraps mouse and key data in
 * script objects that stay alive with the call. The call then runs now or waits for a later turn.
 * Its destructor clears every slot it set, as TKyrnChangeEvent does for the change slot.
 */
#include "KyrnControlEvents.h"

#include <QString>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/KyrnScript.h"
#include "KyrnScriptEnums.h"

using kyrn::ui::Control;
using kyrn::ui::KeyInfo;
using kyrn::ui::MouseButton;
using kyrn::ui::ShiftState;

namespace {

// Property names in the order in which a name is looked up.
constexpr std::pair<const char*, TKyrnControlEvents::Event> kEventNames[] = {
    {"OnClick", TKyrnControlEvents::OnClick},         {"OnMouseEnter", TKyrnControlEvents::OnMouseEnter},
    {"OnMouseLeave", TKyrnControlEvents::OnMouseLeave}, {"OnMouseDown", TKyrnControlEvents::OnMouseDown},
    {"OnMouseUp", TKyrnControlEvents::OnMouseUp},     {"OnMouseMove", TKyrnControlEvents::OnMouseMove},
    {"OnMouseWheel", TKyrnControlEvents::OnMouseWheel}, {"OnResize", TKyrnControlEvents::OnResize},
    {"OnEnter", TKyrnControlEvents::OnEnter},         {"OnExit", TKyrnControlEvents::OnExit},
    {"OnKeyDown", TKyrnControlEvents::OnKeyDown},     {"OnKeyUp", TKyrnControlEvents::OnKeyUp},
};

}  // namespace

namespace {

// The handlers that hold a function now (UI thread).
std::unordered_set<TKyrnEventHandler*>& AssignedHandlers() {
  // The set is created once and never deleted, so handlers destroyed late during program exit can
  // still erase themselves from it.
  static auto* handlers = new std::unordered_set<TKyrnEventHandler*>;
  return *handlers;
}

}  // namespace

TKyrnEventHandler::~TKyrnEventHandler() { SetFunction(nullptr); }

void TKyrnEventHandler::SetFunction(asIScriptFunction* function) {
  // A function the script host does not accept is stored as none, which also unassigns the
  // handler.
  if (!TKyrnScript::AcceptsHandler(function)) function = nullptr;
  // The new function gains its reference before the old one loses its own, so reassigning the same
  // function cannot drop its last reference in between.
  if (function != nullptr) function->AddRef();
  if (m_function != nullptr) m_function->Release();
  m_function = function;
  if (function != nullptr) {
    // Membership in the set mirrors m_function being non-null, which ReleaseAll relies on when it
    // calls m_function->GetEngine.
    AssignedHandlers().insert(this);
  } else {
    AssignedHandlers().erase(this);
  }
}

void TKyrnEventHandler::ReleaseAll(asIScriptEngine* engine) {
  // Matches are collected first because SetFunction(nullptr) erases from the set being iterated,
  // and erasing inside the loop would invalidate it.
  std::vector<TKyrnEventHandler*> holders;
  for (TKyrnEventHandler* handler : AssignedHandlers()) {
    if (handler->m_function->GetEngine() == engine) holders.push_back(handler);
  }
  for (TKyrnEventHandler* handler : holders) handler->SetFunction(nullptr);
}

std::unique_ptr<TKyrnScriptFunction> TKyrnEventHandler::Prepared() const {
  if (m_function == nullptr) return nullptr;
  // Controls and windows that go with a host being destroyed raise events no more.
  const TKyrnScript* host = TKyrnScript::FromEngine(m_function->GetEngine());
  // A null host is not treated as closing, so the call still proceeds.
  if (host != nullptr && host->IsClosing()) return nullptr;
  auto call = std::make_unique<TKyrnScriptFunction>();
  call->SetFunction(m_function);
  return call;
}

std::unique_ptr<TKyrnScriptFunction> TKyrnEventHandler::BeginCall(void* caller) const {
  auto call = Prepared();
  // A null result passes through unchanged; callers test it to learn whether any script will run.
  if (call) call->BeginCallWithCaller(caller);
  return call;
}

std::unique_ptr<TKyrnScriptFunction> TKyrnEventHandler::BeginCallWithoutCaller() const {
  auto call = Prepared();
  if (call) call->BeginCall();
  return call;
}

TKyrnControlEvents::TKyrnControlEvents(Control& control, TKyrnObject& caller)
    : m_control(control), m_caller(caller) {
  kyrn::ui::ControlEvents& events = control.events();
  // Every lambda captures this, which is why the destructor must clear each slot before this
  // object goes away.
  events.onResize = [this](Control&) { Notify(OnResize); };
  events.onClick = [this](Control&) { Notify(OnClick); };
  events.onMouseEnter = [this](Control&) { Notify(OnMouseEnter); };
  events.onMouseLeave = [this](Control&) { Notify(OnMouseLeave); };
  events.onMouseDown = [this](Control&, MouseButton b, ShiftState s, float x, float y) { Mouse(OnMouseDown, b, s, x, y); };
  events.onMouseUp = [this](Control&, MouseButton b, ShiftState s, float x, float y) { Mouse(OnMouseUp, b, s, x, y); };
  events.onMouseMove = [this](Control&, ShiftState s, float x, float y) { MouseMove(s, x, y); };
  events.onMouseWheel = [this](Control&, ShiftState s, int delta) { MouseWheel(s, delta); };
  events.onEnter = [this](Control&) { Notify(OnEnter); };
  events.onExit = [this](Control&) { Notify(OnExit); };
  events.onKeyDown = [this](Control&, const KeyInfo& key) { Key(OnKeyDown, key); };
  events.onKeyUp = [this](Control&, const KeyInfo& key) { Key(OnKeyUp, key); };
}

TKyrnControlEvents::~TKyrnControlEvents() {
  // The control outlives this table by the rest of its destruction: nothing may reach it then.
  kyrn::ui::ControlEvents& events = m_control.events();
  events.onResize = nullptr;
  events.onClick = nullptr;
  events.onMouseEnter = nullptr;
  events.onMouseLeave = nullptr;
  events.onMouseDown = nullptr;
  events.onMouseUp = nullptr;
  events.onMouseMove = nullptr;
  events.onMouseWheel = nullptr;
  events.onEnter = nullptr;
  events.onExit = nullptr;
  events.onKeyDown = nullptr;
  events.onKeyUp = nullptr;
}

int TKyrnControlEvents::EventByName(std::string_view name) {
  // The name is converted to QString for a case-insensitive compare, so "onclick" finds OnClick.
  // The first match in kEventNames wins, and an unknown name gives -1.
  const QString wanted = QString::fromUtf8(name.data(), qsizetype(name.size()));
  for (const auto& [text, event] : kEventNames) {
    if (wanted.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) return event;
  }
  return -1;
}

// The events that the UI thread raises outside a script call wait for a later turn of the event
// loop once the current one has spent its budget (KyrnTurnEvents.h). A layout pass raises
// OnResize for every control it resizes and may pass again before it ran: one waits per control.
void TKyrnControlEvents::Notify(Event event) {
  if (auto call = m_handlers[event].BeginCall(&m_caller)) {
    // Only OnResize collapses its waiting calls; every other event raised here waits as a call of
    // its own.
    call->Raise(event == OnResize ? TKyrnScriptFunction::Waiting::IfCallerLivesOncePerState
                                  : TKyrnScriptFunction::Waiting::IfCallerLives);
  }
}

namespace {

// The argument objects an event's call points to, which live as long as the call may wait.
template <class... Objects>
std::vector<std::unique_ptr<TKyrnObject>> KeptArguments(std::unique_ptr<Objects>... objects) {
  std::vector<std::unique_ptr<TKyrnObject>> kept;
  (kept.push_back(std::move(objects)), ...);
  return kept;
}

}  // namespace

void TKyrnControlEvents::Mouse(Event event, MouseButton button, ShiftState shift, float x, float y) {
  auto call = m_handlers[event].BeginCall(&m_caller);
  if (!call) return;
  // The modifier set is passed to the script by address, so ownership moves into Raise to keep it
  // alive while the call may wait.
  auto modifiers = std::make_unique<TKyrnShiftStateSet>(shift.bits);
  // The button reaches the script as its raw enum value.
  call->AddArgDWord(static_cast<uint32_t>(button));
  call->AddArgObject(modifiers.get());
  call->AddArgFloat(x);
  call->AddArgFloat(y);
  call->Raise(TKyrnScriptFunction::Waiting::IfCallerLives, KeptArguments(std::move(modifiers)));
}

void TKyrnControlEvents::MouseMove(ShiftState shift, float x, float y) {
  // The throttle is consulted only when a handler exists, so moves that no script handles leave
  // its state untouched.
  if (!m_handlers[OnMouseMove].IsAssigned()) return;
  // A move the throttle rejects, judged by position and the current tick, is dropped before any
  // call begins.
  if (!m_moveThrottle.accept(x, y, kyrn::ui::Clock::current().tickMs())) return;
  auto call = m_handlers[OnMouseMove].BeginCall(&m_caller);
  if (!call) return;  // the host is closing
  auto modifiers = std::make_unique<TKyrnShiftStateSet>(shift.bits);
  call->AddArgObject(modifiers.get());
  call->AddArgFloat(x);
  call->AddArgFloat(y);
  call->Raise(TKyrnScriptFunction::Waiting::IfCallerLives, KeptArguments(std::move(modifiers)));
}

void TKyrnControlEvents::MouseWheel(ShiftState shift, int delta) {
  auto call = m_handlers[OnMouseWheel].BeginCall(&m_caller);
  if (!call) return;
  auto modifiers = std::make_unique<TKyrnShiftStateSet>(shift.bits);
  call->AddArgObject(modifiers.get());
  // The integer wheel delta reaches the script as a float.
  call->AddArgFloat(static_cast<float>(delta));
  call->Raise(TKyrnScriptFunction::Waiting::IfCallerLives, KeptArguments(std::move(modifiers)));
}

void TKyrnControlEvents::Key(Event event, const KeyInfo& key) {
  auto call = m_handlers[event].BeginCall(&m_caller);
  if (!call) return;
  // Both argument objects are kept with the call, in the same order they are passed.
  auto info = std::make_unique<TKyrnKeyInfo>(key.code, key.character);
  auto modifiers = std::make_unique<TKyrnShiftStateSet>(key.shift.bits);
  call->AddArgObject(info.get());
  call->AddArgObject(modifiers.get());
  call->Raise(TKyrnScriptFunction::Waiting::IfCallerLives, KeptArguments(std::move(info), std::move(modifiers)));
}

// ---------------------------------------------------------------------------------------------

TKyrnChangeEvent::TKyrnChangeEvent(Control& control, TKyrnObject& caller) : m_control(control), m_caller(caller) {
  control.events().onChange = [this](Control&) {
    // Change calls use Raise's default waiting rule.
    if (auto call = m_handler.BeginCall(&m_caller)) call->Raise();
  };
}

// The slot's lambda captures this, so it is cleared before this object is gone.
TKyrnChangeEvent::~TKyrnChangeEvent() { m_control.events().onChange = nullptr; }
