#pragma once

// A shown, active view for the plain-control tests, with input sent the way a user's
// input arrives: mouse events at the viewport, key events at the view.

#include "../TestUtil.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>

#include <string>
#include <vector>

namespace kyrn::ui {

class PlainControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(300, 240);
        view.show();
        view.activateWindow();
        QApplication::setActiveWindow(&view);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(view.controlScene(), &activate);
        view.setFocus();
        processEvents();
        // Qt marks the window as keyboard-focused when it takes the focus while a Tab key that
        // an earlier test pressed still counts as the last: each test starts without the mark.
        view.window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    }

    template <typename T>
    T* add(float x, float y, float w, float h, Control* parent = nullptr)
    {
        if (!parent)
            parent = view.root();
        auto* c = new T(parent);
        c->setParentControl(parent);
        c->setBounds(x, y, w, h);
        return c;
    }

    // Records the events of `c` as words in `seen`.
    void record(Control& c, const std::string& name)
    {
        c.events().onChange = [this, name](Control&) { seen.push_back(name + " change"); };
        c.events().onClick = [this, name](Control&) { seen.push_back(name + " click"); };
        c.events().onKeyDown = [this, name](Control&, const KeyInfo& k) {
            seen.push_back(name + " keydown " + std::to_string(k.code));
        };
        c.events().onEnter = [this, name](Control&) { seen.push_back(name + " enter"); };
        c.events().onExit = [this, name](Control&) { seen.push_back(name + " exit"); };
    }

    void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    void click(QPoint at, QWidget* target = nullptr)
    {
        if (!target)
            target = view.viewport();
        mouse(target, QEvent::MouseButtonPress, at);
        mouse(target, QEvent::MouseButtonRelease, at);
    }
    // A press and release of one key; `text` is what it types.
    void key(int qtKey, const QString& text = {}, Qt::KeyboardModifiers mods = {}, QWidget* target = nullptr)
    {
        if (!target)
            target = &view;
        QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
        QApplication::sendEvent(target, &release);
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A') : c.unicode(), QString(c));
    }
    // The centre of a control in viewport coordinates.
    QPoint centreOf(const Control& c) const
    {
        return view.mapFromScene(c.mapToScene(QPointF(c.width() / 2, c.height() / 2)));
    }

    ControlView view;
    std::vector<std::string> seen;
};

} // namespace kyrn::ui
