#pragma once
// Entry to the script GUI bindings: the registration of every GUI script type on a host, in a
// fixed order of steps, the session's main container, and the deferred deletion of controls
// that a script removes during a call.
//
// A unit that adds GUI script types registers itself into one step of the order from its own
// .cpp, with one line:
//
//   KYRN_GUI_REGISTRATION(kyrnGuiPlainControls, 30, TKyrnLabel::Register)
//
// Within a step the registrars run by rank (then by name). RegisterClasses runs every step in
// ascending order; the host runs RegisterClasses after its data types.

#include <string>

#include <VelmoraComponents/Q9ImageButton.h>

#include "KyrnScriptCommon.h"
#include "KyrnScriptExport.h"

namespace kyrn::ui {
class Control;
}

class TKyrnScriptInstance;
class TKyrnContainer;
class TKyrnHistoryMenuItem;

class KYRN_SCRIPT_EXPORT TKyrnScriptGUI {
 public:
  // Registers the whole GUI API on the instance's engine. Rejected declarations are reported
  // through the host's compiler log; the later steps still run.
  static void RegisterClasses(TKyrnScriptInstance* instance);
  // Creates the session's main container inside `parent` (aligned to its client area, named
  // "MainContainer") and publishes it as the global "WindowContainer MainContainer". The
  // caller owns the result.
  static TKyrnContainer* SetMainContainer(TKyrnScriptInstance* instance, kyrn::ui::Control* parent);
};

// The image button of the history menu: it stands for one item of the menu, which the menu
// sets and reads through the item link (null for a new button). It has no script type.
class KYRN_SCRIPT_EXPORT TKyrnHistoryMenuButton : public TQ9ImageButton {
 public:
  explicit TKyrnHistoryMenuButton(kyrn::ui::Control* owner = nullptr) : TQ9ImageButton(owner) {}
  ~TKyrnHistoryMenuButton() override;

  TKyrnHistoryMenuItem* Item() const { return m_item; }
  void SetItem(TKyrnHistoryMenuItem* item) { m_item = item; }

 private:
  TKyrnHistoryMenuItem* m_item = nullptr;
};

// The steps of the GUI registration, in their order. A declaration may only use what an
// earlier step (or the host, before the GUI) registered.
enum TKyrnGuiStep : int {
  kyrnGuiEnums = 1,             // Cursor .. ZeroDirection, with ShiftSet and KeyInfo
  kyrnGuiInputFuncdefs = 2,     // KeyEvent, MouseEvent, MouseMoveEvent, MouseWheelEvent
  kyrnGuiChangeFuncdef = 3,     // ChangeEvent
  kyrnGuiControl = 4,           // Control
  kyrnGuiTextControl = 5,       // TextControl
  kyrnGuiBitmap = 6,            // Bitmap
  kyrnGuiGraphicObject = 7,     // GraphicObjectFlag, GraphicObject
  kyrnGuiGraphicComposer = 8,   // GraphicComposer
  kyrnGuiWindow = 9,            // Window
  kyrnGuiContainers = 10,       // Container, WindowContainer
  kyrnGuiPlainControls = 11,    // Rectangle, Panel, Label, Button, CheckBox, Edit, TrackBar,
                                // RadioButton, ComboBox, Memo, Image, Popup, ColorBox,
                                // ColorPanel (ranks 10, 20, .. 140 in this order)
  kyrnGuiListBox = 12,          // ListBoxItem, ListBox
  kyrnGuiWizard = 13,
  kyrnGuiImageTrackBar = 14,
  kyrnGuiHistoryMenu = 15,      // HistoryMenu, then its item types
  kyrnGuiTabControl = 16,       // TabControl, TabItem, TabControl's members
  kyrnGuiTreeView = 17,         // TreeView, TreeViewItem, TreeView's members
  kyrnGuiFurtherControls = 18,  // WaitingIndicator 10, Splitter 20, ScrollBox 30
  kyrnGuiVideoDisplay = 19,
  kyrnGuiKnob = 20,
  kyrnGuiList = 21,             // List: the host registers it before the GUI (see .cpp)
  kyrnGuiGlobalFunctions = 22   // CharCodeToString, ARGBToColor
};

using TKyrnGuiRegistrar = void (*)(TKyrnScriptInstance& instance);

KYRN_SCRIPT_EXPORT void KyrnAddGuiRegistration(int step, int rank, const char* name, TKyrnGuiRegistrar registrar);

#define KYRN_GUI_REGISTRATION_CAT2(a, b) a##b
#define KYRN_GUI_REGISTRATION_CAT(a, b) KYRN_GUI_REGISTRATION_CAT2(a, b)
#define KYRN_GUI_REGISTRATION(step, rank, registrar)                                       \
  namespace {                                                                              \
  const bool KYRN_GUI_REGISTRATION_CAT(kyrnGuiRegistration, __COUNTER__) =                 \
      (KyrnAddGuiRegistration((step), (rank), #registrar, (registrar)), true);             \
  }

// Deferred deletion of controls. The control is detached from its parent at once (it
// disappears and gets no more input) and destroyed once the outermost script call, and the
// native code around it (an event delivery, a layout pass, a sort), has returned, after the
// controls queued before it; a control already destroyed with its owner is skipped, and one
// whose own event (or a descendant's) is still being dispatched goes to the event loop.
// Outside all of these the control is destroyed the same way at once.
KYRN_SCRIPT_EXPORT void KyrnQueueControlDeletion(kyrn::ui::Control* control);
