/*
 * Holds a control's text, capped by cappedText, and its font and layout settings. Each setter
 * stores its value and calls textChanged, which asks for a repaint. A setter for colour, size or
 * family also clears that setting's bit in `styled`, so the control's own value applies from then
 * on. Painting turns the settings into a font, a pen colour and text flags, and draws through
 * ShownText. Where a bit in `styled` is set, the application's font or palette is used instead of
 * the control's own value.
 */
#include "kyrn_toolkit/TextControl.h"

#include "kyrn_toolkit/TextCap.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

namespace kyrn::ui {

namespace {

// Leading and any other value fall to the left edge.
int horizontalFlag(TextAlign align)
{
    switch (align) {
    case TextAlign::Center:
        return Qt::AlignHCenter;
    case TextAlign::Trailing:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

int verticalFlag(TextAlign align)
{
    switch (align) {
    case TextAlign::Center:
        return Qt::AlignVCenter;
    case TextAlign::Trailing:
        return Qt::AlignBottom;
    default:
        return Qt::AlignTop;
    }
}

// Sizes are given in pixels at 96 dots per inch, as the script API counts them.
constexpr qreal k_pointsPerPixel = 72.0 / 96.0;

} // namespace

TextControl::TextControl(Control* owner)
    : Control(owner)
{
}

void TextControl::setText(const QString& text)
{
    const QString kept = cappedText(text);
    // When the capped text equals the held one, nothing is repainted.
    if (kept == m_text)
        return;
    m_text = kept;
    textChanged();
}

void TextControl::setFontStyle(FontStyle style)
{
    m_settings.style = style;
    textChanged();
}

void TextControl::setFontColor(Argb color)
{
    m_settings.styled &= ~TextSettings::FontColor;
    m_settings.color = color;
    textChanged();
}

void TextControl::setFontSize(float size)
{
    m_settings.styled &= ~TextSettings::Size;
    m_settings.size = size;
    textChanged();
}

void TextControl::setFontFamily(const QString& family)
{
    m_settings.styled &= ~TextSettings::Family;
    m_settings.family = family;
    textChanged();
}

void TextControl::setHorizontalAlignment(TextAlign align)
{
    m_settings.horizontal = align;
    textChanged();
}

void TextControl::setVerticalAlignment(TextAlign align)
{
    m_settings.vertical = align;
    textChanged();
}

void TextControl::setWordWrap(bool on)
{
    m_settings.wordWrap = on;
    textChanged();
}

void TextControl::setStyledSettings(std::uint8_t styled)
{
    m_settings.styled = styled;
    textChanged();
}

QFont TextControl::effectiveFont() const
{
    // Starts from the application's font, so any setting not applied keeps its value.
    QFont font = QApplication::font();
    if (!(m_settings.styled & TextSettings::Family) && !m_settings.family.isEmpty())
        font.setFamily(m_settings.family);
    // Sizes are 96-dpi pixels: 16 px becomes 16 × 0.75 = 12 points. A size of zero or less keeps
    // the application's size.
    if (!(m_settings.styled & TextSettings::Size) && m_settings.size > 0)
        font.setPointSizeF(m_settings.size * k_pointsPerPixel);
    // The style has no font style of its own: the held bits always apply.
    font.setBold(m_settings.style.has(FontStyle::Bold));
    font.setItalic(m_settings.style.has(FontStyle::Italic));
    font.setUnderline(m_settings.style.has(FontStyle::Underline));
    font.setStrikeOut(m_settings.style.has(FontStyle::StrikeOut));
    return font;
}

Argb TextControl::effectiveColor() const
{
    // A set FontColor bit takes the palette's window text colour and ignores m_settings.color.
    if (m_settings.styled & TextSettings::FontColor)
        return QApplication::palette().color(QPalette::WindowText).rgba();
    return m_settings.color;
}

int TextControl::textFlags() const
{
    // For example, Center across, Trailing down and wrap on give AlignHCenter | AlignBottom |
    // TextWordWrap.
    return horizontalFlag(m_settings.horizontal) | verticalFlag(m_settings.vertical)
         | (m_settings.wordWrap ? Qt::TextWordWrap : 0);
}

void TextControl::textChanged()
{
    update();
}

void TextControl::drawText(QPainter& painter, const QRectF& area) const
{
    m_shown.draw(painter, area, textFlags(), m_text, effectiveFont()); // plain text, never rich text
}

QRectF TextControl::textBounds(const QRectF& area) const
{
    return m_shown.measure(area, textFlags(), m_text, effectiveFont());
}

void TextControl::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Empty text sets no pen, draws nothing and reports so through paintedNothing.
    if (m_text.isEmpty()) {
        paintedNothing();
        return;
    }
    painter->setPen(QColor::fromRgba(effectiveColor()));
    drawText(*painter, rect());
}

} // namespace kyrn::ui
