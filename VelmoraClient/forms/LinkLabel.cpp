/*
 * Gives the label its link look: underlined, in the link colour, with the hand cursor and
 * focusable. paintControl draws either the normal label or greyed text, then the focus frame. The
 * key, focus and enabled-change handlers turn Return, Enter or Space into a click, repaint the
 * frame and swap the cursor.
 */
#include "forms/LinkLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace velmora {

TLinkLabel::TLinkLabel(kyrn::ui::Control* owner, kyrn::ui::Argb color) : kyrn::ui::Label(owner) {
  setWordWrap(false);
  setFontColor(color);
  kyrn::ui::FontStyle underline;
  underline.set(kyrn::ui::FontStyle::Underline, true);
  setFontStyle(underline);
  // Takes the style flag out of the styled settings, so the underline set above is not replaced by
  // the style's font style.
  setStyledSettings(styledSettings() & ~kyrn::ui::TextSettings::Style);
  setCursorShape(kyrn::ui::CursorShape::HandPoint);
  setCanFocus(true);
}

void TLinkLabel::paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  if (isEnabled()) {
    kyrn::ui::Label::paintControl(painter, option, widget);
  } else {
    // Disabled, it draws only the text, in the palette's disabled colour; save and restore keep
    // that pen from reaching later painting.
    painter->save();
    painter->setPen(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
    drawText(*painter, rect());
    painter->restore();
  }
  if (showsFocusFrame()) {
    // Without a widget, the application's style draws the frame.
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    QStyleOptionFocusRect focus;
    focus.rect = rect().toAlignedRect();
    focus.palette = QApplication::palette();
    focus.state = QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  // The base handler runs onKeyDown, which may delete this label; the guard detects that before
  // any member is touched.
  QPointer<TLinkLabel> self(this);
  kyrn::ui::Label::keyPressEvent(event);  // onKeyDown first
  const int key = event->key();
  if (!self || !scene() || !isEnabled() || (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space))
    return;
  event->accept();
  if (!event->isAutoRepeat()) dispatch(events().onClick);  // holding the key down clicks once
}

void TLinkLabel::focusInEvent(QFocusEvent* event) {
  // Repaints, so the focus frame appears or goes with the focus.
  update();
  kyrn::ui::Label::focusInEvent(event);
}

void TLinkLabel::focusOutEvent(QFocusEvent* event) {
  update();
  kyrn::ui::Label::focusOutEvent(event);
}

void TLinkLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange)
    setCursorShape(isEnabled() ? kyrn::ui::CursorShape::HandPoint : kyrn::ui::CursorShape::Default);
  kyrn::ui::Label::changeEvent(event);
}

}  // namespace velmora
