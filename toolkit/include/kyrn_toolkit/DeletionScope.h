#pragma once

// Marks native code that may call into event handlers (and so into scripts): while any
// scope is open on the thread, controls handed to deleteWhenIdle() are only detached; the
// outermost scope destroys them when it closes, in the order they were handed over, each
// once (one already gone with its owner is skipped; one still dispatching an event goes to
// the event loop). Event delivery, handler dispatch, layout passes and sorts each open one,
// so no native frame below the outermost one sees a control vanish under it.

class QObject;

namespace kyrn::ui {

class Control;

class DeletionScope {
public:
    DeletionScope();
    ~DeletionScope();
    DeletionScope(const DeletionScope&) = delete;
    DeletionScope& operator=(const DeletionScope&) = delete;

    static bool active();
};

// Detaches the control at once and destroys it when the outermost DeletionScope closes;
// outside every scope it is destroyed at once (by the event loop while it dispatches). Inside
// a scope it is retired (Control::retire()): gone from the tree and hidden at once, out of its
// scene when the scope closes, together with the others.
void deleteWhenIdle(Control* control);

// Destroys a closed top-level window the same way: never while a scope is open (a native frame
// of the window, its show or a sort of one of its lists, may be below, or a script call that
// waits for the user in a nested event loop), but from the event loop once the outermost scope
// has closed; outside every scope from the event loop at once.
void deleteWindowWhenIdle(QObject* window);

} // namespace kyrn::ui
