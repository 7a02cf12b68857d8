/*
 * Places each child control of a parent inside the parent's client area, from the child's Align
 * value, margins and anchors. A pass first docks the side-aligned children in k_dockOrder, each
 * taking its strip from the remaining area. It then places the rest inside what remains (Contents
 * inside the full area) or, for None and Scale, relative to a reference captured on the child's
 * first pass. schedule marks a parent and queues it in pending(), flush drains that list from a
 * zero-delay timer, and settle runs a control's marked ancestors at once. All three share the
 * m_layoutPending mark, so a request runs once however it is reached.
 */
#include "LayoutEngine.h"

#include "kyrn_toolkit/Control.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <algorithm>

namespace kyrn::ui {

// Nonzero while any layoutChildren call is running, including passes nested inside another pass;
// settle checks it through inPass().
int LayoutEngine::s_passDepth = 0;
// True from the moment a flush timer is posted until that flush starts, so that many schedule
// calls post only one timer.
bool LayoutEngine::s_flushPosted = false;
// Total number of child placements so far, read through placementCount().
std::uint64_t LayoutEngine::s_placements = 0;

namespace {

// Passes may request more passes (a child's handler moves things): they run until quiet,
// with a bound so that two handlers that keep moving each other cannot hang the caller.
constexpr int k_maxRounds = 16;

// Order in which sides take space: every Most* side docks before any plain side. A MostLeft
// control therefore spans the height left after MostTop and MostBottom, while a Left control also
// yields to Top and Bottom.
constexpr Align k_dockOrder[] = {
    Align::MostTop, Align::MostBottom, Align::MostLeft, Align::MostRight,
    Align::Top, Align::Bottom, Align::Left, Align::Right,
};

// Shrinks r by the spacing on each side. Width and height stop at 0, but the top-left still moves
// by the full left and top amounts.
QRectF inset(const QRectF& r, const Spacing& s)
{
    return QRectF(r.left() + s.left, r.top() + s.top,
                  std::max<qreal>(0, r.width() - s.left - s.right),
                  std::max<qreal>(0, r.height() - s.top - s.bottom));
}

// Docks one control to a side of `area` and takes its space (with margins) from the area.
QRectF dock(Align align, QRectF& area, QSizeF size, const Spacing& m)
{
    QRectF r;
    switch (align) {
    // Example: area (0,0,100,50), child height 10, margins 2 all round. Then r = (2,2,96,10), and
    // the area's top becomes min(50, 0+10+2+2) = 14. The min keeps the area from turning inside
    // out when space runs short.
    case Align::MostTop:
    case Align::Top:
        r = QRectF(area.left() + m.left, area.top() + m.top, area.width() - m.left - m.right, size.height());
        area.setTop(std::min(area.bottom(), area.top() + size.height() + m.top + m.bottom));
        break;
    case Align::MostBottom:
    case Align::Bottom:
        r = QRectF(area.left() + m.left, area.bottom() - m.bottom - size.height(),
                   area.width() - m.left - m.right, size.height());
        area.setBottom(std::max(area.top(), area.bottom() - size.height() - m.top - m.bottom));
        break;
    case Align::MostLeft:
    case Align::Left:
        r = QRectF(area.left() + m.left, area.top() + m.top, size.width(), area.height() - m.top - m.bottom);
        area.setLeft(std::min(area.right(), area.left() + size.width() + m.left + m.right));
        break;
    default: // MostRight, Right
        r = QRectF(area.right() - m.right - size.width(), area.top() + m.top,
                   size.width(), area.height() - m.top - m.bottom);
        area.setRight(std::max(area.left(), area.right() - size.width() - m.left - m.right));
        break;
    }
    // A margin wider than the area gives a negative extent above; it is clamped to 0.
    r.setWidth(std::max<qreal>(0, r.width()));
    r.setHeight(std::max<qreal>(0, r.height()));
    return r;
}

// Largest rectangle of the control's aspect ratio inside `box`; horizontal placement by
// `where` (-1 left, 0 centre, 1 right), vertically centred.
QRectF fit(const QRectF& box, QSizeF size, int where)
{
    // A control with no area has no aspect ratio, so it keeps its size at the box's top-left.
    if (size.width() <= 0 || size.height() <= 0)
        return QRectF(box.topLeft(), size);
    // Example: box 200x100, size 20x20. The scale is min(10, 5) = 5, giving 100x100, at x 50 when
    // centred, 0 for -1 and 100 for 1.
    const qreal scale = std::min(box.width() / size.width(), box.height() / size.height());
    const QSizeF s(size.width() * scale, size.height() * scale);
    const qreal x = where < 0 ? box.left()
                  : where > 0 ? box.right() - s.width()
                              : box.left() + (box.width() - s.width()) / 2;
    return QRectF(QPointF(x, box.top() + (box.height() - s.height()) / 2), s);
}

// Rectangle of an unaligned control after the parent changed size, from the anchors.
qreal anchoredSpan(bool nearSide, bool farSide, qreal pos, qreal extent, qreal delta, qreal* newExtent)
{
    *newExtent = extent;
    // delta is the change in the parent's extent since the reference was taken. A control anchored
    // to both sides stretches by it, never below 0.
    if (nearSide && farSide) {
        *newExtent = std::max<qreal>(0, extent + delta);
        return pos;
    }
    // Example: parent width 100 becomes 140 (delta 40) and x is 60. Far side only gives 100, no
    // anchor gives 80 (the distance to the centre is kept), near side only keeps 60.
    if (farSide)
        return pos + delta;
    if (!nearSide)
        return pos + delta / 2;
    return pos;
}

} // namespace

// A function-local static, so the list exists on first use. Its QPointer entries turn null if a
// queued parent is destroyed, and flush skips those.
std::vector<QPointer<Control>>& LayoutEngine::pending()
{
    static std::vector<QPointer<Control>> list;
    return list;
}

void LayoutEngine::placeChild(Control& child, const QRectF& rect)
{
    // Every placement goes through here, so s_placements counts all of them.
    ++s_placements;
    child.setGeometryFromLayout(rect);
}

void LayoutEngine::layoutChildren(Control& parent)
{
    // A parent being torn down is not laid out; schedule refuses it as well.
    if (parent.m_destroying)
        return;
    // Placing a child runs its resize handler, which may remove, move or add controls (this
    // parent among them): the pass walks guarded pointers and skips a child that has left.
    DeletionScope scope;
    QPointer<Control> guard(&parent);
    ++s_passDepth;
    // full keeps the whole client area for Contents children; area is what docking leaves for the
    // rest.
    const QRectF full = parent.clientArea();
    QRectF area = full;
    const QSizeF parentSize = parent.size();

    // Works on a snapshot, so children added by handlers during this pass wait for a later pass.
    // Hidden children take no space and are not placed.
    std::vector<QPointer<Control>> children = parent.childSnapshot();
    std::erase_if(children, [&](const QPointer<Control>& child) { return !child->isVisibleTo(&parent); });
    const auto stillHere = [&](const QPointer<Control>& child) {
        return guard && child && child->m_parentControl == guard.data();
    };

    // Within one side, children dock in snapshot order, each inside the strip the previous one
    // left.
    for (Align side : k_dockOrder)
        for (const QPointer<Control>& child : children)
            if (stillHere(child) && child->m_align == side)
                placeChild(*child, dock(side, area, child->size(), child->m_margins));

    // All non-docked aligns, placed within the area left after every dock.
    for (const QPointer<Control>& child : children) {
        if (!stillHere(child))
            continue;
        const Spacing& m = child->m_margins;
        const QSizeF size = child->size();
        // box is the remaining area less this child's own margins.
        const QRectF box = inset(area, m);
        switch (child->m_align) {
        case Align::Client:
            placeChild(*child, box);
            break;
        case Align::Contents:
            placeChild(*child, inset(full, m));
            break;
        case Align::Center:
            placeChild(*child, QRectF(box.left() + (box.width() - size.width()) / 2,
                                      box.top() + (box.height() - size.height()) / 2, size.width(), size.height()));
            break;
        case Align::VertCenter:
            placeChild(*child, QRectF(box.left(), box.top() + (box.height() - size.height()) / 2,
                                      box.width(), size.height()));
            break;
        case Align::HorzCenter:
            placeChild(*child, QRectF(box.left() + (box.width() - size.width()) / 2, box.top(),
                                      size.width(), box.height()));
            break;
        case Align::Horizontal:
            // Horizontal keeps the child's own y and height, and Vertical keeps its own x and
            // width.
            placeChild(*child, QRectF(box.left(), child->pos().y(), box.width(), size.height()));
            break;
        case Align::Vertical:
            placeChild(*child, QRectF(child->pos().x(), box.top(), size.width(), box.height()));
            break;
        case Align::Fit:
            placeChild(*child, fit(box, size, 0));
            break;
        case Align::FitLeft:
            placeChild(*child, fit(box, size, -1));
            break;
        case Align::FitRight:
            placeChild(*child, fit(box, size, 1));
            break;
        case Align::None:
        case Align::Scale: {
            auto& ref = child->m_anchorRef;
            // On the child's first pass it stays where it is. Its rect and the parent size become
            // the reference that later passes scale or anchor from.
            if (!ref.valid) {
                child->captureAnchorReference();
                break;
            }
            QRectF r;
            if (child->m_align == Align::Scale) {
                // A zero reference dimension leaves that axis unscaled. Example: reference parent
                // 100x50, now 200x50, gives sx=2 and sy=1, so reference rect (10,10,20,20) becomes
                // (20,10,40,20).
                const qreal sx = ref.parentSize.width() > 0 ? parentSize.width() / ref.parentSize.width() : 1;
                const qreal sy = ref.parentSize.height() > 0 ? parentSize.height() / ref.parentSize.height() : 1;
                r = QRectF(ref.rect.x() * sx, ref.rect.y() * sy, ref.rect.width() * sx, ref.rect.height() * sy);
            } else {
                // Each axis works from the reference rect and the parent's growth since then, not
                // from the current geometry. The result therefore depends only on the reference
                // and the current parent size.
                const Anchors a = child->m_anchors;
                qreal w = 0;
                qreal h = 0;
                const qreal x = anchoredSpan(a.has(Anchors::Left), a.has(Anchors::Right), ref.rect.x(),
                                             ref.rect.width(), parentSize.width() - ref.parentSize.width(), &w);
                const qreal y = anchoredSpan(a.has(Anchors::Top), a.has(Anchors::Bottom), ref.rect.y(),
                                             ref.rect.height(), parentSize.height() - ref.parentSize.height(), &h);
                r = QRectF(x, y, w, h);
            }
            placeChild(*child, r);
            break;
        }
        // Side-aligned children were already placed in the first loop.
        default: // docked above
            break;
        }
    }
    --s_passDepth;
}

void LayoutEngine::schedule(Control* parent)
{
    // Null and dying parents are ignored.
    if (!parent || parent->m_destroying)
        return;
    // The mark keeps a parent from being queued twice before its pass runs.
    if (!parent->m_layoutPending) {
        parent->m_layoutPending = true;
        pending().emplace_back(parent);
    }
    // Only one flush is posted at a time. Without a QCoreApplication nothing is posted, and the
    // request waits for an explicit flush or settle.
    if (!s_flushPosted && QCoreApplication::instance()) {
        s_flushPosted = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] { flush(); });
    }
}

