/*
 * Implements the script Wizard control and its step indicators. The constructor builds the fixed
 * parts: a header holding the indicator area, the title and the description, a page area, and a
 * bottom bar with four buttons. AppendPage adds pages that stay detached until shown. Start
 * enables the buttons, rebuilds the indicator rows, shows page 0 and wires the button clicks.
 * Navigation first asks the script's query handler, then SetPageIndex detaches the old page and
 * ShowPage attaches the new one, refits the header texts, recolours the indicators and raises
 * OnPageChange. Resize handlers chain label heights into the header height, so the header follows
 * its contents.
 */
#include "gui/KyrnScriptGUIWizard.h"

#include <QtGui/QFontMetricsF>
#include <functional>

#include <kyrn_toolkit/TextCap.h>

#include "gui/KyrnControlNativeBytes.h"
#include "gui/KyrnNamedEvents.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUICommon.h"
#include "KyrnScriptHeldText.h"
#include "gui/KyrnScriptQtText.h"

using namespace AngelScript;
using kyrn::ui::Align;
using kyrn::ui::Control;
using kyrn::ui::Spacing;

namespace {


// `gapLeft` becomes the left margin, which spaces each right-aligned button from the button to its
// left.
TQ9ImageButton* NewButton(Control* owner, Control* parent, const char* caption, Align align, float gapLeft) {
  auto* button = new TQ9ImageButton(owner);
  button->setText(QString::fromLatin1(caption));
  button->setEnabled(false);  // until Start
  button->setAlign(align);
  button->setMargins({gapLeft, 0, 0, 0});
  button->setParentControl(parent);
  return button;
}

// A label whose font, size and colour are its own, not the style's.
kyrn::ui::Label* NewHeaderLabel(Control* owner, Control* parent, float gapBelow) {
  auto* label = new kyrn::ui::Label(owner);
  label->setStyledSettings(label->styledSettings() & ~(kyrn::ui::TextSettings::Family | kyrn::ui::TextSettings::Size |
                                                       kyrn::ui::TextSettings::FontColor));
  label->setAlign(Align::Top);
  // `gapBelow` is the bottom margin; FitHeader counts the description's bottom margin in the
  // header height.
  label->setMargins({0, 0, 0, gapBelow});
  label->setParentControl(parent);
  return label;
}

}  // namespace

// ---- step indicators ------------------------------------------------------------------------------

TKyrnWizardArrowStepIndicator::TKyrnWizardArrowStepIndicator(Control* owner, const QString& text)
    : Control(owner), m_callout(new kyrn::ui::Callout(owner)), m_label(new kyrn::ui::Label(owner)) {
  // The indicator and its parts are display only: hit tests are off for all three.
  setHitTest(false);
  m_callout->setHitTest(false);
  m_callout->setAlign(Align::Client);
  // A right-pointing callout with square corners draws the arrow. The left-aligned label inside it
  // keeps the text clear of the arrow head on the right.
  m_callout->setCalloutPosition(kyrn::ui::CalloutPosition::Right);
  m_callout->setCornerRadius(0);
  m_callout->setParentControl(this);
  m_label->setHitTest(false);
  m_label->setAlign(Align::Left);
  m_label->setHorizontalAlignment(kyrn::ui::TextAlign::Center);
  m_label->setWordWrap(false);
  m_label->setText(text);
  m_label->setParentControl(m_callout);
}

void TKyrnWizardArrowStepIndicator::SetColors(uint32_t fill, uint32_t border) {
  m_callout->setFillColor(fill);
  m_callout->setStrokeColor(border);
}

