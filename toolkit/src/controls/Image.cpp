/*
 * Draws a bitmap inside a control in the chosen wrap mode. Stretch fills the control's rect, Fit
 * scales the bitmap to fit and centres it with its aspect kept, and the other modes draw it at its
 * own size from the top left, with Tile repeating it over the whole rect. Each setter stores its
 * value and asks for a repaint.
 */
#include "kyrn_toolkit/controls/Image.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace kyrn::ui {

Image::Image(Control* owner)
    : Control(owner)
{
    setBounds(0, 0, 100, 100);
}

void Image::setBitmap(const QImage& bitmap)
{
    m_bitmap = bitmap;
    update();
}

void Image::setWrapMode(ImageWrapMode mode)
{
    m_wrapMode = mode;
    update();
}

QRectF Image::pictureRect() const
{
    if (m_bitmap.isNull())
        return {};
    const QSizeF picture = m_bitmap.size();
    switch (m_wrapMode) {
    case ImageWrapMode::Stretch:
        return rect();
    case ImageWrapMode::Fit: {
        if (width() <= 0 || height() <= 0)
            return {};
        // The smaller of the two ratios keeps the whole picture inside: a 200x100 control and a
        // 400x100 bitmap give min(0.5, 1) = 0.5, so the bitmap is fitted to 200x50 and placed at
        // (0, 25).
        const qreal scale = std::min(width() / picture.width(), height() / picture.height());
        const QSizeF fitted = picture * scale;
        return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }
    default: // Original, Tile (first tile)
        return QRectF(QPointF(0, 0), picture);
    }
}

void Image::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_bitmap.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Intersecting keeps any clip the painter already has and stops an Original-mode bitmap larger
    // than the control from spilling outside it.
    painter->setClipRect(rect(), Qt::IntersectClip);
    if (m_wrapMode == ImageWrapMode::Tile)
        painter->drawTiledPixmap(rect(), QPixmap::fromImage(m_bitmap));
    else
        painter->drawImage(pictureRect(), m_bitmap);
    painter->restore();
}

} // namespace kyrn::ui
