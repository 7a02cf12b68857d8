#include "kyrn_toolkit/DeferredDeletion.h"

#include <utility>

namespace kyrn::ui {

DeferredDeletionQueue::~DeferredDeletionQueue()
{
    drain();
}

void DeferredDeletionQueue::queue(Control* control)
{
    if (!control)
        return;
    control->detach();
    m_items.emplace_back(control);
}

void DeferredDeletionQueue::drain()
{
    // Deleting may queue more (a destructor of a subclass); take the list as it stands.
    while (!m_items.empty()) {
        const std::vector<QPointer<Control>> items = std::exchange(m_items, {});
        for (const QPointer<Control>& item : items) {
            if (!item)
                continue; // already gone with its owner
            if (item->isDispatching())
                item->deleteLater();
            else
                delete item.data();
        }
    }
}

} // namespace kyrn::ui