// With width 0 the label is sized to its text with its effective font, plus 12. The indicator is
// the label plus the arrow's length. Example: a row height of 24 gives an arrow length of 11
// (FitArrow); a text advance of 40 gives a label of 52, so the indicator is 63 wide.
void TKyrnWizardArrowStepIndicator::SetIndicatorWidth(float width) {
  if (width == 0) {
    const QFontMetricsF metrics(m_label->effectiveFont());
    m_label->setWidth(float(metrics.horizontalAdvance(m_label->text())) + 12);
  } else {
    m_label->setWidth(width);
  }
  m_sizing = true;  // the new width is no size change to react to
  setWidth(m_label->width() + m_callout->calloutLength());
  m_sizing = false;
  // This is set only after the width is applied. Later size changes that reach FitArrow then
  // re-measure the text only in auto mode.
  m_autoWidth = width == 0;
}

// Only a real size change refits the arrow; a move alone does not. Changes made inside
// SetIndicatorWidth are ignored, because FitArrow in auto mode would call SetIndicatorWidth again.
void TKyrnWizardArrowStepIndicator::setGeometry(const QRectF& rect) {
  const QSizeF before = size();
  Control::setGeometry(rect);
  if (!m_sizing && size() != before) FitArrow();
}

// The arrow head is the indicator's height minus 2 across, half that long, and centred. For height
// 24 that is 22 across and 11 long. A new arrow length changes the auto width, so the width is
// recomputed.
void TKyrnWizardArrowStepIndicator::FitArrow() {
  m_callout->setCalloutWidth(height() - 2);
  m_callout->setCalloutLength(m_callout->calloutWidth() / 2);
  m_callout->setCalloutOffset(0.5f);
  if (m_autoWidth) SetIndicatorWidth(0);
}

// ---- pages -----------------------------------------------------------------------------------------

TKyrnWizardPage::TKyrnWizardPage(Control* owner) : TKyrnContainer(owner) {
  setParentControl(nullptr);  // shown only when the wizard shows it
  setAlign(Align::Client);
  // The page starts at the owner's current size. Client alignment fits it to the page area once it
  // is shown there.
  if (owner != nullptr) setBounds(0, 0, owner->width(), owner->height());
}

// ---- the wizard ------------------------------------------------------------------------------------

TKyrnWizard::TKyrnWizard(Control* parent) : Control(parent) {
  BindUi(this);
  m_header = new kyrn::ui::Rectangle(this);
  m_header->setSides(0);
  m_header->setStrokeThickness(0);
  m_header->setFillColor(0x00FFFFFF);
  m_header->setHitTest(false);
  m_header->setAlign(Align::Top);
  m_header->setParentControl(this);

  m_indicatorArea = new Control(this);
  m_indicatorArea->setHitTest(false);
  m_indicatorArea->setAlign(Align::Top);
  // The area starts empty. Each OpenRow adds kRowHeight + kSpacing (30), and the area's resize
  // refits the header.
  m_indicatorArea->setHeight(0);
  m_indicatorArea->setParentControl(m_header);
  m_title = NewHeaderLabel(this, m_header, 0);
  m_description = NewHeaderLabel(this, m_header, kSpacing);
  m_description->setWordWrap(true);
  // Label resizes come back through FitLabel until the height matches the text. Only then does
  // FitHeader run.
  m_indicatorArea->events().onResize = [this](Control&) { FitHeader(); };
  m_title->events().onResize = [this](Control&) { FitLabel(*m_title); };
  m_description->events().onResize = [this](Control&) { FitLabel(*m_description); };

  m_upperSeparator = new kyrn::ui::Panel(this);
  m_upperSeparator->setHeight(1);
  m_upperSeparator->setAlign(Align::Top);
  m_upperSeparator->setMargins({0, 0, 0, kSpacing});
  m_upperSeparator->setParentControl(this);

  // The page area takes the client space left between the upper separator and the bottom bar. A
  // page is parented here only while it is shown.
  m_pageArea = new Control(this);
  m_pageArea->setHitTest(false);
  m_pageArea->setAlign(Align::Client);
  m_pageArea->setParentControl(this);

  // The first bottom-aligned child lies lowest: the bar, then the separator above it.
  m_buttonBar = new Control(this);
  m_buttonBar->setHitTest(false);
  m_buttonBar->setHeight(25);
  m_buttonBar->setAlign(Align::Bottom);
  m_buttonBar->setMargins({0, kSpacing, 0, 0});
  m_buttonBar->setParentControl(this);
  m_lowerSeparator = new kyrn::ui::Panel(this);
  m_lowerSeparator->setHeight(1);
  m_lowerSeparator->setAlign(Align::Bottom);
  m_lowerSeparator->setMargins({0, kSpacing, 0, 0});
  m_lowerSeparator->setParentControl(this);

  // The first right-aligned child lies rightmost: Finish or Next (one of them shows), Back
  // left of it.
  m_close = NewButton(this, m_buttonBar, "Close", Align::Left, 0);
  m_finish = NewButton(this, m_buttonBar, "Finish", Align::Right, kSpacing);
  m_next = NewButton(this, m_buttonBar, "Next", Align::Right, kSpacing);
  m_back = NewButton(this, m_buttonBar, "Back", Align::Right, kSpacing);

  // A dozen toolkit controls, each charged as its kind; past the budget the constructor throws
  // and the parts go with the wizard's own control.
  ScriptCharge(&m_header).Resize(KyrnControlPartsBytes(*this));
  // The wizard joins its parent only after the charge above has succeeded. A null parent leaves it
  // unparented.
  if (parent != nullptr) setParentControl(parent);
}

