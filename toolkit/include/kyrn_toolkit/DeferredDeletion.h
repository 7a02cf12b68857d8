#pragma once

// Controls removed while native code may still hold them: detached at once, destroyed later.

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
    // Takes the retired controls out of their scenes, highest address first, then destroys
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
