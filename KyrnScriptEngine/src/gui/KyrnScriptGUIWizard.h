#pragma once
// The script type Wizard: a paged dialog control. A header shows a row of arrow-shaped step
// indicators (one per page, the current one highlighted) and the current page's title and
// description; a page area shows one page at a time; a button bar holds "Close", "Back",
// "Next" and "Finish". The script appends pages (containers it fills), starts the wizard and
// may refuse each Next, Back and Finish through query events. Closing and finishing are left
// to the script's handlers: the wizard never hides or destroys itself.

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <vector>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/controls/Callout.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Panel.h>
#include <kyrn_toolkit/controls/Rectangle.h>

#include "KyrnControlEvents.h"
#include "KyrnScriptGUIControls.h"

class TKyrnScriptInstance;

// The marker of one page: an arrow pointing right with the page's button text centred in it,
// as wide as its text needs (plus 12 and the arrow) unless it is given a width.
class TKyrnWizardArrowStepIndicator : public kyrn::ui::Control {
 public:
  TKyrnWizardArrowStepIndicator(kyrn::ui::Control* owner, const QString& text);

  void SetColors(uint32_t fill, uint32_t border);
  // 0: as wide as the text needs, also after later size changes.
  void SetIndicatorWidth(float width);

  kyrn::ui::Callout& Arrow() const { return *m_callout; }
  kyrn::ui::Label& Caption() const { return *m_label; }

  void setGeometry(const QRectF& rect) override;

 private:
  void FitArrow();

  kyrn::ui::Callout* m_callout;
  kyrn::ui::Label* m_label;
  bool m_autoWidth = false;
  bool m_sizing = false;
};

// One page: a container the script fills, with the texts the wizard shows for it.
class TKyrnWizardPage : public TKyrnContainer {
 public:
  explicit TKyrnWizardPage(kyrn::ui::Control* owner);
  std::string ScriptClassName() const override { return "Container"; }

  QString buttonText;
  QString title;
  QString description;
};

class TKyrnWizard : public TKyrnControl, public kyrn::ui::Control {
 public:
  static constexpr const char* kEventOwnerName = "Wizard";
  static constexpr float kRowHeight = 24;
  static constexpr float kSpacing = 6;

  // The parent becomes owner and parent.
  explicit TKyrnWizard(kyrn::ui::Control* parent);
  ~TKyrnWizard() override;
  std::string ScriptClassName() const override { return "Wizard"; }

  static void Register(TKyrnScriptInstance& instance);

  const std::vector<TKyrnWizardPage*>& Pages() const { return m_pages; }
  const std::vector<TKyrnWizardArrowStepIndicator*>& Indicators() const { return m_indicators; }
  int CurrentIndex() const { return m_current; }
  kyrn::ui::Control& IndicatorArea() const { return *m_indicatorArea; }
  kyrn::ui::Rectangle& Header() const { return *m_header; }
  kyrn::ui::Label& TitleLabel() const { return *m_title; }
  kyrn::ui::Label& DescriptionLabel() const { return *m_description; }
  TQ9ImageButton& CloseButton() const { return *m_close; }
  TQ9ImageButton& BackButton() const { return *m_back; }
  TQ9ImageButton& NextButton() const { return *m_next; }
  TQ9ImageButton& FinishButton() const { return *m_finish; }
  TKyrnEventHandler* EventHandlerByName(const QString& name);

  // Natives.
  static TKyrnWizard* FactoryWindow(TKyrnWindow& parent);
  static TKyrnWizard* FactoryControl(TKyrnControl& parent);
  static int ScriptGetPageCount(TKyrnWizard* self);
  static int ScriptGetPageIndex(TKyrnWizard* self);
  static void ScriptSetPageIndex(int index, TKyrnWizard* self);
  static int ScriptGetStepIndicatorWidth(TKyrnWizard* self);
  static void ScriptSetStepIndicatorWidth(int width, TKyrnWizard* self);
  static int ScriptGetStepIndicatorAlignment(TKyrnWizard* self);
  static void ScriptSetStepIndicatorAlignment(int align, TKyrnWizard* self);
  static uint32_t ScriptGetStepIndicatorColor(TKyrnWizard* self);
  static void ScriptSetStepIndicatorColor(uint32_t color, TKyrnWizard* self);
  static uint32_t ScriptGetStepIndicatorBorderColor(TKyrnWizard* self);
  static void ScriptSetStepIndicatorBorderColor(uint32_t color, TKyrnWizard* self);
  static uint32_t ScriptGetStepIndicatorSelectedColor(TKyrnWizard* self);
  static void ScriptSetStepIndicatorSelectedColor(uint32_t color, TKyrnWizard* self);
  static int ScriptGetTitleAlignment(TKyrnWizard* self);
  static void ScriptSetTitleAlignment(int align, TKyrnWizard* self);
  static uint32_t ScriptGetTitleColor(TKyrnWizard* self);
  static void ScriptSetTitleColor(uint32_t color, TKyrnWizard* self);
  static uint32_t ScriptGetTitleSize(TKyrnWizard* self);
  static void ScriptSetTitleSize(uint32_t size, TKyrnWizard* self);
  static int ScriptGetDescriptionAlignment(TKyrnWizard* self);
  static void ScriptSetDescriptionAlignment(int align, TKyrnWizard* self);
  static uint32_t ScriptGetDescriptionColor(TKyrnWizard* self);
  static void ScriptSetDescriptionColor(uint32_t color, TKyrnWizard* self);
  static uint32_t ScriptGetDescriptionSize(TKyrnWizard* self);
  static void ScriptSetDescriptionSize(uint32_t size, TKyrnWizard* self);
  static TKyrnContainer* ScriptGetPage(int index, TKyrnWizard* self);
  static TKyrnContainer* ScriptAppendPage(const std::string& buttonText, const std::string& title,
                                          const std::string& description, TKyrnWizard* self);
  static bool ScriptStart(TKyrnWizard* self);

 private:
  enum Event { OnNextQuery, OnBackQuery, OnFinishQuery, OnPageChange, OnClose, OnFinish, EventCount };

  void SetPageIndex(int index);
  void ShowPage(int index);
  void RebuildIndicators();
  kyrn::ui::Control* OpenRow();
  void FitLabel(kyrn::ui::Label& label);
  void FitHeader();
  bool Ask(Event query);
  void Raise(Event event);
  void Next();
  void Back();
  void Finish();

  std::vector<TKyrnWizardPage*> m_pages;  // owned by the wizard as components
  std::vector<TKyrnWizardArrowStepIndicator*> m_indicators;
  kyrn::ui::Rectangle* m_header;
  kyrn::ui::Control* m_indicatorArea;
  kyrn::ui::Label* m_title;
  kyrn::ui::Label* m_description;
  kyrn::ui::Panel* m_upperSeparator;
  kyrn::ui::Control* m_pageArea;
  kyrn::ui::Panel* m_lowerSeparator;
  kyrn::ui::Control* m_buttonBar;
  TQ9ImageButton* m_close;
  TQ9ImageButton* m_next;
  TQ9ImageButton* m_back;
  TQ9ImageButton* m_finish;
  TKyrnEventHandler m_events[EventCount];
  int m_current = 0;
  bool m_started = false;
  int m_nesting = 0;  // page changes made by page-change handlers
  int m_indicatorWidth = 0;
  int m_indicatorAlignment = 1;  // TextAlign Left
  uint32_t m_indicatorColor = 0x00FFFFFF;
  uint32_t m_indicatorBorderColor = 0x7F000000;
  uint32_t m_indicatorSelectedColor = 0x40000000;
};
