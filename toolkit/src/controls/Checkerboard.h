#pragma once

// The grey checkerboard drawn under translucent colours.

#include <QtCore/QRectF>

class QPainter;

namespace kyrn::ui {

void paintCheckerboard(QPainter& painter, const QRectF& rect, qreal cell = 4);

} // namespace kyrn::ui
