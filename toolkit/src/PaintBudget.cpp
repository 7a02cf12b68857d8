#include "PaintBudget.h"

#include "Effects.h"
#include "ToolkitLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

#include <ctime>
#include <limits>

namespace kyrn::ui {

namespace {

// The processor time the UI thread may spend painting in one turn before the controls left
// are not drawn: some fifty times what painting a busy window takes, and past what the work
// budget allows on a slow machine, so that it ends only what the count misses.
constexpr std::uint64_t k_guardNs = 1'000'000'000;
// The guard's clock is a system call: read at every so many controls (each costs microseconds).
constexpr unsigned k_controlsPerGuardReading = 8;

std::uint64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

struct TurnBudget {
    double workLeft = 0;
    double lastPixels = 0;
    std::uint64_t guardEndNs = 0;
    unsigned controlsToReading = 0;
    bool spent = false; // this turn left controls out
};

struct Painting {
    int depth = 0;             // open scopes (a painting may start another: an effect's copy)
    bool turnOpen = false;     // the turn's budget was refilled and the loop has not come round
    bool reported = false;     // logged since the last turn that left nothing out
    TurnBudget budget;
};

Painting& painting()
{
    static thread_local Painting state; // the UI thread's; a picture drawn elsewhere is not counted
    return state;
}

void leaveOut(Painting& p)
{
    p.budget.spent = true;
    if (p.reported)
        return;
    p.reported = true;
    qCWarning(lcKyrnToolkit).noquote()
        << QStringLiteral("The paintings of one turn left out the controls past its budget of %1 million pixels' work "
                          "or %2 s of processor time (the next ones that do are not logged until one draws them all)")
               .arg(PaintWork::k_perTurn / 1e6, 0, 'f', 1)
               .arg(static_cast<double>(k_guardNs) / 1e9, 0, 'f', 1);
}

TurnBudget fullBudget()
{
    TurnBudget b;
    b.workLeft = PaintWork::k_perTurn;
    b.guardEndNs = threadCpuNs() + k_guardNs;
    b.controlsToReading = k_controlsPerGuardReading;
    return b;
}

// Refills the budget once per turn: the turn ends when the event loop next delivers posted
// events, which it does once it has handled what was pending (input, timers, other windows'
// update requests posted meanwhile share the turn).
void openTurn(Painting& p)
{
    if (p.turnOpen)
        return;
    if (!p.budget.spent)
        p.reported = false;
    p.budget = fullBudget();
    refillEffectBudget();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        p.turnOpen = true;
        QMetaObject::invokeMethod(app, [] { painting().turnOpen = false; }, Qt::QueuedConnection);
    }
}

bool guardPassed(TurnBudget& b)
{
    if (!b.spent && threadCpuNs() >= b.guardEndNs)
        b.spent = true;
    return b.spent;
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
    bool turnOpen;
    TurnBudget budget;
};

PaintingScope::PaintingScope(Budget budget)
{
    Painting& p = painting();
    if (budget == Budget::OwnBudget && p.depth == 0) {
        m_saved = new Saved{p.turnOpen, p.budget};
        p.budget = fullBudget();
        refillEffectBudget();
    } else if (p.depth == 0) {
        openTurn(p);
    }
    ++p.depth;
}

PaintingScope::~PaintingScope()
{
    Painting& p = painting();
    --p.depth;
    if (m_saved) {
        if (!p.budget.spent)
            p.reported = false;
        p.turnOpen = m_saved->turnOpen;
        p.budget = m_saved->budget;
        delete m_saved;
    }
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
    TurnBudget& b = p.budget;
    if (b.spent)
        return false;
    if (--b.controlsToReading == 0) {
        b.controlsToReading = k_controlsPerGuardReading;
        if (guardPassed(b)) {
            leaveOut(p);
            return false;
        }
    }
    const DeviceView view = deviceView(painter);
    const QRectF covered = view.toDevice.mapRect(rect) & view.shown;
    const double pixels = covered.isEmpty() ? 0.0 : covered.width() * covered.height();
    const double work = pixels + PaintWork::k_perControl;
    if (work > b.workLeft) {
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
    if (PaintWork::k_perWidget > p.budget.workLeft) {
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
    if (!p.budget.spent && (p.budget.workLeft <= 0 || guardPassed(p.budget)))
        leaveOut(p);
    return p.budget.spent;
}

} // namespace kyrn::ui
