#include "PaintBudget.h"

#include "Effects.h"
#include "ToolkitLog.h"
#include "kyrn_toolkit/TurnClock.h"

#include <QtCore/QPointer>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace kyrn::ui {

namespace {

// The processor time the UI thread may spend painting in one turn before the controls left
// are not drawn: some fifty times what painting a busy window takes, and past what the work
// budget allows on a slow machine, so that it ends only what the count misses.
constexpr std::uint64_t k_guardNs = 1'000'000'000;
// The guard's clock is a system call: read at every so many controls (each costs microseconds).
constexpr unsigned k_controlsPerGuardReading = 8;

struct TurnBudget {
    double workLeft = 0;
    double kept = 0;           // of workLeft, kept for the view painted first until it paints
    double lastPixels = 0;
    std::uint64_t guardEndNs = 0;
    unsigned controlsToReading = 0;
    bool guardPassed = false;
    bool leftOut = false;      // this turn left controls out
};

// The view painting now (the outermost scope's).
struct ViewPainting {
    QPointer<QWidget> view;    // null for a painting on request
    QRegion region;
    double floor = 0;          // the work left it may not spend (what is kept for the first view)
    bool untouched = false;    // began with nothing of the turn's budget spent
    bool cut = false;          // left a control out: it draws no more
};

struct Crowded {
    QPointer<QWidget> view;
    QRegion region;
};

struct Painting {
    int depth = 0;             // open scopes (a painting may start another: an effect's copy)
    std::uint64_t turn = 0;    // the turn of the event loop the budget was refilled for (TurnClock)
    bool reported = false;     // logged since the last turn that left nothing out
    TurnBudget budget;
    ViewPainting now;
    std::vector<Crowded> crowded; // painted again as the turn ends
    QPointer<QWidget> first;
};

Painting& painting()
{
    static thread_local Painting state; // the UI thread's; a picture drawn elsewhere is not counted
    return state;
}

void leaveOut(Painting& p)
{
    p.now.cut = true;
    p.budget.leftOut = true;
    if (!p.now.untouched || p.reported)
        return; // another view spent the budget: this one is painted again
    p.reported = true;
    qCWarning(lcKyrnToolkit).noquote()
        << QStringLiteral("A painting left out the controls past its turn's budget of %1 million pixels' work "
                          "or %2 s of processor time, which it had whole (the next ones that do are not logged "
                          "until a turn draws them all)")
               .arg(PaintWork::k_perTurn / 1e6, 0, 'f', 1)
               .arg(static_cast<double>(k_guardNs) / 1e9, 0, 'f', 1);
}

TurnBudget fullBudget(double kept)
{
    TurnBudget b;
    b.workLeft = PaintWork::k_perTurn;
    b.kept = kept;
    b.guardEndNs = TurnClock::threadNs() + k_guardNs;
    b.controlsToReading = k_controlsPerGuardReading;
    return b;
}

void endTurn();

// Refills the budget once per turn of the event loop (TurnClock).
void openTurn(Painting& p)
{
    static const bool listening = (TurnClock::addEndListener(&endTurn), true);
    (void)listening;
    const std::uint64_t turn = TurnClock::turn();
    if (p.turn == turn)
        return;
    p.turn = turn;
    if (!p.budget.leftOut)
        p.reported = false;
    p.budget = fullBudget(p.first && p.first->isVisible() ? PaintWork::k_keptForTheFirst : 0);
    refillEffectBudget();
}

// As a turn ends, the views that other views' paintings crowded out are painted again at once:
// first in the next turn, the view painted first before the others.
void endTurn()
{
    Painting& p = painting();
    if (p.depth > 0)
        return; // not from inside a painting; the views wait for the next turn's end
    std::vector<Crowded> crowded = std::exchange(p.crowded, {});
    std::stable_partition(crowded.begin(), crowded.end(), [&p](const Crowded& c) { return c.view == p.first; });
    for (const Crowded& c : crowded)
        if (c.view && c.view->isVisible())
            c.view->repaint(c.region);
}

void crowdedOut(Painting& p, QWidget* view, const QRegion& region)
{
    for (Crowded& c : p.crowded)
        if (c.view == view) {
            c.region += region;
            return;
        }
    p.crowded.push_back({view, region});
}

bool guardPassed(TurnBudget& b)
{
    if (!b.guardPassed && TurnClock::threadNs() >= b.guardEndNs)
        b.guardPassed = true;
    return b.guardPassed;
}

double workAllowed(const Painting& p)
{
    return p.budget.workLeft - p.now.floor;
}

// What shows of the painter's device, in its pixels, and the map there from the painter's
// coordinates. The paint engine's device is the one that holds pixels (for a widget, its
// window's backing store, whose system clip is the widget's part to paint), whatever the
// painter was opened on: a widget reports its size in logical units, an image in pixels.
struct DeviceView {
    QTransform toDevice;
    QRectF shown;
};

DeviceView deviceView(const QPainter& painter)
{
    constexpr qreal k_everywhere = std::numeric_limits<qreal>::max() / 4;
    DeviceView view{painter.deviceTransform(), QRectF(-k_everywhere / 2, -k_everywhere / 2, k_everywhere, k_everywhere)};
    if (const QPaintEngine* engine = painter.paintEngine()) {
        if (const QPaintDevice* device = engine->paintDevice())
            view.shown = QRectF(0, 0, device->width(), device->height());
        const QRegion system = engine->systemClip();
        if (!system.isEmpty())
            view.shown &= QRectF(system.boundingRect());
    }
    if (painter.hasClipping())
        view.shown &= view.toDevice.mapRect(painter.clipBoundingRect());
    return view;
}

} // namespace

