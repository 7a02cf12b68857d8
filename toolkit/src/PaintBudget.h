#pragma once

// The work of one painting of a view. Drawing costs about what it covers, and a script can
// stack controls without end (a thousand half-transparent rectangles over the whole window
// cost seconds a painting, repainted at each video frame): the controls of one painting share a
// budget of covered pixels, and time. Each control charges the pixels it covers on the device,
// clipped to what shows, before it paints; past the budget, or once the painting has run its
// time, the controls left are not drawn, and the first painting that leaves any out logs it.
// The effects' budget (Effects.h) is refilled with each painting.

class QPainter;
class QRectF;

namespace kyrn::ui {

// Open while a view paints (ControlView): the controls painted meanwhile share one budget.
// Outside, painting is not counted.
class PaintingScope {
public:
    PaintingScope();
    ~PaintingScope();
    PaintingScope(const PaintingScope&) = delete;
    PaintingScope& operator=(const PaintingScope&) = delete;
};

// Charges what `rect` (in the painter's coordinates) covers of what shows on the painter's
// device; false, with nothing charged, when the painting has spent its budget: the control is
// not drawn.
bool admitPainting(const QPainter& painter, const QRectF& rect);
// Gives back the last charge admitted: that control drew nothing.
void refundPainting();
// True once the open painting has spent its budget (for items that draw inside a control).
bool paintingSpent();

// What shows of the painter's device (clipped), in the painter's coordinates.
QRectF visiblePaintArea(const QPainter& painter);

} // namespace kyrn::ui