TKyrnWizard::~TKyrnWizard() {
  // The pages, buttons and labels go after this part of the object, with the control: nothing
  // of theirs may reach in here then.
  for (TKyrnWizardPage* page : m_pages) QObject::disconnect(page, nullptr, this, nullptr);
  for (Control* part : {static_cast<Control*>(m_close), static_cast<Control*>(m_next), static_cast<Control*>(m_back),
                        static_cast<Control*>(m_finish), static_cast<Control*>(m_title),
                        static_cast<Control*>(m_description), m_indicatorArea}) {
    part->events() = {};
  }
}

// The names must stay in the order of the Event enum, because the index into kNames is the index
// into m_events. Matching ignores case; an unknown name gives null.
TKyrnEventHandler* TKyrnWizard::EventHandlerByName(const QString& name) {
  static const char* const kNames[EventCount] = {"OnNextQuery", "OnBackQuery", "OnFinishQuery",
                                                 "OnPageChange", "OnClose", "OnFinish"};
  for (int i = 0; i < EventCount; ++i) {
    if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0) return &m_events[i];
  }
  return nullptr;
}

// The answer is whatever KyrnAskHandler returned inside the dispatched call. If that call never
// runs, the query counts as refused.
bool TKyrnWizard::Ask(Event query) {
  bool allowed = false;
  dispatch(std::function<void(Control&)>([&](Control&) { allowed = KyrnAskHandler(m_events[query], this, true); }));
  return allowed;
}

void TKyrnWizard::Raise(Event event) {
  dispatch(std::function<void(Control&)>([&](Control&) { KyrnRaiseHandler(m_events[event], this); }));
}

// Empty text needs height 0; otherwise the text is measured at the label's current width. A
// changed height triggers this again through onResize. That second pass finds the heights equal
// and fits the header, so FitHeader runs once per settled change.
void TKyrnWizard::FitLabel(kyrn::ui::Label& label) {
  const float needed = label.text().isEmpty() ? 0.0f : float(label.measureText(label.width()).height());
  if (label.height() != needed) {
    label.setHeight(needed);  // resizes again, then fits
    return;
  }
  FitHeader();
}

// Example: one indicator row (30), a 20-high title and an empty description (0) with its kSpacing
// margin (6) give 56. The indicator area's bottom margin is added to that.
void TKyrnWizard::FitHeader() {
  m_header->setHeight(m_indicatorArea->height() + m_indicatorArea->margins().bottom + m_title->height() +
                      m_description->height() + m_description->margins().bottom);
}

