/*
 * An HSV colour picker. A saturation and brightness field comes first, then a hue bar and an alpha
 * bar, each k_barWidth wide with k_gap between them, all laid out from the current width. Hue,
 * saturation and value are kept as floats beside the ARGB colour, so a grey keeps its hue and the
 * markers stay where they were dragged. A press picks the part to drag, and moves with the left
 * button held call pick(). pick() calls applyHsv(), which rebuilds m_color, copies it into the
 * linked ColorBox and notifies only on a change. setColor goes the other way, from an ARGB colour
 * to HSV.
 */
#include "kyrn_toolkit/controls/ColorPanel.h"

#include "Checkerboard.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <algorithm>

namespace kyrn::ui {

namespace {

constexpr qreal k_barWidth = 16;
constexpr qreal k_gap = 4;

float clamp01(qreal v)
{
    return static_cast<float>(std::clamp<qreal>(v, 0.0, 1.0));
}

} // namespace

ColorPanel::ColorPanel(Control* owner)
    : Control(owner)
{
    setBounds(0, 0, 150, 150);
}

QRectF ColorPanel::fieldRect() const
{
    // The field gets the width the two bars and gaps leave: 150 wide gives 110. Below 40 wide it
    // has no width, and is neither painted nor picked.
    return QRectF(0, 0, std::max<qreal>(0, width() - 2 * (k_barWidth + k_gap)), height());
}

QRectF ColorPanel::hueRect() const
{
    const QRectF field = fieldRect();
    return QRectF(field.right() + k_gap, 0, k_barWidth, height());
}

QRectF ColorPanel::alphaRect() const
{
    return QRectF(hueRect().right() + k_gap, 0, k_barWidth, height());
}

void ColorPanel::setColor(Argb color)
{
    if (color == m_color)
        return;
    const QColor c = QColor::fromRgba(color);
    float h = 0, s = 0, v = 0;
    c.getHsvF(&h, &s, &v);
    // getHsvF reports a hue of -1 for colours with no hue.
    if (h >= 0) // grey keeps the hue it had
        m_hue = h;
    m_saturation = s;
    m_value = v;
    m_color = color;
    if (m_colorBox)
        m_colorBox->setColor(m_color);
    update();
    // Every setColor with a different colour notifies, whoever calls it.
    notifyChange();
}

void ColorPanel::applyHsv(float hue, float saturation, float value, float alpha)
{
    m_hue = hue;
    m_saturation = saturation;
    m_value = value;
    // m_hue keeps the value unclamped, so a hue marker dragged to the bar's bottom stays there.
    const Argb color = QColor::fromHsvF(std::min(hue, 0.9999f), saturation, value, alpha).rgba();
    // The repaint comes before the equality check: the markers can move without changing the
    // colour, as when the hue is dragged on a grey.
    update();
    if (color == m_color)
        return;
    m_color = color;
    if (m_colorBox)
        m_colorBox->setColor(m_color);
    notifyChange();
}

void ColorPanel::setColorBox(ColorBox* box)
{
    m_colorBox = box;
    if (box)
        box->setColor(m_color);
}

void ColorPanel::pick(const QPointF& at)
{
    // Dragging the field or the hue keeps the current alpha.
    const float alpha = qAlpha(m_color) / 255.0f;
    switch (m_dragging) {
    case Part::Field: {
        const QRectF f = fieldRect();
        if (f.width() <= 0 || f.height() <= 0)
            return;
        // x gives saturation and y, inverted, gives value: in a 110x150 field, a point at (55, 30)
        // gives saturation 0.5 and value 0.8.
        applyHsv(m_hue, clamp01((at.x() - f.left()) / f.width()), 1 - clamp01((at.y() - f.top()) / f.height()), alpha);
        break;
    }
    case Part::Hue: {
        const QRectF r = hueRect();
        if (r.height() > 0)
            applyHsv(clamp01((at.y() - r.top()) / r.height()), m_saturation, m_value, alpha);
        break;
    }
    case Part::Alpha: {
        const QRectF r = alphaRect();
        if (r.height() > 0)
            applyHsv(m_hue, m_saturation, m_value, 1 - clamp01((at.y() - r.top()) / r.height()));
        break;
    }
    case Part::None:
        break;
    }
}

void ColorPanel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<ColorPanel> self(this);
    // The base handler can delete this control, so the pointer is checked before anything more is
    // done.
    Control::mousePressEvent(event);
    if (!self || event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->pos();
    // The part is chosen once, at the press, and a drag past its edge keeps it, clamped by
    // clamp01. A press outside every part gives None, and pick then does nothing.
    m_dragging = fieldRect().contains(at) ? Part::Field
        : hueRect().contains(at)          ? Part::Hue
        : alphaRect().contains(at)        ? Part::Alpha
                                          : Part::None;
    pick(at);
}

void ColorPanel::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<ColorPanel> self(this);
    Control::mouseMoveEvent(event);
    if (self && (event->buttons() & Qt::LeftButton))
        pick(event->pos());
}

