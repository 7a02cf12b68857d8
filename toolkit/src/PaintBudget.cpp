#include "PaintBudget.h"

#include "Effects.h"
#include "ToolkitLog.h"
#include "kyrn_toolkit/Clock.h"

#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>

#include <limits>

namespace kyrn::ui {

namespace {

// Pixels one painting may cover: at some 2 to 10 ns a pixel (blended, antialiased, scaled),
// well under a second, and room for 36 layers over a window of 1200 x 760 or four over a
// whole 4K screen.
constexpr double k_pixelsPerPainting = 32.0 * 1024.0 * 1024.0;
// The time one painting may run before the controls left are not drawn: a bound on what does
// not cost by its area (text fields of Qt's, which lay out and draw their whole text).
constexpr std::uint64_t k_msPerPainting = 600;

struct Painting {
    int depth = 0;             // open scopes (a painting may start another: an effect's copy)
    double pixelsLeft = 0;
    double lastCharge = 0;
    std::uint64_t deadlineMs = 0;
    bool spent = false;        // this painting left controls out
    bool reported = false;     // logged since the last painting that left nothing out
};

Painting& painting()
{
    static Painting state; // painting is the UI thread's alone
    return state;
}

void leaveOut(Painting& p)
{
    p.spent = true;
    if (p.reported)
        return;
    p.reported = true;
    qCWarning(lcKyrnToolkit).noquote()
        << QStringLiteral("A painting of a window left out the controls past its budget of %1 million pixels "
                          "or %2 ms (the next ones that do are not logged until one draws them all)")
               .arg(k_pixelsPerPainting / 1e6, 0, 'f', 1)
               .arg(k_msPerPainting);
}

} // namespace

PaintingScope::PaintingScope()
{
    Painting& p = painting();
    if (p.depth++ > 0)
        return;
    if (!p.spent)
        p.reported = false;
    p.spent = false;
    p.pixelsLeft = k_pixelsPerPainting;
    p.lastCharge = 0;
    p.deadlineMs = Clock::current().nowMs() + k_msPerPainting;
    refillEffectBudget();
}

PaintingScope::~PaintingScope()
{
    --painting().depth;
}

QRectF visiblePaintArea(const QPainter& painter)
{
    constexpr qreal k_everywhere = std::numeric_limits<qreal>::max() / 4;
    QRectF area(-k_everywhere / 2, -k_everywhere / 2, k_everywhere, k_everywhere);
    if (const QPaintDevice* device = painter.device()) {
        bool invertible = false;
        const QTransform toLocal = painter.combinedTransform().inverted(&invertible);
        if (invertible)
            area = toLocal.mapRect(QRectF(0, 0, device->width(), device->height()));
    }
    if (painter.hasClipping())
        area &= painter.clipBoundingRect();
    return area;
}

bool admitPainting(const QPainter& painter, const QRectF& rect)
{
    Painting& p = painting();
    if (p.depth == 0)
        return true;
    if (paintingSpent())
        return false;
    const QRectF shown = rect & visiblePaintArea(painter);
    const QRectF onDevice = painter.combinedTransform().mapRect(shown);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double pixels = onDevice.isEmpty() ? 0.0 : onDevice.width() * onDevice.height() * ratio * ratio;
    if (pixels > p.pixelsLeft) {
        leaveOut(p);
        return false;
    }
    p.pixelsLeft -= pixels;
    p.lastCharge = pixels;
    return true;
}

void refundPainting()
{
    Painting& p = painting();
    p.pixelsLeft += p.lastCharge;
    p.lastCharge = 0;
}

bool paintingSpent()
{
    Painting& p = painting();
    if (p.depth > 0 && !p.spent && Clock::current().nowMs() >= p.deadlineMs)
        leaveOut(p);
    return p.depth > 0 && p.spent;
}

} // namespace kyrn::ui