// Each row is an outer top-aligned strip, 24 high with 6 below, owned by the indicator area.
// Inside it sits a row whose width grows as indicators are added. Alignment 1 puts the row at the
// left, 2 at the right, and any other value centres it. Only the centred row is given a height.
kyrn::ui::Control* TKyrnWizard::OpenRow() {
  auto* outer = new Control(m_indicatorArea);
  outer->setHitTest(false);
  outer->setHeight(kRowHeight);
  outer->setAlign(Align::Top);
  outer->setMargins({0, 0, 0, kSpacing});
  outer->setParentControl(m_indicatorArea);
  auto* row = new Control(outer);
  row->setHitTest(false);
  row->setWidth(0);
  switch (m_indicatorAlignment) {
    case 1:
      row->setAlign(Align::Left);
      break;
    case 2:
      row->setAlign(Align::Right);
      break;
    default:
      row->setHeight(kRowHeight);
      row->setAlign(Align::Center);
      break;
  }
  row->setParentControl(outer);
  m_indicatorArea->setHeight(m_indicatorArea->height() + kRowHeight + kSpacing);
  return row;
}

void TKyrnWizard::RebuildIndicators() {
  // Rows are deleted through the area's owned components, so the outer strips, their rows and
  // their indicators all go. One row is opened even when there are no pages, which leaves the area
  // 30 high.
  Control::flushPendingLayouts();  // the area's width as it is shown now
  const std::vector<Control*> rows = m_indicatorArea->ownedComponents();
  for (Control* row : rows) delete row;  // the indicators go with their row
  m_indicators.clear();
  m_indicatorArea->setHeight(0);

  Control* row = OpenRow();
  bool rowEmpty = true;
  for (TKyrnWizardPage* page : m_pages) {
    auto* indicator = new TKyrnWizardArrowStepIndicator(row, page->buttonText);
    indicator->SetColors(m_indicatorColor, m_indicatorBorderColor);
    indicator->setHeight(kRowHeight);
    indicator->SetIndicatorWidth(float(m_indicatorWidth));
    // Rows fill left to right in child order: this one goes after those already there.
    float x = rowEmpty ? 0 : row->width();
    // A row wraps only when it already has an indicator, so an indicator wider than the area still
    // gets a row of its own. Example: area width 200 and indicators 63 wide: rows reach 63, 126
    // and 189, and the fourth (252 > 200) opens a new row.
    if (!rowEmpty && x + indicator->width() > m_indicatorArea->width()) {
      row = OpenRow();
      x = 0;
    }
    indicator->setAlign(Align::Left);
    indicator->setParentControl(row);
    row->setWidth(x + indicator->width());
    rowEmpty = false;
    m_indicators.push_back(indicator);
  }
  m_indicatorArea->realign();
}

void TKyrnWizard::ShowPage(int index) {
  // The old index is clamped to 0 when it has no indicator, before that indicator is given back
  // its normal colours.
  if (m_current < 0 || m_current >= int(m_indicators.size())) m_current = 0;
  if (!m_indicators.empty()) {
    m_indicators[size_t(m_current)]->SetColors(m_indicatorColor, m_indicatorBorderColor);
  }
  m_current = index;
  TKyrnWizardPage* page = m_pages[size_t(index)];
  // Each label is cleared and set to height 1 before taking the new text. The FitLabel call then
  // normally finds a different height, resizes the label and refits the header.
  for (auto [label, text] : {std::pair{m_title, &page->title}, std::pair{m_description, &page->description}}) {
    label->setText(QString());
    label->setHeight(1);
    label->setText(*text);
    FitLabel(*label);
  }
  // The previous page is detached by the caller: SetPageIndex, or Start, which detaches every
  // page.
  page->setParentControl(m_pageArea);
  const bool last = index == int(m_pages.size()) - 1;
  m_finish->setVisible(last);
  m_next->setVisible(!last);
  m_back->setEnabled(index != 0);
  // Pages appended after the last rebuild have no indicator, so none is highlighted for them.
  if (index < int(m_indicators.size())) {
    m_indicators[size_t(index)]->SetColors(m_indicatorSelectedColor, m_indicatorBorderColor);
  }
  realign();
  // Raised last, so the handler sees the new page, buttons and index. A PageIndex change inside
  // the handler passes through the nesting limit in SetPageIndex.
  Raise(OnPageChange);
}