void ColorPanel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // With no part set, later moves with the button still held change nothing.
    m_dragging = Part::None;
    Control::mouseReleaseEvent(event);
}

void ColorPanel::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Saturation left to right over white, brightness top to bottom over black.
    const QRectF field = fieldRect();
    if (!field.isEmpty()) {
        QLinearGradient saturation(field.topLeft(), field.topRight());
        saturation.setColorAt(0, Qt::white);
        saturation.setColorAt(1, QColor::fromHsvF(std::min(m_hue, 0.9999f), 1, 1));
        painter->fillRect(field, saturation);
        QLinearGradient value(field.topLeft(), field.bottomLeft());
        // A gradient from clear to black over the saturation gradient darkens the field toward the
        // bottom, as value falls.
        value.setColorAt(0, QColor(0, 0, 0, 0));
        value.setColorAt(1, QColor(0, 0, 0, 255));
        painter->fillRect(field, value);
        const QPointF mark(field.left() + m_saturation * field.width(), field.top() + (1 - m_value) * field.height());
        // The mark is black on bright colours and white on dark ones, so it stays visible.
        painter->setPen(QPen(m_value > 0.5f ? Qt::black : Qt::white, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(mark, 4, 4);
    }

    const QRectF hue = hueRect();
    QLinearGradient hues(hue.topLeft(), hue.bottomLeft());
    // Seven stops, one every sixth of the hue circle, run from red at the top back to red at the
    // bottom.
    for (int i = 0; i <= 6; ++i)
        hues.setColorAt(i / 6.0, QColor::fromHsvF(std::min(i / 6.0f, 0.9999f), 1, 1));
    painter->fillRect(hue, hues);

    const QRectF alpha = alphaRect();
    paintCheckerboard(*painter, alpha);
    QColor opaque = QColor::fromRgba(m_color);
    opaque.setAlpha(255);
    QColor clear = opaque;
    clear.setAlpha(0);
    QLinearGradient alphas(alpha.topLeft(), alpha.bottomLeft());
    alphas.setColorAt(0, opaque);
    alphas.setColorAt(1, clear);
    painter->fillRect(alpha, alphas);

    painter->setPen(QPen(Qt::black, 2));
    // The marker lines use the same mapping as pick(): hue runs down the bar, and alpha runs from
    // opaque at the top.
    const qreal hueY = hue.top() + m_hue * hue.height();
    painter->drawLine(QPointF(hue.left(), hueY), QPointF(hue.right(), hueY));
    const qreal alphaY = alpha.top() + (1 - qAlpha(m_color) / 255.0) * alpha.height();
    painter->drawLine(QPointF(alpha.left(), alphaY), QPointF(alpha.right(), alphaY));
}

} // namespace kyrn::ui
