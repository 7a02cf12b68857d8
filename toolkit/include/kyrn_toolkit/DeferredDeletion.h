#pragma once

// Controls removed while native code may still hold them: detached at once, destroyed later.
//
// The cost of taking many controls out of a scene. A view's scene is unindexed (controls move
// and resize too often for Qt's tree index), and Qt's unindexed scene keeps every item it holds
// in one list ordered by address: taking an item out shifts each item above it in that list.
// So a control leaves at the cost of the items at higher addresses that stay. The toolkit keeps
// those few for the controls a script deletes, which are mostly the ones it made last:
// - the queue takes retired controls out from the highest address down, so that each one's
//   items are at the top of the list when it goes, whatever order they were queued in;
// - a control's child layer lives inside the control, so that it sits at the control's place,
//   and the other items a control makes for itself take their storage right above it
//   (ControlPart.h);
// - the script engine's live-object storage hands out addresses upward, so that a control
//   made later sits higher than every one made before it.
// Controls made after the ones deleted that stay (another container filled later) are still
// shifted by each removal: KyrnControlTree_bench's DeleteChildren (the same cost per child at
// 1,000 and 100,000 labels) against DeleteUnderNewer (that deletion below as many newer labels,
// dearer per child as they grow) shows the cost the order saves.

#include "kyrn_toolkit/Control.h"
#include "kyrn_toolkit/DeletionScope.h"

#include <QtCore/QPointer>

#include <vector>

namespace kyrn::ui {

class DeferredDeletionQueue {
public:
    DeferredDeletionQueue() = default;
    ~DeferredDeletionQueue(); // drains what is left
    DeferredDeletionQueue(const DeferredDeletionQueue&) = delete;
    DeferredDeletionQueue& operator=(const DeferredDeletionQueue&) = delete;

    // Detaches the control now and keeps it for drain().
    void queue(Control* control);
    // Retires the control now (Control::retire()) and keeps it for drain(), which takes it
    // out of its scene together with the other retired ones.
    void queueRetired(Control* control);
    // Takes the retired controls out of their scenes, highest address first (see above), then destroys
    // the queued controls in queue order, each once: a control already destroyed with its
    // owner is skipped. A control whose own event handler (or a descendant's) is still
    // running is handed to the event loop instead (deleteLater), in the same order.
    void drain();
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }

private:
    std::vector<QPointer<Control>> m_items;
};

} // namespace kyrn::ui