void TKyrnWizard::SetPageIndex(int index) {
  // Showing a page needs a started wizard: before Start nothing is shown, so nothing changes.
  const TKyrnNestingLimit nesting(m_nesting);
  if (nesting.Exceeded() || !m_started || m_pages.empty()) return;
  if (m_current >= 0 && m_current < int(m_pages.size())) m_pages[size_t(m_current)]->setParentControl(nullptr);
  // An out-of-range index shows page 0. For example, PageIndex = -1 or PageIndex = PageCount both
  // go to the first page.
  if (index < 0 || index >= int(m_pages.size())) index = 0;
  ShowPage(index);
}

void TKyrnWizard::Next() {
  // A refused query leaves the page as it is. Next from the last page would wrap to page 0, but
  // Next is hidden there.
  if (Ask(OnNextQuery)) SetPageIndex(m_current + 1);
}

void TKyrnWizard::Back() {
  if (Ask(OnBackQuery)) SetPageIndex(m_current - 1);
}

void TKyrnWizard::Finish() {
  // Finish never changes the page; it only raises OnFinish when the query allows it.
  if (Ask(OnFinishQuery)) Raise(OnFinish);
}

// ---- natives ----------------------------------------------------------------------------------------

TKyrnWizard* TKyrnWizard::FactoryWindow(TKyrnWindow& parent) { return new TKyrnWizard(parent.Content()); }
// The control's toolkit part becomes the wizard's owner and parent; the Window factory uses the
// window's content instead.
TKyrnWizard* TKyrnWizard::FactoryControl(TKyrnControl& parent) { return new TKyrnWizard(&parent.Ui()); }

int TKyrnWizard::ScriptGetPageCount(TKyrnWizard* self) { return int(self->m_pages.size()); }
int TKyrnWizard::ScriptGetPageIndex(TKyrnWizard* self) { return self->m_current; }
void TKyrnWizard::ScriptSetPageIndex(int index, TKyrnWizard* self) { self->SetPageIndex(index); }

int TKyrnWizard::ScriptGetStepIndicatorWidth(TKyrnWizard* self) { return self->m_indicatorWidth; }
// Every indicator setter rebuilds all rows from the current pages, also before Start. A width of 0
// sizes each indicator to its own text.
void TKyrnWizard::ScriptSetStepIndicatorWidth(int width, TKyrnWizard* self) {
  self->m_indicatorWidth = width;
  self->RebuildIndicators();
}
int TKyrnWizard::ScriptGetStepIndicatorAlignment(TKyrnWizard* self) { return self->m_indicatorAlignment; }
void TKyrnWizard::ScriptSetStepIndicatorAlignment(int align, TKyrnWizard* self) {
  self->m_indicatorAlignment = align;
  self->RebuildIndicators();
}
uint32_t TKyrnWizard::ScriptGetStepIndicatorColor(TKyrnWizard* self) { return self->m_indicatorColor; }
void TKyrnWizard::ScriptSetStepIndicatorColor(uint32_t color, TKyrnWizard* self) {
  self->m_indicatorColor = color;
  self->RebuildIndicators();
}
uint32_t TKyrnWizard::ScriptGetStepIndicatorBorderColor(TKyrnWizard* self) { return self->m_indicatorBorderColor; }
void TKyrnWizard::ScriptSetStepIndicatorBorderColor(uint32_t color, TKyrnWizard* self) {
  self->m_indicatorBorderColor = color;
  self->RebuildIndicators();
}
uint32_t TKyrnWizard::ScriptGetStepIndicatorSelectedColor(TKyrnWizard* self) {
  return self->m_indicatorSelectedColor;
}
void TKyrnWizard::ScriptSetStepIndicatorSelectedColor(uint32_t color, TKyrnWizard* self) {
  self->m_indicatorSelectedColor = color;
  self->RebuildIndicators();
}

