/*
 * Pure geometry from plain numbers: q9LayoutButtonParts splits an area into bitmap and caption
 * rectangles, q9MinimalButtonWidth adds up the matching widths, and q9FitPicture places a picture
 * in its part; fromEdges keeps every rectangle at zero size or more.
 */
#include "VelmoraComponents/Q9ButtonLayout.h"

#include <algorithm>

namespace {

// A rectangle from its edges, never narrower or lower than zero.
QRectF fromEdges(qreal left, qreal top, qreal right, qreal bottom)
{
    // Crossing edges give size 0: left 30 and right 20 give width 0 at x 30.
    return QRectF(left, top, std::max<qreal>(0, right - left), std::max<qreal>(0, bottom - top));
}

bool hasPicture(const QSizeF& size)
{
    // A fractional size such as 0.5 x 10 counts as no picture.
    return size.width() >= 1 && size.height() >= 1;
}

} // namespace

TQ9ButtonParts q9LayoutButtonParts(const QRectF& area, const QSizeF& bitmapSize,
                                   TQ9ButtonImagePosition position, float padding)
{
    const qreal p = padding;
    const qreal l = area.left();
    const qreal t = area.top();
    const qreal r = area.right();
    const qreal b = area.bottom();
    TQ9ButtonParts parts;
    if (!hasPicture(bitmapSize)) {
        parts.text = fromEdges(l + p, t + p, r - p, b - p);
        return parts;
    }
    parts.imageVisible = true;
    const qreal w = bitmapSize.width();
    const qreal h = bitmapSize.height();
    switch (position) {
    case TQ9ButtonImagePosition::ipLeft:
        // Area 0..100 wide, P 4, bitmap 16 wide: the image spans 4..20 and the caption 24..96.
        parts.image = fromEdges(l + p, t, l + p + w, b);
        parts.text = fromEdges(l + p + w + p, t, r - p, b);
        break;
    case TQ9ButtonImagePosition::ipRight:
        parts.image = fromEdges(r - p - w, t, r - p, b);
        parts.text = fromEdges(l + p, t, r - p - w - p, b);
        break;
    case TQ9ButtonImagePosition::ipTop:
        parts.image = fromEdges(l, t + p, r, t + p + h);
        // The caption starts P below the bitmap and ends P above the bottom.
        parts.text = fromEdges(l, t + p + h + p, r, b - p);
        break;
    case TQ9ButtonImagePosition::ipBottom:
        parts.image = fromEdges(l, b - p - h, r, b - p);
        parts.text = fromEdges(l, t + p, r, b - p - h - p);
        break;
    case TQ9ButtonImagePosition::ipCenterNoText:
    // Positions outside the enumeration land here and lay out as ipCenterNoText.
    default:
        parts.image = fromEdges(l + p, t + p, r - p, b - p);
        parts.textVisible = false;
        break;
    }
    return parts;
}

float q9MinimalButtonWidth(TQ9ButtonImagePosition position, float bitmapWidth, float textWidth, float padding)
{
    const float w = bitmapWidth;
    const float t = textWidth;
    const float p = padding;
    switch (position) {
    case TQ9ButtonImagePosition::ipLeft:
    case TQ9ButtonImagePosition::ipRight:
        // Bitmap 16, caption 50 and P 4 give 78; the bitmap alone gives 16 + 0 + 8 = 24.
        return (w > 0 && t > 0) ? w + t + 3 * p : w + t + 2 * p;
    case TQ9ButtonImagePosition::ipTop:
    case TQ9ButtonImagePosition::ipBottom:
        return 2 * p + std::max(w, t);
    default:
        return 2 * p + w;
    }
}

QRectF q9FitPicture(const QSizeF& pictureSize, const QRectF& area)
{
    if (pictureSize.isEmpty() || area.isEmpty())
        return QRectF();
    // A 40 x 20 picture in a 100 x 100 area scales to 100 x 50 and is centred at y 25..75.
    const QSizeF fitted = pictureSize.scaled(area.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(area.center());
    return target;
}
