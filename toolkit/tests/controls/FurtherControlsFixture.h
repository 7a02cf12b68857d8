/*
 * Each test gets a 300 by 300 view, shown and given one event-loop turn before it starts. Controls
 * are placed under a given parent with explicit bounds, and input is built as Qt events sent
 * synchronously to the view's viewport, with global positions mapped from the viewport point.
 */
#pragma once

// A shown view with mouse, wheel and key helpers for the tests of the popup, tab, splitter,
// scroll box, colour and indicator controls.

#include "../TestUtil.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

namespace kyrn::ui {

class FurtherControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(300, 300);
        view.show();
        processEvents();
    }

    template <typename T>
    T* add(Control* parent, float x, float y, float w, float h)
    {
        auto* c = new T(parent);
        c->setParentControl(parent);
        c->setBounds(x, y, w, h);
        return c;
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        // A press reports the button as held; a release reports no buttons held, as after a real
        // release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void mouseMove(QPointF at, Qt::MouseButtons held)
    {
        QMouseEvent event(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void click(QPointF at)
    {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    }
    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseButtonPress, from);
        // Passing through the midpoint gives handlers two moves with the left button held, not one
        // jump.
        mouseMove((from + to) / 2, Qt::LeftButton);
        mouseMove(to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to);
    }
    void wheel(QPointF at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Only a vertical angle delta is sent; the pixel delta is empty.
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void key(int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    // Renders the whole view again on every call, so reading many pixels should reuse one image.
    QRgb pixel(int x, int y) { return view.renderToImage().pixel(x, y); }

    ControlView view;
};

inline bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }

} // namespace kyrn::ui
