#pragma once
// The native classes behind the script control types.
//
// A script control is one object that is both the script-facing TKyrnObject (its first base,
// so a script handle holds its address and the live-object registry knows it) and the toolkit
// control. TKyrnControl is the native class of the script type Control, TKyrnTextControl that
// of TextControl; a concrete control class is made with the template TKyrnControlOf:
//
//   class TKyrnLabel : public TKyrnControlOf<TKyrnTextControl, kyrn::ui::Label> { ... };
//   class TKyrnEdit  : public TKyrnControlOf<TKyrnControl, MyEditWidget, kyrnWithChange> { ... };
//
// which builds the toolkit control with its parent as owner and parent, and owns the event
// table, the effect holder and (on request) the change hook. The toolkit destroys the whole
// object with its owner; the script removes it through the deferred-deletion queue.

#include <memory>
#include <string>

#include <QtCore/QPointer>

#include <kyrn_toolkit/Container.h>
#include <kyrn_toolkit/Control.h>
#include <kyrn_toolkit/TextControl.h>
#include <kyrn_toolkit/Window.h>

#include "KyrnControlEffects.h"
#include "KyrnControlEvents.h"
#include "KyrnEvents.h"
#include "KyrnScriptCommon.h"

// What one session's script may build: controls nested at most this deep (counted from the
// outermost control of their window), at most this many controls alive at once, at most this
// many controls with a visual effect on one chain from the outermost control down (each effect
// copies and processes everything inside it, other effects included), and at most this many
// effects set at once. Past any of them, the call that would go further raises a script
// exception and changes nothing. The toolkit bounds what the effects of one painting copy; within
// these counts a painting of a 1200 x 760 window with the costliest effects side by side or
// nested stays well under half a second.
inline constexpr int kKyrnMaxControlDepth = 256;
inline constexpr int kKyrnMaxScriptControls = 125000;
inline constexpr int kKyrnMaxNestedEffects = 4;
inline constexpr int kKyrnMaxScriptEffects = 1024;
// At most this many script windows alive for one session's script. A shown window holds a
// pixel buffer of its size (charged to the script's memory budget while it shows) and a window
// of the window system; a script's dialogs number a handful, and 64 windows of a common
// screen's size would hold the whole budget in pixels.
inline constexpr int kKyrnMaxScriptWindows = 64;

// The script controls one script engine holds.
struct TKyrnControlBudget;

class KYRN_SCRIPT_EXPORT TKyrnControl : public TKyrnObject {
 public:
  ~TKyrnControl() override;

  // The toolkit control this script object is.
  kyrn::ui::Control& Ui() const { return *m_ui; }

  // The parts a control class owns; null where the class has none.
  virtual TKyrnControlEvents* ControlEvents() { return nullptr; }
  virtual TKyrnChangeEvent* ChangeEvent() { return nullptr; }
  virtual TKyrnControlEffects* ControlEffects() { return nullptr; }
  // The class name as messages show it, without the "TKyrn" prefix ("Button").
  virtual std::string ScriptClassName() const;

  // The script object of a toolkit control; null for a control that is no script control.
  static TKyrnControl* FromUi(kyrn::ui::Control* control);

  // Throws TKyrnScriptException when `control` placed inside `parent` would nest deeper than
  // kKyrnMaxControlDepth (the controls under it included).
  static void CheckNesting(const kyrn::ui::Control& control, const kyrn::ui::Control* parent);

 protected:
  TKyrnControl() = default;
  // Called by the concrete class's constructor, once its toolkit part exists (its owner set,
  // the parent it will be shown in). Made inside a script call, the control counts against
  // that script's budget of controls, and what it holds natively against its memory budget
  // (KyrnControlNativeBytes.h); past either budget or the nesting depth it throws
  // TKyrnScriptException, and the constructor with it.
  void BindUi(kyrn::ui::Control* control);

 private:
  kyrn::ui::Control* m_ui = nullptr;
  std::shared_ptr<TKyrnControlBudget> m_budget;  // of the script that made the control
};

class KYRN_SCRIPT_EXPORT TKyrnTextControl : public TKyrnControl {
 public:
  kyrn::ui::TextControl& UiText() const { return static_cast<kyrn::ui::TextControl&>(Ui()); }
  // Shows `text`, the copy the control keeps charged to the script that hands it over
  // (KyrnScriptHeldText.h): throws TKyrnScriptException past the script's memory budget.
  void KeepText(const QString& text);

 protected:
  TKyrnTextControl() = default;
};

enum TKyrnChangeHook : bool { kyrnWithoutChange = false, kyrnWithChange = true };

// ScriptBase: TKyrnControl or TKyrnTextControl. Widget: the toolkit control class (for
// TKyrnTextControl one derived from kyrn::ui::TextControl), constructible from its owner.
template <class ScriptBase, class Widget, TKyrnChangeHook Change = kyrnWithoutChange>
class TKyrnControlOf : public ScriptBase, public Widget {
  static_assert(std::is_base_of_v<TKyrnControl, ScriptBase>);
  static_assert(std::is_base_of_v<kyrn::ui::Control, Widget>);
  static_assert(!std::is_base_of_v<TKyrnTextControl, ScriptBase> ||
                    std::is_base_of_v<kyrn::ui::TextControl, Widget>,
                "a text control type needs a toolkit text control");

