#pragma once

// A widget drawn at a device pixel ratio, as a screen scaled by that ratio shows it (the
// painter's device is the widget, its transform carries the ratio), and what tells two such
// pictures apart: for checks that a control draws the same at every scale.

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cmath>

namespace testsupport {

inline QImage renderAtRatio(QWidget& widget, qreal ratio, const QColor& background = Qt::white)
{
    const QSize pixels(static_cast<int>(std::ceil(widget.width() * ratio)),
                       static_cast<int>(std::ceil(widget.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    widget.render(&image);
    return image;
}

// Where two pictures of one size and ratio differ: how many pixels, and their bounding box in
// logical coordinates (empty when none do).
struct Difference {
    int pixels = 0;
    QRectF box;
};

inline Difference differenceOf(const QImage& a, const QImage& b)
{
    Difference d;
    if (a.size() != b.size())
        return d;
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (lineA[x] != lineB[x]) {
                ++d.pixels;
                box |= QRect(x, y, 1, 1);
            }
    }
    const qreal ratio = a.devicePixelRatio();
    if (!box.isEmpty())
        d.box = QRectF(box.x() / ratio, box.y() / ratio, box.width() / ratio, box.height() / ratio);
    return d;
}

} // namespace testsupport
