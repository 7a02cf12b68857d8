/*
 * Implements a push button that draws an optional picture beside, above, below or instead of its
 * caption, and takes its bevel, focus frame and greyed picture from the current QStyle. The layout
 * helpers q9LayoutButtonParts, q9FitPicture and q9MinimalButtonWidth decide where the picture and
 * caption go. paintControl draws the background first, then the contents (shifted while sunken),
 * then the focus frame. The mouse handlers keep m_mouseDown, m_mouseInside and
 * m_pressFromDoubleClick up to date, and initOption and looksSunken read those flags when
 * painting. A qualifying release or an activation key ends in onClick, and a stays-pressed button
 * toggles m_isPressed just before that; the setters store a value and request a repaint.
 */
#include "VelmoraComponents/Q9ImageButton.h"

#include <kyrn_toolkit/StyleBounds.h>

#include <QtCore/QOperatingSystemVersion>
#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStyleOptionFocusRect>
#include <QtWidgets/QStyleOptionToolButton>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Size every new button gets in the constructor, before any caller sets its bounds.
constexpr float k_defaultWidth = 80.0f;
constexpr float k_defaultHeight = 22.0f;
// The caption is measured in a rectangle this large, so nothing wraps or clips early.
constexpr qreal k_measureExtent = 1000000.0;

// Space, Return and keypad Enter activate a focused button; keyPressEvent checks this only after
// the toolkit has handled the key.
bool isActivationKey(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Painting may arrive without a widget, in which case the application-wide style is used.
QStyle* styleFor(QWidget* widget)
{
    return widget ? widget->style() : QApplication::style();
}

} // namespace

// The look variant is fixed once from the running system. A new button is 80 by 22, centres its
// caption and can take the focus until SetStyle picks the speed look.
TQ9ImageButton::TQ9ImageButton(kyrn::ui::Control* owner)
    : kyrn::ui::TextControl(owner)
    , m_lookVariant(LookVariantFor(QOperatingSystemVersion::current()))
{
    setBounds(0, 0, k_defaultWidth, k_defaultHeight);
    setHorizontalAlignment(kyrn::ui::TextAlign::Center);
    setCanFocus(true);
}

TQ9ImageButton::~TQ9ImageButton() = default;

TQ9LookVariant TQ9ImageButton::LookVariantFor(const QOperatingSystemVersion& version)
{
    // Any system other than Windows gets Win7 whatever its version; on Windows, 6.2 and 6.3 give
    // Win8 while 6.1 gives Win7.
    if (version.type() != QOperatingSystemVersion::Windows)
        return TQ9LookVariant::Win7;
    // Major and minor are tested apart on purpose: 10.0 has minor 0 and keeps the Win7 look.
    return (version.majorVersion() >= 6 && version.minorVersion() >= 2) ? TQ9LookVariant::Win8
                                                                         : TQ9LookVariant::Win7;
}

// ---------------------------------------------------------------- settings

void TQ9ImageButton::SetBitmap(const QImage& bitmap)
{
    // BitmapChanged can be overridden, so a subclass learns of every new picture; the base version
    // only repaints.
    m_bitmap = bitmap;
    BitmapChanged();
}

void TQ9ImageButton::BitmapChanged()
{
    update();
}

void TQ9ImageButton::SetInternalPadding(float padding)
{
    // The padding P is the gap the layout keeps round the picture and caption, and it also enters
    // GetMinimalWidth.
    m_internalPadding = padding;
    update();
}

void TQ9ImageButton::SetImagePosition(TQ9ButtonImagePosition position)
{
    m_imagePosition = position;
    update();
}

void TQ9ImageButton::SetStyle(TQ9ButtonStyle style)
{
    m_style = style;
    // A speed button never takes the focus; every other look is a focusable push button.
    setCanFocus(style != TQ9ButtonStyle::bsSpeed);
    update();
}

void TQ9ImageButton::setIsPressed(bool pressed)
{
    // Setting the same state again returns early, so no repaint is queued.
    if (pressed == m_isPressed)
        return;
    m_isPressed = pressed;
    update();
}