 public:
  // The parent becomes the owner (it destroys this control with itself) and the parent.
  explicit TKyrnControlOf(kyrn::ui::Control* parent) : Widget(parent) {
    this->BindUi(this);
    m_events = std::make_unique<TKyrnControlEvents>(*this, *this);
    m_effects = std::make_unique<TKyrnControlEffects>(*this);
    if constexpr (Change == kyrnWithChange) m_change = std::make_unique<TKyrnChangeEvent>(*this, *this);
    if (parent != nullptr) this->setParentControl(parent);
  }

  TKyrnControlEvents* ControlEvents() override { return m_events.get(); }
  TKyrnChangeEvent* ChangeEvent() override { return m_change.get(); }
  TKyrnControlEffects* ControlEffects() override { return m_effects.get(); }

 private:
  std::unique_ptr<TKyrnControlEvents> m_events;
  std::unique_ptr<TKyrnControlEffects> m_effects;
  std::unique_ptr<TKyrnChangeEvent> m_change;
};

class TKyrnWindow;

// The layout behind Container and WindowContainer (the content of a window, the main
// container), with an optional painted background.
class KYRN_SCRIPT_EXPORT TKyrnContainer : public TKyrnControlOf<TKyrnControl, kyrn::ui::Container> {
 public:
  explicit TKyrnContainer(kyrn::ui::Control* owner);
  ~TKyrnContainer() override;

  // The window whose content this is; null for every other container.
  TKyrnWindow* Window() const;
  void SetWindow(TKyrnWindow* window);
  // The main container and a window's content stay where they were put: a script cannot
  // give them another parent.
  void FixInPlace() { m_fixedInPlace = true; }
  bool IsFixedInPlace() const { return m_fixedInPlace; }

  static void Register(TKyrnScriptInstance& instance);

  // Natives.
  static TKyrnContainer* Factory(TKyrnControl& parent);
  static void ScriptSetBackground(uint8_t radius, uint32_t fillColor, TKyrnContainer* self);
  static void ScriptSetBackgroundAndBorder(uint8_t radius, uint32_t fillColor, int borderWidth,
                                           uint32_t borderColor, TKyrnContainer* self);
  static TKyrnWindow* ScriptGetWindow(TKyrnContainer* self);
  static TKyrnWindow* ScriptCreateChildWindow(TKyrnContainer* self);

 private:
  QPointer<QObject> m_window;
  bool m_fixedInPlace = false;
};

// A top-level script window. It belongs to the host whose script opened it (none for one made
// outside a script call): closing it with the action Normal destroys it, else the host's
// destruction or, at the latest, the end of the application's event loop does. A script holds
// at most kKyrnMaxScriptWindows of them; each is at most the size of the screen's available
// area (a larger size is cut to it), and while it shows its pixel buffer (width x height x 4
// bytes at the screen's pixel ratio) is charged to the script's memory budget.
class KYRN_SCRIPT_EXPORT TKyrnWindow : public TKyrnObject, public kyrn::ui::Window {
 public:
  // A window of the screen size less 100 each way (720 x 480 without a screen).
  TKyrnWindow();
  // A window with the size and position of `parent`.
  explicit TKyrnWindow(const TKyrnWindow* parent);
  ~TKyrnWindow() override;

  TKyrnContainer* Content() const { return m_content; }
  TKyrnEventHandler& OnShowHandler() { return m_onShow; }
  TKyrnEventHandler& OnCloseHandler() { return m_onClose; }

  static void Register(TKyrnScriptInstance& instance);

  // Destroys every window the scripts of `engine` opened (null: every script window), with
  // its script handlers taken off first so that closing it runs no script.
  static void FreeWindowsOf(asIScriptEngine* engine);

  // The control shown in the application's main form (the main container): every script
  // window is tied to that form (kept above it, opened centred on it unless the script placed it).
  static void SetMainFormSource(kyrn::ui::Control* control);
  // The main window's top-level widget; null without one.
  static QWidget* MainFormWidget();

  // Natives.
  static TKyrnWindow* Factory(TKyrnWindow* parent);
  static void ScriptShow(TKyrnWindow* self);
  static int ScriptShowModal(TKyrnWindow* self);
  static void ScriptClose(TKyrnWindow* self);
  static int ScriptGetLeft(TKyrnWindow* self);
  static void ScriptSetLeft(int value, TKyrnWindow* self);
  static int ScriptGetTop(TKyrnWindow* self);
  static void ScriptSetTop(int value, TKyrnWindow* self);
  static int ScriptGetWidth(TKyrnWindow* self);
  static void ScriptSetWidth(int value, TKyrnWindow* self);
  static int ScriptGetHeight(TKyrnWindow* self);
  static void ScriptSetHeight(int value, TKyrnWindow* self);
  static std::string ScriptGetTitle(TKyrnWindow* self);
  static void ScriptSetTitle(const std::string& value, TKyrnWindow* self);
  static void ScriptSetSize(int width, int height, TKyrnWindow* self);
  static TKyrnContainer* ScriptGetContainer(TKyrnWindow* self);

 private:
  void Build();
  void Unhook();
  // Sets the size, cut to the screen's available area; a shown window's buffer is charged for
  // the new size first (throws past the budget and keeps the size).
  void Resize(int width, int height);
  // Charges the pixel buffer of the window shown at `width` x `height`, or gives it back
  // (`shown` false).
  void HoldBuffer(bool shown, int width, int height);

  asIScriptEngine* m_engine = nullptr;  // of the script that opened the window
  size_t m_bufferBytes = 0;             // the shown window's buffer, as charged
  TKyrnContainer* m_content = nullptr;
  TKyrnEventHandler m_onShow;
  TKyrnEventHandler m_onClose;
};
