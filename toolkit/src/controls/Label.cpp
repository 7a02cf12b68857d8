/*
 * A word-wrapped text control. With auto-size on, it sets its own width and height to the bounds
 * of its text measured at its current width, and it measures again whenever setGeometry changes
 * its size.
 */
#include "kyrn_toolkit/controls/Label.h"

namespace kyrn::ui {

Label::Label(Control* owner)
    : TextControl(owner)
{
    setWordWrap(true);
    setBounds(0, 0, 120, 17);
}

QRectF Label::measureText(float width) const
{
    return textBounds(QRectF(0, 0, width, 1));
}

void Label::setAutoSize(bool on)
{
    m_autoSize = on;
    fitToText();
}

void Label::setGeometry(const QRectF& rect)
{
    const QSizeF oldSize = size();
    TextControl::setGeometry(rect);
    // Only a real change of size re-measures, so moving the label costs nothing.
    if (size() != oldSize)
        fitToText();
}

void Label::fitToText()
{
    // Setting the size resizes the label again; that nested resize measures nothing.
    if (!m_autoSize || m_fitting)
        return;
    m_fitting = true;
    // The text is measured at the current width, so wrapping stays as it is and the height follows
    // the wrapped lines.
    const QRectF measured = measureText(width());
    setWidth(static_cast<float>(measured.right() - measured.left()));
    setHeight(static_cast<float>(measured.bottom() - measured.top()));
    m_fitting = false;
}

} // namespace kyrn::ui