bool TQ9ImageButton::click()
{
    // The toggle comes before onClick so the handler already sees the new state; during the first
    // click of a stays-pressed button, isPressed() is true.
    if (m_staysPressed)
        setIsPressed(!m_isPressed);
    // Scene membership is noted before dispatch, because a handler may detach the button.
    const bool shown = scene() != nullptr;
    // The guarded pointer becomes null if a handler deletes the button, so the check after
    // dispatch never touches a destroyed object.
    QPointer<TQ9ImageButton> self(this);
    dispatch(events().onClick);
    // True only if the button still exists and, when it started in a scene, is still in one; a
    // button that was never in a scene reports true for as long as it lives.
    return self && (!shown || scene());
}

// ---------------------------------------------------------------- geometry

QSizeF TQ9ImageButton::bitmapSize() const
{
    // A null or degenerate image counts as no picture, giving 0 by 0 so the layout treats it as
    // absent.
    if (m_bitmap.width() < 1 || m_bitmap.height() < 1)
        return QSizeF(0, 0);
    // The size is divided by the device pixel ratio: a 32 by 20 image at ratio 2 counts as 16 by
    // 10.
    return m_bitmap.deviceIndependentSize();
}

TQ9ButtonParts TQ9ImageButton::parts() const
{
    // Recomputed from the current client area on every call, so a resize needs no extra step.
    return q9LayoutButtonParts(clientArea(), bitmapSize(), m_imagePosition, m_internalPadding);
}

float TQ9ImageButton::measureTextWidth() const
{
    // An empty caption is 0 wide without measuring, so a picture-only button needs just the
    // picture plus padding.
    if (text().isEmpty())
        return 0;
    // Measuring inside a huge square yields the caption's natural width, unbroken.
    return static_cast<float>(textBounds(QRectF(0, 0, k_measureExtent, k_measureExtent)).width());
}

float TQ9ImageButton::GetMinimalWidth() const
{
    // The result depends on the image position; for a picture beside text it is W + T + 3P, e.g.
    // 32 + 60 + 12 = 104, as the layout tests check.
    return q9MinimalButtonWidth(m_imagePosition, static_cast<float>(bitmapSize().width()),
                                measureTextWidth(), m_internalPadding);
}

float TQ9ImageButton::GetStyleHeight() const
{
    // The option carries the same state as painting does, so the style measures the button as it
    // will draw it.
    QStyleOptionButton option;
    initOption(option);
    const QFontMetrics metrics(effectiveFont());
    option.fontMetrics = metrics;
    // As a push button measures itself: a line of its text, or its picture when that is taller.
    const QSize contents(static_cast<int>(std::ceil(measureTextWidth())),
                         std::max(metrics.height(), static_cast<int>(std::ceil(bitmapSize().height()))));
    option.rect.setSize(contents);
    // The application style is used here, whatever widget shows the button, and only the height of
    // the padded push-button size is kept.
    return static_cast<float>(
        QApplication::style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, nullptr).height());
}

// ---------------------------------------------------------------- painting

bool TQ9ImageButton::looksSunken() const
{
    // Sunken while in the stays-pressed state, or while the left button is held with the pointer
    // still over the button; dragging off raises it again.
    return m_isPressed || (m_mouseDown && m_mouseInside);
}

void TQ9ImageButton::initOption(QStyleOption& option) const
{
    // The control's common state is filled in first, and the flags below add the button-specific
    // ones on top.
    initStyleOption(&option);
    option.rect = rect().toAlignedRect();
    // A disabled button never shows the hover look.
    if (m_hovered && isEnabled())
        option.state |= QStyle::State_MouseOver;
    if (looksSunken())
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    // State_On marks the checked look of a pressed stays-pressed button, independently of sunken
    // or raised.
    if (m_isPressed)
        option.state |= QStyle::State_On;
    // The style draws the focus only when the keyboard moved it, as for a Qt push button.
    if (showsFocusFrame())
        option.state |= QStyle::State_KeyboardFocusChange;
}