struct PaintingScope::Saved {
    std::uint64_t turn;
    TurnBudget budget;
    ViewPainting now;
};

PaintingScope::PaintingScope(QWidget& view, const QRegion& region)
{
    Painting& p = painting();
    if (p.depth++ > 0)
        return; // drawn inside the painting open: part of it
    openTurn(p);
    const bool first = &view == p.first;
    if (first)
        p.budget.kept = 0; // what is left is the first view's
    const bool untouched = p.budget.workLeft >= PaintWork::k_perTurn && !p.budget.guardPassed;
    p.now = ViewPainting{&view, region, p.budget.kept, untouched, false};
}

PaintingScope::PaintingScope(Budget)
{
    Painting& p = painting();
    if (p.depth++ > 0)
        return;
    m_saved = new Saved{p.turn, p.budget, p.now};
    p.budget = fullBudget(0);
    p.now = ViewPainting{nullptr, QRegion(), 0, true, false};
    refillEffectBudget();
}

PaintingScope::~PaintingScope()
{
    Painting& p = painting();
    if (--p.depth > 0)
        return;
    ViewPainting done = std::exchange(p.now, ViewPainting{});
    if (m_saved) {
        if (!p.budget.leftOut)
            p.reported = false;
        p.turn = m_saved->turn;
        p.budget = m_saved->budget;
        p.now = m_saved->now;
        delete m_saved;
        return;
    }
    if (done.cut && !done.untouched && done.view)
        crowdedOut(p, done.view, done.region);
}

void setFirstToPaint(QWidget* view)
{
    painting().first = view;
}

bool paintsFirst(const QWidget* view)
{
    return view && painting().first == view;
}

QRectF visiblePaintArea(const QPainter& painter)
{
    const DeviceView view = deviceView(painter);
    bool invertible = false;
    const QTransform toLocal = view.toDevice.inverted(&invertible);
    return invertible ? toLocal.mapRect(view.shown) : view.shown;
}

bool admitPainting(const QPainter& painter, const QRectF& rect)
{
    Painting& p = painting();
    if (p.depth == 0)
        return true;
    if (p.now.cut)
        return false;
    TurnBudget& b = p.budget;
    if (--b.controlsToReading == 0) {
        b.controlsToReading = k_controlsPerGuardReading;
        guardPassed(b);
    }
    if (b.guardPassed) {
        leaveOut(p);
        return false;
    }
    const DeviceView view = deviceView(painter);
    const QRectF covered = view.toDevice.mapRect(rect) & view.shown;
    const double pixels = covered.isEmpty() ? 0.0 : covered.width() * covered.height();
    const double work = pixels + PaintWork::k_perControl;
    if (work > workAllowed(p)) {
        leaveOut(p);
        return false;
    }
    b.workLeft -= work;
    b.lastPixels = pixels;
    return true;
}

void refundPainting()
{
    TurnBudget& b = painting().budget;
    b.workLeft += b.lastPixels;
    b.lastPixels = 0;
}

void chargeGlyphs(qsizetype count)
{
    Painting& p = painting();
    if (p.depth == 0 || count <= 0)
        return;
    p.budget.workLeft -= static_cast<double>(count) * PaintWork::k_perGlyph; // the controls after see it
}

bool admitWidget()
{
    Painting& p = painting();
    if (p.depth == 0)
        return true;
    if (paintingSpent())
        return false;
    if (PaintWork::k_perWidget > workAllowed(p)) {
        leaveOut(p);
        return false;
    }
    p.budget.workLeft -= PaintWork::k_perWidget;
    return true;
}

bool paintingSpent()
{
    Painting& p = painting();
    if (p.depth == 0)
        return false;
    if (!p.now.cut && (workAllowed(p) <= 0 || guardPassed(p.budget)))
        leaveOut(p);
    return p.now.cut;
}

} // namespace kyrn::ui