int TKyrnWizard::ScriptGetTitleAlignment(TKyrnWizard* self) { return int(self->m_title->horizontalAlignment()); }
void TKyrnWizard::ScriptSetTitleAlignment(int align, TKyrnWizard* self) {
  self->m_title->setHorizontalAlignment(static_cast<kyrn::ui::TextAlign>(align));
}
uint32_t TKyrnWizard::ScriptGetTitleColor(TKyrnWizard* self) { return self->m_title->fontColor(); }
void TKyrnWizard::ScriptSetTitleColor(uint32_t color, TKyrnWizard* self) { self->m_title->setFontColor(color); }
// The font size is returned truncated to a whole number.
uint32_t TKyrnWizard::ScriptGetTitleSize(TKyrnWizard* self) { return uint32_t(self->m_title->fontSize()); }
// Only the size setters refit, because only the size changes the label's height.
void TKyrnWizard::ScriptSetTitleSize(uint32_t size, TKyrnWizard* self) {
  self->m_title->setFontSize(float(size));
  self->FitLabel(*self->m_title);
}
int TKyrnWizard::ScriptGetDescriptionAlignment(TKyrnWizard* self) {
  return int(self->m_description->horizontalAlignment());
}
void TKyrnWizard::ScriptSetDescriptionAlignment(int align, TKyrnWizard* self) {
  self->m_description->setHorizontalAlignment(static_cast<kyrn::ui::TextAlign>(align));
}
uint32_t TKyrnWizard::ScriptGetDescriptionColor(TKyrnWizard* self) { return self->m_description->fontColor(); }
void TKyrnWizard::ScriptSetDescriptionColor(uint32_t color, TKyrnWizard* self) {
  self->m_description->setFontColor(color);
}
uint32_t TKyrnWizard::ScriptGetDescriptionSize(TKyrnWizard* self) {
  return uint32_t(self->m_description->fontSize());
}
void TKyrnWizard::ScriptSetDescriptionSize(uint32_t size, TKyrnWizard* self) {
  self->m_description->setFontSize(float(size));
  self->FitLabel(*self->m_description);
}

TKyrnContainer* TKyrnWizard::ScriptGetPage(int index, TKyrnWizard* self) {
  // An out-of-range index returns null rather than failing.
  if (index < 0 || index >= int(self->m_pages.size())) return nullptr;
  return self->m_pages[size_t(index)];
}

namespace {

// One of a page's texts, its copy charged to the script (KyrnScriptHeldText.h).
void KeepPageText(TKyrnWizardPage& page, QString TKyrnWizardPage::*field, const std::string& text,
                  TKyrnTextCost cost) {
  // The member pointer picks which of the three texts is kept. Each text is charged under its own
  // field's address, and the stored copy is capped at the toolkit's maximum control text length.
  KyrnKeepTextIn(
      page.ScriptCharge(&(page.*field)), FromScriptString(text), kyrn::ui::k_maxControlTextLength,
      [&]() -> const QString& { return page.*field; },
      [&](const QString& kept) { page.*field = kyrn::ui::cappedText(kept); }, cost);
}

// What the wizard makes for each page it shows the steps of: the page's step indicator (a
// control, its arrow and its label) and, at most, a row of indicators of its own. Charged to
// the page (TKyrnObject::ScriptCharge(&kWizardPageIndicator)).
constexpr char kWizardPageIndicator = 0;
// The cost is two plain controls, one callout and one label. It is charged under the address of
// kWizardPageIndicator, whose value is never read.
size_t PageIndicatorBytes() {
  return 2 * KyrnControlKindBytes(Control::staticMetaObject) + KyrnControlKindBytes(kyrn::ui::Callout::staticMetaObject) +
         KyrnControlKindBytes(kyrn::ui::Label::staticMetaObject);
}

}  // namespace

