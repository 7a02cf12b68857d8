#pragma once
// The popup, colour, tab and further plain script controls: Popup, ColorBox, ColorPanel,
// TabItem, TabControl, WaitingIndicator, Splitter and ScrollBox. Each is the toolkit control
// of the same name with the script control parts; the popup adds its placement above a target
// and its two script events.

#include <cstdint>
#include <string>

#include <kyrn_toolkit/controls/ColorBox.h>
#include <kyrn_toolkit/controls/ColorPanel.h>
#include <kyrn_toolkit/controls/Popup.h>
#include <kyrn_toolkit/controls/ScrollBox.h>
#include <kyrn_toolkit/controls/Splitter.h>
#include <kyrn_toolkit/controls/TabControl.h>
#include <kyrn_toolkit/controls/WaitingIndicator.h>

#include "KyrnControlEvents.h"
#include "KyrnEvents.h"
#include "KyrnScriptGUIControls.h"

class TKyrnScriptInstance;
class TKyrnPanel;

class TKyrnPopup : public TKyrnControlOf<TKyrnControl, kyrn::ui::Popup> {
 public:
  explicit TKyrnPopup(kyrn::ui::Control* owner);
  ~TKyrnPopup() override;
  std::string ScriptClassName() const override { return "Popup"; }
  static void Register(TKyrnScriptInstance& instance);

  kyrn::ui::Control* OwnerControl() const { return m_ownerControl; }
  TKyrnPanel* Background() const { return m_background; }
  // Each run goes through a function object of its own, so a handler may reopen or close the
  // popup (and so run the other handler, or itself again) while it runs.
  TKyrnEventHandler& OnPopupHandler() { return m_onPopup; }
  TKyrnEventHandler& OnCloseHandler() { return m_onClose; }

  // Natives.
  static void ScriptPopup(TKyrnPopup* self);
  static void ScriptPopupModal(TKyrnPopup* self);
  static void ScriptClose(TKyrnPopup* self);
  static void ScriptSetTarget(TKyrnControl* const& target, TKyrnPopup* self);
  static TKyrnControl* ScriptGetTarget(TKyrnPopup* self);
  static int ScriptGetPlacement(TKyrnPopup* self);
  static void ScriptSetPlacement(int placement, TKyrnPopup* self);

 private:
  // Saves the position and turns it into the offsets (a placement above the target becomes
  // one below it, shifted up); the position is then (0, 0) while the popup is open.
  void PrepareOpening();
  void Opened();
  void Closed();

  kyrn::ui::Control* m_ownerControl;
  TKyrnPanel* m_background = nullptr;
  float m_savedX = 0;
  float m_savedY = 0;
  int32_t m_rememberedPlacement = 0;
  TKyrnEventHandler m_onPopup;
  TKyrnEventHandler m_onClose;
};

class TKyrnColorBox : public TKyrnControlOf<TKyrnControl, kyrn::ui::ColorBox> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "ColorBox"; }
  static void Register(TKyrnScriptInstance& instance);

  static uint32_t ScriptGetFillColor(TKyrnColorBox* self);
  static void ScriptSetFillColor(uint32_t color, TKyrnColorBox* self);
};

class TKyrnColorPanel : public TKyrnControlOf<TKyrnControl, kyrn::ui::ColorPanel, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "ColorPanel"; }
  static void Register(TKyrnScriptInstance& instance);

  static TKyrnColorBox* ScriptGetColorBox(TKyrnColorPanel* self);
  static void ScriptSetColorBox(TKyrnColorBox* const& box, TKyrnColorPanel* self);
  static uint32_t ScriptGetColor(TKyrnColorPanel* self);
  static void ScriptSetColor(uint32_t color, TKyrnColorPanel* self);
};

// A tab; made only by TabControl.AppendTab.
class TKyrnTabItem : public TKyrnControlOf<TKyrnTextControl, kyrn::ui::TabItem> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "TabItem"; }
};

class TKyrnTabControl : public TKyrnControlOf<TKyrnControl, kyrn::ui::TabControl, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "TabControl"; }
  // Registers TabControl, with TabItem right after its factory.
  static void Register(TKyrnScriptInstance& instance);

  static int ScriptGetTabCount(TKyrnTabControl* self);
  static TKyrnTabItem* ScriptGetTab(int index, TKyrnTabControl* self);
  static int ScriptGetTabHeight(TKyrnTabControl* self);
  static void ScriptSetTabHeight(int height, TKyrnTabControl* self);
  static int ScriptGetTabIndex(TKyrnTabControl* self);
  static void ScriptSetTabIndex(int index, TKyrnTabControl* self);
  static bool ScriptGetTabFullSize(TKyrnTabControl* self);
  static void ScriptSetTabFullSize(bool on, TKyrnTabControl* self);
  static TKyrnTabItem* ScriptAppendTab(const std::string& caption, TKyrnTabControl* self);
  // Detaches the tab at once; it is destroyed when the running script call ends.
  static void ScriptRemoveTab(int index, TKyrnTabControl* self);
};

class TKyrnWaitingIndicator : public TKyrnControlOf<TKyrnControl, kyrn::ui::WaitingIndicator> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "WaitingIndicator"; }
  static void Register(TKyrnScriptInstance& instance);

  static bool ScriptGetStarted(TKyrnWaitingIndicator* self);
  static void ScriptSetStarted(bool started, TKyrnWaitingIndicator* self);
  static int ScriptGetStyle(TKyrnWaitingIndicator* self);
  static void ScriptSetStyle(int style, TKyrnWaitingIndicator* self);
};

class TKyrnSplitter : public TKyrnControlOf<TKyrnControl, kyrn::ui::Splitter> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "Splitter"; }
  static void Register(TKyrnScriptInstance& instance);

  static int ScriptGetOrientation(TKyrnSplitter* self);
  static void ScriptSetOrientation(int orientation, TKyrnSplitter* self);
  static bool ScriptGetShowGrip(TKyrnSplitter* self);
  static void ScriptSetShowGrip(bool on, TKyrnSplitter* self);
};

class TKyrnScrollBox : public TKyrnControlOf<TKyrnControl, kyrn::ui::ScrollBox> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "ScrollBox"; }
  static void Register(TKyrnScriptInstance& instance);
};
