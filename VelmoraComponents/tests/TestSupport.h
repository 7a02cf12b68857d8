#pragma once

// A view with one image button in its root container, and pixel helpers for its picture.

#include "VelmoraComponents/Q9ImageButton.h"

#include <kyrn_toolkit/ControlView.h>

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QCursor>
#include <QtGui/QImage>

#include <functional>
#include <memory>

namespace testsupport {

// The colour of the test bitmap: appears nowhere in the style's drawing.
inline const QColor k_bitmapColor(255, 0, 255);
// The scene background, so that a flat button is told apart from a painted one.
inline const QColor k_background(0, 160, 0);

inline QImage solidBitmap(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(k_bitmapColor);
    return image;
}

inline bool isBitmapPixel(QRgb pixel)
{
    return qRed(pixel) > 245 && qGreen(pixel) < 10 && qBlue(pixel) > 245;
}

// Caption ink: dark and grey (the style's frame and the background are lighter or green).
inline bool isInkPixel(QRgb pixel)
{
    return qGray(pixel) < 110 && std::abs(qRed(pixel) - qGreen(pixel)) < 40;
}

// The bounding box of the pixels inside `within` that pass `test`; null when none do.
inline QRect boxOf(const QImage& image, const QRect& within, const std::function<bool(QRgb)>& test)
{
    QRect box;
    const QRect area = within.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

struct ButtonScene {
    ButtonScene()
        : view(std::make_unique<kyrn::ui::ControlView>())
    {
        view->resize(320, 200);
        view->show(); // delivers the size to the root container
        QCursor::setPos(view->mapToGlobal(QPoint(315, 195))); // away from every button
        button = new TQ9ImageButton(view->root());
        button->setParentControl(view->root());
        kyrn::ui::Control::flushPendingLayouts();
    }

    QImage render() const
    {
        kyrn::ui::Control::flushPendingLayouts();
        return view->renderToImage(k_background);
    }

    std::unique_ptr<kyrn::ui::ControlView> view;
    TQ9ImageButton* button = nullptr; // owned by the view's root
};

} // namespace testsupport