TKyrnContainer* TKyrnWizard::ScriptAppendPage(const std::string& buttonText, const std::string& title,
                                              const std::string& description, TKyrnWizard* self) {
  // The wizard owns the page. If any charge below throws, the page is queued for deletion and the
  // exception passes on, so m_pages only ever holds fully charged pages.
  auto* page = new TKyrnWizardPage(self);
  try {
    page->ScriptCharge(&kWizardPageIndicator).Resize(PageIndicatorBytes());
    // The button text is laid out in the page's indicator; the title and description in the
    // wizard's own labels, for the page shown.
    KeepPageText(*page, &TKyrnWizardPage::buttonText, buttonText, kKyrnLaidOutText);
    KeepPageText(*page, &TKyrnWizardPage::title, title, kKyrnPlainText);
    KeepPageText(*page, &TKyrnWizardPage::description, description, kKyrnPlainText);
  } catch (...) {
    KyrnQueueControlDeletion(page);
    throw;
  }
  // Whatever deletes the page, it also leaves m_pages. The wizard is the connection's context, so
  // the connection ends with the wizard's QObject.
  QObject::connect(page, &QObject::destroyed, self, [self, page] { std::erase(self->m_pages, page); });
  self->m_pages.push_back(page);
  return page;
}

bool TKyrnWizard::ScriptStart(TKyrnWizard* self) {
  const TKyrnNestingLimit nesting(self->m_nesting);
  // Start refuses with no pages or past the nesting limit. Calling it again restarts at page 0,
  // with every page detached first and the click handlers replaced.
  if (nesting.Exceeded() || self->m_pages.empty()) return false;
  for (TKyrnWizardPage* page : self->m_pages) page->setParentControl(nullptr);
  for (TQ9ImageButton* button : {self->m_close, self->m_back, self->m_next, self->m_finish}) button->setEnabled(true);
  self->m_started = true;
  // The indicators are rebuilt before ShowPage, so page 0's indicator exists to be highlighted.
  self->RebuildIndicators();
  self->ShowPage(0);
  self->m_close->events().onClick = [self](Control&) { self->Raise(OnClose); };
  self->m_finish->events().onClick = [self](Control&) { self->Finish(); };
  self->m_next->events().onClick = [self](Control&) { self->Next(); };
  self->m_back->events().onClick = [self](Control&) { self->Back(); };
  return true;
}