void TQ9ImageButton::paintBackground(QPainter* painter, QStyle* style) const
{
    // The speed look draws as an auto-raise tool button and every other look as a push-button
    // bevel; paintControl, not the style, draws the picture and caption.
    if (m_style == TQ9ButtonStyle::bsSpeed) {
        // Flat: the panel shows only while hovered, held down or pressed.
        QStyleOptionToolButton option;
        initOption(option);
        option.state |= QStyle::State_AutoRaise;
        // The hover flag set by initOption decides whether the flat panel appears.
        const bool raised = option.state & QStyle::State_MouseOver;
        option.rect = kyrn::ui::boundedStyleRect(*painter, option.rect);
        if (raised || looksSunken())
            style->drawPrimitive(QStyle::PE_PanelButtonTool, &option, painter);
        return;
    }
    QStyleOptionButton option;
    initOption(option);
    option.rect = kyrn::ui::boundedStyleRect(*painter, option.rect);
    // CE_PushButtonBevel draws only the frame and background, leaving the label to this class.
    style->drawControl(QStyle::CE_PushButtonBevel, &option, painter);
}

void TQ9ImageButton::paintBitmap(QPainter* painter, QStyle* style, const QRectF& area) const
{
    // The picture is scaled to fit with its aspect kept and then centred; 40 by 20 in a 20 by 20
    // area becomes 20 by 10 at y 5. An empty bitmap or area draws nothing.
    const QRectF target = q9FitPicture(bitmapSize(), area);
    if (target.isEmpty())
        return;
    if (isEnabled()) {
        painter->drawImage(target, m_bitmap);
        return;
    }
    QStyleOption option;
    initOption(option);
    // A disabled picture is greyed by the style's own disabled-icon generation, then drawn into
    // the same target.
    const QPixmap disabled = style->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(m_bitmap), &option);
    painter->drawPixmap(target, disabled, QRectF(disabled.rect()));
}

void TQ9ImageButton::paintCaption(QPainter* painter, const QRectF& area) const
{
    // Nothing is drawn for an empty caption or for a text area of zero size, which a too-narrow
    // layout can produce.
    if (text().isEmpty() || area.isEmpty())
        return;
    QColor color;
    // When the font colour is left to the style, the palette's button-text colour for the active
    // or disabled group is used. Otherwise the control's own colour is used, at half its alpha
    // when disabled, so alpha 1.0 becomes 0.5.
    if (textSettings().styled & kyrn::ui::TextSettings::FontColor) {
        color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    } else {
        color = QColor::fromRgba(fontColor());
        if (!isEnabled())
            color.setAlphaF(color.alphaF() / 2);
    }
    painter->setPen(color);
    drawText(*painter, area);
}

void TQ9ImageButton::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyle* style = styleFor(widget);
    // Save and restore bracket the clip and pen changes, so nothing carries over to items painted
    // later with the same painter.
    painter->save();
    // The clip keeps the bevel and a scaled picture inside the button's rectangle.
    painter->setClipRect(rect(), Qt::IntersectClip);
    paintBackground(painter, style);

    // A sunken push button moves its contents the way the style moves a push button's label.
    QPointF shift;
    // Speed buttons never shift; a push button's contents move by the style's horizontal and
    // vertical button-shift metrics.
    if (m_style != TQ9ButtonStyle::bsSpeed && looksSunken()) {
        QStyleOptionButton option;
        initOption(option);
        shift = QPointF(style->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option),
                        style->pixelMetric(QStyle::PM_ButtonShiftVertical, &option));
    }
    // Both rectangles come from one layout, and either part may be hidden; ipCenterNoText, for
    // instance, hides the caption.
    const TQ9ButtonParts laidOut = parts();
    if (laidOut.imageVisible)
        paintBitmap(painter, style, laidOut.image.translated(shift));
    if (laidOut.textVisible)
        paintCaption(painter, laidOut.text.translated(shift));

    // The frame uses the style's push-button focus sub-rectangle, so it sits where Qt places it on
    // its own buttons; speed buttons never draw one.
    if (showsFocusFrame() && m_style != TQ9ButtonStyle::bsSpeed) {
        QStyleOptionButton button;
        initOption(button);
        QStyleOptionFocusRect focus;
        initOption(focus);
        focus.rect = kyrn::ui::boundedStyleRect(*painter, style->subElementRect(QStyle::SE_PushButtonFocusRect, &button));
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
    }
    painter->restore();
}

