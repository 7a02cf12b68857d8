#pragma once
// The event table every script control owns: it connects twelve toolkit events of the control
// to twelve script handlers, and the change hook that connects a control's change
// notification to OnChange. The event properties of scripts read and assign these handlers.

#include <array>
#include <memory>
#include <string_view>

#include <kyrn_toolkit/Clock.h>
#include <kyrn_toolkit/Control.h>

#include "KyrnEvents.h"

// One script handler of an event. Every call runs through a script function object of its
// own, which holds its own references to the function and its context: a handler may replace
// or remove itself (or be replaced by a nested call) while it runs.
class KYRN_SCRIPT_EXPORT TKyrnEventHandler {
 public:
  TKyrnEventHandler() = default;
  ~TKyrnEventHandler();
  TKyrnEventHandler(const TKyrnEventHandler&) = delete;
  TKyrnEventHandler& operator=(const TKyrnEventHandler&) = delete;

  asIScriptFunction* GetFunction() const { return m_function; }
  // Takes a reference of its own; null removes the handler.
  void SetFunction(asIScriptFunction* function);
  bool IsAssigned() const { return m_function != nullptr; }
  // Takes the function off every handler that holds one of `engine`'s (a host being
  // destroyed: the controls that outlive it keep no reference into its engine).
  static void ReleaseAll(asIScriptEngine* engine);
  // A call of the handler with `caller` as its first argument, ready for the further
  // arguments and one Execute; null when no handler is assigned or its host is being
  // destroyed.
  std::unique_ptr<TKyrnScriptFunction> BeginCall(void* caller) const;
  // The same for a handler without the Caller parameter (a comparison).
  std::unique_ptr<TKyrnScriptFunction> BeginCallWithoutCaller() const;

 private:
  std::unique_ptr<TKyrnScriptFunction> Prepared() const;

  asIScriptFunction* m_function = nullptr;
};

class KYRN_SCRIPT_EXPORT TKyrnControlEvents {
 public:
  enum Event : int {
    OnClick,
    OnEnter,
    OnExit,
    OnKeyDown,
    OnKeyUp,
    OnMouseDown,
    OnMouseEnter,
    OnMouseLeave,
    OnMouseMove,
    OnMouseUp,
    OnMouseWheel,
    OnResize,
    EventCount
  };

  // `caller` is the script object handed to the handlers as Caller (the control's own).
  TKyrnControlEvents(kyrn::ui::Control& control, TKyrnObject& caller);
  ~TKyrnControlEvents();
  TKyrnControlEvents(const TKyrnControlEvents&) = delete;
  TKyrnControlEvents& operator=(const TKyrnControlEvents&) = delete;

  TKyrnEventHandler& Handler(Event event) { return m_handlers[event]; }
  // The event of a property name ("OnClick", any case); -1 for none.
  static int EventByName(std::string_view name);

  // Interval below which mouse moves are dropped (tick counter of kyrn::ui::Clock).
  static constexpr std::uint32_t kMouseMoveIntervalMs = 50;

 private:
  void Notify(Event event);
  void Mouse(Event event, kyrn::ui::MouseButton button, kyrn::ui::ShiftState shift, float x, float y);
  void MouseMove(kyrn::ui::ShiftState shift, float x, float y);
  void MouseWheel(kyrn::ui::ShiftState shift, int delta);
  void Key(Event event, const kyrn::ui::KeyInfo& key);

  kyrn::ui::Control& m_control;
  TKyrnObject& m_caller;
  kyrn::ui::MouseMoveThrottle m_moveThrottle{kMouseMoveIntervalMs};
  std::array<TKyrnEventHandler, EventCount> m_handlers;
};

class KYRN_SCRIPT_EXPORT TKyrnChangeEvent {
 public:
  TKyrnChangeEvent(kyrn::ui::Control& control, TKyrnObject& caller);
  ~TKyrnChangeEvent();
  TKyrnChangeEvent(const TKyrnChangeEvent&) = delete;
  TKyrnChangeEvent& operator=(const TKyrnChangeEvent&) = delete;

  TKyrnEventHandler& Handler() { return m_handler; }

 private:
  kyrn::ui::Control& m_control;
  TKyrnObject& m_caller;
  TKyrnEventHandler m_handler;
};
