#pragma once

// The work of the paintings of one turn of the event loop. Drawing costs about what it covers,
// and a script can stack controls without end (a thousand half-transparent rectangles over the
// whole window cost seconds a painting, repainted at each video frame) and open many windows of
// them: all the paintings of one turn, in every window, share one budget of work, counted in
// what it is made of, never timed, so that it holds the same on an idle or a loaded machine.
// Each control charges the pixels it covers on the device (in device pixels, clipped to what
// shows) and a fixed cost for itself before it paints, a Qt widget drawn inside a control the
// tens of microseconds it takes, and a text the glyphs it lays out and draws; past the budget the controls left are not drawn, and the first turn that leaves any
// out logs it. A guard on the UI thread's processor time, far above what an ordinary painting
// takes, catches what the count does not see (a Qt text field laying out its whole text). The
// effects' budget (Effects.h) is refilled with each turn.

#include <QtCore/QtGlobal>

class QPainter;
class QRectF;

namespace kyrn::ui {

// Open while a view paints (ControlView): the controls painted meanwhile charge the budget of
// the current turn of the event loop, which the first painting of a turn refills. Outside,
// painting is not counted.
class PaintingScope {
public:
    // OwnBudget: a painting on request (an image of a view) has a budget of its own and leaves
    // the turn's as it was.
    enum class Budget { OfTheTurn, OwnBudget };
    explicit PaintingScope(Budget budget = Budget::OfTheTurn);
    ~PaintingScope();
    PaintingScope(const PaintingScope&) = delete;
    PaintingScope& operator=(const PaintingScope&) = delete;

private:
    struct Saved;
    Saved* m_saved = nullptr; // the turn's budget, while an own one is open
};

// Charges what `rect` (in the painter's coordinates) covers of what shows on the painter's
// device, and the control's own cost; false, with nothing charged, when the turn has spent its
// budget: the control is not drawn.
bool admitPainting(const QPainter& painter, const QRectF& rect);
// Gives back the pixels of the last charge admitted: that control drew nothing.
void refundPainting();
// Counts `count` glyphs laid out or drawn in the open painting.
void chargeGlyphs(qsizetype count);
// Charges the drawing of a Qt widget inside a control (PaintWork::k_perWidget); false, with
// nothing charged, when the turn has not that much left: the widget is not drawn.
bool admitWidget();
// True once the turn has spent its budget (for items that draw inside a control).
bool paintingSpent();

// What shows of the painter's device (clipped), in the painter's coordinates.
QRectF visiblePaintArea(const QPainter& painter);

// The work one turn's paintings may do, in pixel equivalents, and what a control, a glyph and a
// Qt widget count in them: a turn that spends it all on any one kind takes some 20 to 130 ms of
// processor time on a current desktop machine (PaintTurn_bench), well under a second on a slow one.
struct PaintWork {
    static constexpr double k_perTurn = 32.0 * 1024.0 * 1024.0;
    static constexpr double k_perControl = 1024.0;
    static constexpr double k_perGlyph = 256.0;
    static constexpr double k_perWidget = 32.0 * 1024.0;
};

} // namespace kyrn::ui
