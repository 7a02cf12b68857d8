#include "kyrn_toolkit/DeferredDeletion.h"

#include <algorithm>
#include <functional>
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

void DeferredDeletionQueue::queueRetired(Control* control)
{
    if (!control)
        return;
    control->retire();
    m_items.emplace_back(control);
}

void DeferredDeletionQueue::drain()
{
    // Deleting may queue more (a destructor of a subclass); take the list as it stands.
    while (!m_items.empty()) {
        const std::vector<QPointer<Control>> items = std::exchange(m_items, {});
        // The retired controls leave from the highest address down (see DeferredDeletion.h).
        std::vector<Control*> retired;
        for (const QPointer<Control>& item : items)
            if (item && item->isRetired() && (item->scene() || item->parentItem()))
                retired.push_back(item.data());
        std::sort(retired.begin(), retired.end(), std::greater<>());
        for (Control* control : retired)
            control->leaveRetiredPlace();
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

namespace {

// Controls are a UI-thread affair; each thread keeps its own depth and queue all the same.
thread_local int t_scopeDepth = 0;

DeferredDeletionQueue& pendingDeletions()
{
    thread_local DeferredDeletionQueue queue;
    return queue;
}

// Windows closed while a scope was open, for the event loop once the outermost one closes.
std::vector<QPointer<QObject>>& pendingWindows()
{
    thread_local std::vector<QPointer<QObject>> windows;
    return windows;
}

void releasePendingWindows()
{
    for (const QPointer<QObject>& window : std::exchange(pendingWindows(), {}))
        if (window)
            window->deleteLater();
}

} // namespace

DeletionScope::DeletionScope()
{
    ++t_scopeDepth;
}

DeletionScope::~DeletionScope()
{
    if (t_scopeDepth == 1) {
        // Still counted while draining: a destructor that removes more controls queues them
        // on the same queue, which the drain goes on with.
        pendingDeletions().drain();
        releasePendingWindows();
    }
    --t_scopeDepth;
}

bool DeletionScope::active()
{
    return t_scopeDepth > 0;
}

void deleteWhenIdle(Control* control)
{
    if (!control)
        return;
    if (DeletionScope::active()) {
        pendingDeletions().queueRetired(control);
        return;
    }
    pendingDeletions().queue(control);
    pendingDeletions().drain();
}

void deleteWindowWhenIdle(QObject* window)
{
    if (!window)
        return;
    if (DeletionScope::active()) {
        pendingWindows().emplace_back(window);
        return;
    }
    window->deleteLater();
}

} // namespace kyrn::ui
