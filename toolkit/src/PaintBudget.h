#pragma once

// The work of the paintings of one turn of the event loop. Drawing costs about what it covers,
// and a script can stack controls without end (a thousand half-transparent rectangles over the
// whole window cost seconds a painting, repainted at each video frame) and open many windows of
// them: all the paintings of one turn, in every window, share one budget of work, counted in
// what it is made of, never timed, so that it holds the same on an idle or a loaded machine.
// Each control charges the pixels it covers on the device (in device pixels, clipped to what
// shows) and a fixed cost for itself before it paints, a Qt widget drawn inside a control the
// tens of microseconds it takes, and a text the glyphs it lays out and draws; past what a
// painting may spend, the controls left of it are not drawn. A guard on the UI thread's
// processor time, far above what an ordinary painting takes, catches what the count does not
// see (a Qt text field laying out its whole text). The effects' budget (Effects.h) is refilled
// with each turn.
//
// What a painting leaves out is settled by one rule, so that nothing is left out for good
// because of other windows and nothing is painted again and again in vain:
// - A view's painting that found the turn's budget untouched and still left controls out needs
//   more than a turn gives it: it keeps them left out (until the view is painted again for a change
//   of its own, which leaves the same out), and the first such painting is logged.
// - A view's painting that left controls out because other paintings of the turn had spent the
//   budget is painted again, the part it painted, as the turn ends: first in the next turn,
//   where it finds the budget untouched. The views crowded out of one turn are painted in the
//   next ones in turn, each once a turn at most, until each has been painted first.
// - The view painted first (the application's own window, setFirstToPaint) keeps a share of
//   every turn: the other views together spend at most the rest, so that windows a script opens
//   cannot leave it out; it may spend all that is left, and is painted first of those crowded
//   out.

#include <QtCore/QtGlobal>

class QPainter;
class QRectF;
class QRegion;
class QWidget;

namespace kyrn::ui {

// Open while a view paints (ControlView): the controls painted meanwhile charge the budget of
// the current turn of the event loop (TurnClock), which the first painting of a turn refills.
// Outside, painting is not counted.
class PaintingScope {
public:
    // `view` paints `region` (its own coordinates) with the turn's budget; what it leaves out
    // for want of budget that other views spent is painted again as the turn ends (see above).
    PaintingScope(QWidget& view, const QRegion& region);
    // A painting on request (an image of a view) has a budget of its own and leaves the turn's
    // as it was.
    enum class Budget { OwnBudget };
    explicit PaintingScope(Budget budget);
    ~PaintingScope();
    PaintingScope(const PaintingScope&) = delete;
    PaintingScope& operator=(const PaintingScope&) = delete;

private:
    struct Saved;
    Saved* m_saved = nullptr; // the turn's state, while an own budget is open
};

// The view whose paintings come first (see above); null for none. One at a time: a view set
// replaces the one before.
void setFirstToPaint(QWidget* view);
bool paintsFirst(const QWidget* view);

// Charges what `rect` (in the painter's coordinates) covers of what shows on the painter's
// device, and the control's own cost; false, with nothing charged, when the painting has spent
// what it may: the control is not drawn, nor any after it in the painting.
bool admitPainting(const QPainter& painter, const QRectF& rect);
// Gives back the pixels of the last charge admitted: that control drew nothing.
void refundPainting();
// Counts `count` glyphs laid out or drawn in the open painting.
void chargeGlyphs(qsizetype count);
// Charges the drawing of a Qt widget inside a control (PaintWork::k_perWidget); false, with
// nothing charged, when the painting has not that much left: the widget is not drawn.
bool admitWidget();
// True once the painting has spent what it may (for items that draw inside a control).
bool paintingSpent();

// What shows of the painter's device (clipped), in the painter's coordinates.
QRectF visiblePaintArea(const QPainter& painter);

// The work one turn's paintings may do, in pixel equivalents, and what a control, a glyph and a
// Qt widget count in them: a turn that spends it all on any one kind takes some 20 to 130 ms of
// processor time on a current desktop machine (PaintTurn_bench), well under a second on a slow one.
// The view painted first keeps a quarter of it: some eight times a 1200 x 760 window, several
// times what a busy window of controls takes.
struct PaintWork {
    static constexpr double k_perTurn = 32.0 * 1024.0 * 1024.0;
    static constexpr double k_keptForTheFirst = k_perTurn / 4;
    static constexpr double k_perControl = 1024.0;
    static constexpr double k_perGlyph = 256.0;
    static constexpr double k_perWidget = 32.0 * 1024.0;
};

} // namespace kyrn::ui
