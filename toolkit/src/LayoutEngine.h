#pragma once

// The alignment engine: places a parent's child controls by their Align value, margins,
// the parent's padding and their anchors. Requests are coalesced and run from the event
// loop; a pass that resizes a child lays out that child's children in the same pass.

#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include <cstdint>
#include <vector>

namespace kyrn::ui {

class Control;

class LayoutEngine {
public:
    static void layoutChildren(Control& parent);
    static void schedule(Control* parent);
    static void flush();
    // Runs the passes pending for the control's ancestors, outermost first, so that its
    // geometry is the laid-out one. Nothing happens inside a running pass.
    static void settle(const Control& control);
    static bool inPass() { return s_passDepth > 0; }
    static std::uint64_t placementCount() { return s_placements; }

private:
    static void placeChild(Control& child, const QRectF& rect);
    // Removes the control's ancestors from the pending list; outermost first.
    static std::vector<QPointer<Control>> takePendingAncestors(const Control& control);

    static int s_passDepth;
    static bool s_flushPosted;
    static std::uint64_t s_placements;
    static std::vector<QPointer<Control>>& pending();
};

} // namespace kyrn::ui