// The type and its factories come first, then the shared control members and the properties. The
// funcdef is registered before the three query events that use it. Every event goes through the
// same named-event getter and setter, and the casts to and from Control come last.
void TKyrnWizard::Register(TKyrnScriptInstance& instance) {
  using T = TKyrnWizard;
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  const std::string type = "Wizard";
  const TKyrnScriptNative getEvent = KyrnGeneric<&KyrnGetNamedEvent<T>>();
  const TKyrnScriptNative setEvent = KyrnGeneric<&KyrnSetNamedEvent<T>>();
  h.RegisterType(type);
  h.RegisterFactory(type, "Wizard@ Wizard(Window &parent)", KyrnFunction<&T::FactoryWindow>());
  h.RegisterFactory(type, "Wizard@ Wizard(Control &parent)", KyrnFunction<&T::FactoryControl>());
  KyrnRegisterControlMembers<T>(h, type);
  h.RegisterReadOnlyProperty(type, "PageCount", "int", KyrnObjLast<&T::ScriptGetPageCount>());
  h.RegisterProperty(type, "PageIndex", "int", KyrnObjLast<&T::ScriptGetPageIndex>(),
                     KyrnObjLast<&T::ScriptSetPageIndex>());
  h.RegisterProperty(type, "StepIndicatorWidth", "int", KyrnObjLast<&T::ScriptGetStepIndicatorWidth>(),
                     KyrnObjLast<&T::ScriptSetStepIndicatorWidth>());
  h.RegisterProperty(type, "StepIndicatorAlignment", "TextAlign", KyrnObjLast<&T::ScriptGetStepIndicatorAlignment>(),
                     KyrnObjLast<&T::ScriptSetStepIndicatorAlignment>());
  h.RegisterProperty(type, "StepIndicatorColor", "Color", KyrnObjLast<&T::ScriptGetStepIndicatorColor>(),
                     KyrnObjLast<&T::ScriptSetStepIndicatorColor>());
  h.RegisterProperty(type, "StepIndicatorBorderColor", "Color", KyrnObjLast<&T::ScriptGetStepIndicatorBorderColor>(),
                     KyrnObjLast<&T::ScriptSetStepIndicatorBorderColor>());
  h.RegisterProperty(type, "StepIndicatorSelectedColor", "Color",
                     KyrnObjLast<&T::ScriptGetStepIndicatorSelectedColor>(),
                     KyrnObjLast<&T::ScriptSetStepIndicatorSelectedColor>());
  h.RegisterProperty(type, "TitleAlignment", "TextAlign", KyrnObjLast<&T::ScriptGetTitleAlignment>(),
                     KyrnObjLast<&T::ScriptSetTitleAlignment>());
  h.RegisterProperty(type, "TitleColor", "Color", KyrnObjLast<&T::ScriptGetTitleColor>(),
                     KyrnObjLast<&T::ScriptSetTitleColor>());
  h.RegisterProperty(type, "TitleSize", "uint32", KyrnObjLast<&T::ScriptGetTitleSize>(),
                     KyrnObjLast<&T::ScriptSetTitleSize>());
  h.RegisterProperty(type, "DescriptionAlignment", "TextAlign", KyrnObjLast<&T::ScriptGetDescriptionAlignment>(),
                     KyrnObjLast<&T::ScriptSetDescriptionAlignment>());
  h.RegisterProperty(type, "DescriptionColor", "Color", KyrnObjLast<&T::ScriptGetDescriptionColor>(),
                     KyrnObjLast<&T::ScriptSetDescriptionColor>());
  h.RegisterProperty(type, "DescriptionSize", "uint32", KyrnObjLast<&T::ScriptGetDescriptionSize>(),
                     KyrnObjLast<&T::ScriptSetDescriptionSize>());
  h.RegisterMethod(type, "Container@ GetPage(int index)", KyrnObjLast<&T::ScriptGetPage>());
  h.RegisterMethod(type, "Container@ AppendPage(string buttontext, string title, string description)",
                   KyrnObjLast<&T::ScriptAppendPage>());
  h.RegisterMethod(type, "bool Start()", KyrnObjLast<&T::ScriptStart>());
  h.RegisterFuncdef("bool WizardAllowEvent(Object @Caller)");
  h.RegisterRefProperty(type, "OnNextQuery", "WizardAllowEvent@", getEvent, setEvent);
  h.RegisterRefProperty(type, "OnBackQuery", "WizardAllowEvent@", getEvent, setEvent);
  h.RegisterRefProperty(type, "OnFinishQuery", "WizardAllowEvent@", getEvent, setEvent);
  h.RegisterRefProperty(type, "OnPageChange", "NotifyEvent@", getEvent, setEvent);
  h.RegisterRefProperty(type, "OnClose", "NotifyEvent@", getEvent, setEvent);
  h.RegisterRefProperty(type, "OnFinish", "NotifyEvent@", getEvent, setEvent);
  h.RegisterCasts<TKyrnControl, T>("Control", type);
}

KYRN_GUI_REGISTRATION(kyrnGuiWizard, 10, TKyrnWizard::Register)