void LayoutEngine::flush()
{
    DeletionScope scope;
    // Cleared first, so that a schedule made during the passes below posts a new flush. Entries
    // still pending after k_maxRounds rounds are left for that flush.
    s_flushPosted = false;
    for (int round = 0; round < k_maxRounds && !pending().empty(); ++round) {
        // The list is taken whole, so parents scheduled by this round's passes form the next
        // round.
        const std::vector<QPointer<Control>> list = std::exchange(pending(), {});
        // An entry whose mark is gone was run early (by settle()) and is not due.
        for (const QPointer<Control>& parent : list)
            if (parent && std::exchange(parent->m_layoutPending, false))
                layoutChildren(*parent);
    }
}

// Example: for the chain root > A > B > control with A and B marked, the walk collects B then A.
// The reverse gives A, B, so the outer pass runs before the inner one.
std::vector<QPointer<Control>> LayoutEngine::takePendingAncestors(const Control& control)
{
    // The marked ancestors leave the pending list by losing their mark: their entries stay
    // behind and are skipped.
    std::vector<QPointer<Control>> due;
    for (Control* ancestor = control.m_parentControl; ancestor; ancestor = ancestor->m_parentControl)
        if (std::exchange(ancestor->m_layoutPending, false))
            due.emplace_back(ancestor);
    std::reverse(due.begin(), due.end());
    return due;
}

void LayoutEngine::settle(const Control& control)
{
    // Without this check, a pass in progress would be re-entered from its own handlers.
    if (inPass())
        return;
    // Repeated because an ancestor's pass can mark ancestors again. The loop stops when none are
    // marked or after k_maxRounds rounds.
    for (int round = 0; round < k_maxRounds; ++round) {
        const std::vector<QPointer<Control>> due = takePendingAncestors(control);
        if (due.empty())
            return;
        // A handler run by one pass may destroy the next ancestor.
        for (const QPointer<Control>& ancestor : due)
            if (ancestor)
                layoutChildren(*ancestor);
    }
}

} // namespace kyrn::ui