// ---------------------------------------------------------------- input

void TQ9ImageButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // As the toolkit counts it: only a left press can end in a click.
    m_mouseDown = event->button() == Qt::LeftButton;
    // A left press starts with the pointer inside; any other press clears both flags, so it cannot
    // leave a sunken look.
    m_mouseInside = m_mouseDown;
    // A plain press clears any double-click mark, so only the release that directly follows a
    // double click adds the extra click.
    m_pressFromDoubleClick = false;
    update();
    kyrn::ui::TextControl::mousePressEvent(event);
}

void TQ9ImageButton::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // The second press of a double click is still a press of the button: its release
    // clicks again, as on any push button.
    m_mouseDown = event->button() == Qt::LeftButton;
    m_mouseInside = m_mouseDown;
    // This marks the press so mouseReleaseEvent raises the second onClick itself, since the base
    // release raises it only for a plain press.
    m_pressFromDoubleClick = m_mouseDown;
    update();
    kyrn::ui::TextControl::mouseDoubleClickEvent(event);
}

void TQ9ImageButton::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_mouseDown) {
        // Tracked only while held; the sunken look follows the pointer across the edge, with a
        // repaint only when the pointer crosses.
        const bool inside = rect().contains(event->pos());
        if (inside != m_mouseInside) {
            m_mouseInside = inside;
            update();
        }
    }
    kyrn::ui::TextControl::mouseMoveEvent(event);
}

void TQ9ImageButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    // A click needs a left release, an earlier left press on this button, and the pointer back
    // inside; a press dragged off and released outside does not click.
    const bool clicks = left && m_mouseDown && rect().contains(event->pos());
    // Read and reset in one step, so the mark never carries over to a later press, whichever mouse
    // button is released.
    const bool afterDoubleClick = std::exchange(m_pressFromDoubleClick, false);
    // Only a left release ends the held state; releasing another button while the left one is down
    // keeps it.
    if (left) {
        m_mouseDown = false;
        m_mouseInside = false;
        update();
    }
    // Toggled before the base handler raises onClick, so the handler sees the new pressed state.
    if (clicks && m_staysPressed)
        setIsPressed(!m_isPressed);
    QPointer<TQ9ImageButton> self(this);
    // Raises onMouseUp and, for a plain press, onClick.
    kyrn::ui::TextControl::mouseReleaseEvent(event);
    // The extra onClick for the second press of a double click goes only to a button that survived
    // the handlers above and is still in a scene.
    if (clicks && afterDoubleClick && self && scene())
        dispatch(events().onClick);
}

void TQ9ImageButton::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    // Hover feeds State_MouseOver through initOption, and the repaint shows or hides a speed
    // button's flat panel.
    m_hovered = true;
    update();
    kyrn::ui::TextControl::hoverEnterEvent(event);
}

void TQ9ImageButton::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = false;
    update();
    kyrn::ui::TextControl::hoverLeaveEvent(event);
}

void TQ9ImageButton::keyPressEvent(QKeyEvent* event)
{
    QPointer<TQ9ImageButton> self(this);
    kyrn::ui::TextControl::keyPressEvent(event); // onKeyDown first
    // If a key handler deleted or detached the button, or the key is not an activation key, the
    // base handler's result stands.
    if (!self || !scene() || !isActivationKey(event->key()))
        return;
    // Accepted so the activation key travels no further, even for an auto-repeat that does not
    // click.
    event->accept();
    if (!event->isAutoRepeat()) // holding the key down clicks once
        click();
}

void TQ9ImageButton::focusInEvent(QFocusEvent* event)
{
    // Repaint so the focus frame appears or disappears with the focus.
    update();
    kyrn::ui::TextControl::focusInEvent(event);
}

void TQ9ImageButton::focusOutEvent(QFocusEvent* event)
{
    update();
    kyrn::ui::TextControl::focusOutEvent(event);
}
