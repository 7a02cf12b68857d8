#include "TestUtil.h"
#include "CasePrinting.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>

#include <string>
#include <vector>

namespace kyrn::ui {
namespace {

class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(200, 200);
        view.show();
        processEvents();
    }

    template <typename T = Control>
    T* add(Control* parent, float x, float y, float w, float h, const char* name)
    {
        auto* c = new T(parent);
        c->setParentControl(parent);
        c->setBounds(x, y, w, h);
        c->setName(name);
        c->events().onClick = [this](Control& sender) { clicks.push_back(sender.name().toStdString()); };
        return c;
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods = {})
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), button, held, mods);
        QApplication::sendEvent(view.viewport(), &event);
    }

    void click(QPoint at, Qt::KeyboardModifiers mods = {})
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, mods);
    }

    // The name of the control that has the focus.
    std::string focusName() const
    {
        auto* c = dynamic_cast<Control*>(view.controlScene()->focusItem());
        return c ? c->name().toStdString() : std::string("(none)");
    }
    // Presses Tab or Backtab on the scene, and notes where the focus is after each press.
    std::vector<std::string> walk(Qt::Key key, int presses)
    {
        std::vector<std::string> seen;
        for (int i = 0; i < presses; ++i) {
            QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QApplication::sendEvent(view.controlScene(), &press);
            seen.push_back(focusName());
        }
        return seen;
    }

    // Qt counts a focus that its widgets move during the last arrow or Tab key that the
    // application handled as the keyboard's, whichever test pressed it: the window starts anew.
    void forgetKeyboardFocusChanges() { view.window()->setAttribute(Qt::WA_KeyboardFocusChange, false); }

    ControlView view;
    std::vector<std::string> clicks;
};

TEST_F(Input, ClicksPassThroughEmptyPartsOfAControlWithoutHitTest)
{
    add(view.root(), 0, 0, 200, 200, "Below");
    auto* overlay = add<Container>(view.root(), 0, 0, 200, 200, "Overlay");
    add(overlay, 50, 50, 40, 40, "Button");
    ASSERT_FALSE(overlay->hitTest());

    click({20, 20});
    click({60, 60});
    EXPECT_EQ(clicks, (std::vector<std::string>{"Below", "Button"}));

    clicks.clear();
    overlay->setHitTest(true);
    click({20, 20});
    click({60, 60});
    EXPECT_EQ(clicks, (std::vector<std::string>{"Overlay", "Button"}));
}

TEST_F(Input, MouseEventsCarryButtonShiftAndLocalPosition)
{
    Control* button = add(view.root(), 50, 50, 40, 40, "Button");
    struct Seen {
        MouseButton button;
        ShiftState shift;
        float x, y;
    };
    std::vector<Seen> downs, ups;
    button->events().onMouseDown = [&](Control&, MouseButton b, ShiftState s, float x, float y) { downs.push_back({b, s, x, y}); };
    button->events().onMouseUp = [&](Control&, MouseButton b, ShiftState s, float x, float y) { ups.push_back({b, s, x, y}); };
    click({60, 70}, Qt::ControlModifier);
    mouse(QEvent::MouseButtonPress, {61, 71}, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {61, 71}, Qt::RightButton);

    ASSERT_EQ(downs.size(), 2u);
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(downs[0].button, MouseButton::Left);
    EXPECT_EQ(downs[0].shift.bits, ShiftState::Ctrl | ShiftState::Left);
    EXPECT_FLOAT_EQ(downs[0].x, 10);
    EXPECT_FLOAT_EQ(downs[0].y, 20);
    EXPECT_EQ(downs[1].button, MouseButton::Right);
    EXPECT_EQ(downs[1].shift.bits, ShiftState::Right);
    EXPECT_EQ(ups[1].button, MouseButton::Right);
    EXPECT_EQ(clicks, std::vector<std::string>{"Button"}) << "only the left button clicks";
}

TEST_F(Input, PressInsideReleaseOutsideIsNoClick)
{
    add(view.root(), 50, 50, 40, 40, "Button");
    mouse(QEvent::MouseButtonPress, {60, 60}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {150, 150}, Qt::LeftButton);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(Input, WheelReportsItsDelta)
{
    Control* c = add(view.root(), 0, 0, 100, 100, "Wheel");
    int delta = 0;
    c->events().onMouseWheel = [&](Control&, ShiftState, int d) { delta = d; };
    QWheelEvent event(QPointF(10, 10), QPointF(view.viewport()->mapToGlobal(QPoint(10, 10))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
    EXPECT_EQ(delta, 120);
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct KeyCase {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    std::uint16_t vk;
    std::uint16_t shiftBits;
};

class KeyCodes : public Input, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCodes, ReachHandlersAsVirtualKeys)
{
    const KeyCase& k = GetParam();
    Control* c = add(view.root(), 0, 0, 100, 100, "Keys");
    std::vector<KeyInfo> downs, ups;
    c->events().onKeyDown = [&](Control&, const KeyInfo& key) { downs.push_back(key); };
    c->events().onKeyUp = [&](Control&, const KeyInfo& key) { ups.push_back(key); };
    QKeyEvent press(QEvent::KeyPress, k.qtKey, k.modifiers, QString::fromUtf8(k.text));
    QKeyEvent release(QEvent::KeyRelease, k.qtKey, k.modifiers, QString::fromUtf8(k.text));
    view.controlScene()->sendEvent(c, &press);
    view.controlScene()->sendEvent(c, &release);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(downs[0].code, k.vk);
    EXPECT_EQ(ups[0].code, k.vk);
    const QString text = QString::fromUtf8(k.text);
    EXPECT_EQ(downs[0].character, text.isEmpty() ? 0 : text.front().unicode());
    EXPECT_EQ(downs[0].shift.bits, k.shiftBits);
}

INSTANTIATE_TEST_SUITE_P(
    Input, KeyCodes,
    ::testing::Values(
        KeyCase{Qt::Key_A, {}, "a", 0x41, 0},
        KeyCase{Qt::Key_A, Qt::ShiftModifier, "A", 0x41, ShiftState::Shift},
        KeyCase{Qt::Key_7, {}, "7", 0x37, 0},
        KeyCase{Qt::Key_7, Qt::KeypadModifier, "7", 0x67, 0},
        KeyCase{Qt::Key_Plus, Qt::KeypadModifier, "+", 0x6B, 0},
        KeyCase{Qt::Key_Return, {}, "\r", 0x0D, 0},
        KeyCase{Qt::Key_Enter, Qt::KeypadModifier, "\r", 0x0D, 0},
        KeyCase{Qt::Key_Escape, {}, "", 0x1B, 0},
        KeyCase{Qt::Key_Backspace, {}, "", 0x08, 0},
        KeyCase{Qt::Key_Tab, {}, "\t", 0x09, 0},
        KeyCase{Qt::Key_Space, {}, " ", 0x20, 0},
        KeyCase{Qt::Key_Left, {}, "", 0x25, 0},
        KeyCase{Qt::Key_Down, {}, "", 0x28, 0},
        KeyCase{Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, "", 0x2E, ShiftState::Ctrl | ShiftState::Alt},
        KeyCase{Qt::Key_F5, {}, "", 0x74, 0},
        KeyCase{Qt::Key_F24, {}, "", 0x87, 0},
        // Qt reports the state after the event: pressing Shift alone shows Shift held.
        KeyCase{Qt::Key_Shift, {}, "", 0x10, ShiftState::Shift},
        KeyCase{Qt::Key_Semicolon, {}, ";", 0xBA, 0},
        KeyCase{Qt::Key_Comma, {}, ",", 0xBC, 0},
        KeyCase{Qt::Key_BracketLeft, {}, "[", 0xDB, 0},
        KeyCase{Qt::Key_VolumeUp, {}, "", 0xAF, 0},
        KeyCase{Qt::Key_unknown, {}, "", 0, 0}));

TEST_F(Input, FocusRaisesEnterAndExit)
{
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(view.controlScene(), &activate);
    Control* a = add(view.root(), 0, 0, 50, 50, "A");
    Control* b = add(view.root(), 60, 0, 50, 50, "B");
    a->setCanFocus(true);
    b->setCanFocus(true);
    std::vector<std::string> seen;
    a->events().onEnter = [&](Control&) { seen.push_back("enter A"); };
    a->events().onExit = [&](Control&) { seen.push_back("exit A"); };
    b->events().onEnter = [&](Control&) { seen.push_back("enter B"); };
    a->setInputFocus();
    b->setInputFocus();
    EXPECT_EQ(seen, (std::vector<std::string>{"enter A", "exit A", "enter B"}));
}

// Tab walks the control tree depth first in child order, a parent before its children, and
// skips controls that take no focus, are hidden (themselves or by an ancestor) or disabled;
// past either end of the tree it goes round to the other end, as in any window. A control
// moved to another parent takes its place at the end of that parent's children.
TEST_F(Input, TabWalksTheControlTreeInChildOrder)
{
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(view.controlScene(), &activate);
    const auto focusable = [&](Control* parent, const char* name) {
        Control* c = add(parent, 0, 0, 10, 10, name);
        c->setCanFocus(true);
        return c;
    };
    Control* a = focusable(view.root(), "A");
    Control* group = add<Container>(view.root(), 20, 0, 100, 100, "Group");
    focusable(group, "B");
    focusable(group, "Hidden")->setVisible(false);
    focusable(group, "Disabled")->setEnabled(false);
    Control* shut = add<Container>(group, 0, 20, 50, 50, "Shut");
    focusable(shut, "InShut");
    shut->setVisible(false);
    focusable(group, "C");
    add(view.root(), 0, 0, 10, 10, "NoFocus");
    Control* d = focusable(view.root(), "D");

    using Names = std::vector<std::string>;
    a->setInputFocus();
    EXPECT_EQ(walk(Qt::Key_Tab, 5), (Names{"B", "C", "D", "A", "B"}));
    EXPECT_EQ(walk(Qt::Key_Backtab, 5), (Names{"A", "D", "C", "B", "A"}));

    a->setParentControl(group);
    shut->setVisible(true);
    group->controlAt(0)->setInputFocus();
    EXPECT_EQ(focusName(), "B");
    EXPECT_EQ(walk(Qt::Key_Tab, 5), (Names{"InShut", "C", "A", "D", "B"}));
    EXPECT_EQ(walk(Qt::Key_Backtab, 5), (Names{"D", "A", "C", "InShut", "B"}));

    // The only control that takes the focus keeps it.
    for (Control* other : {group->controlAt(0), shut->controlAt(0), group->controlAt(4), a})
        other->setEnabled(false);
    d->setInputFocus();
    EXPECT_EQ(walk(Qt::Key_Tab, 1), Names{"D"});
    EXPECT_EQ(walk(Qt::Key_Backtab, 1), Names{"D"});
}

// Keys pressed on the view, as the user presses them: Tab and Backtab go round the controls
// whether a control has the focus or none has (the one that had it went, or a click on an empty
// place took it), and a control whose key handler takes Tab sees it before the focus moves.
TEST_F(Input, TabOnTheViewGoesRoundTheControlsWithOrWithoutAFocus)
{
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(view.controlScene(), &activate);
    view.setFocus();
    const auto focusable = [&](const char* name, float x) {
        Control* c = add(view.root(), x, 0, 10, 10, name);
        c->setCanFocus(true);
        return c;
    };
    Control* first = focusable("First", 0);
    focusable("Middle", 20);
    Control* last = focusable("Last", 40);
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
        return focusName();
    };
    struct Case {
        const char* name;
        Control* focusBefore; // null: no control has the focus
        Qt::Key key;
        const char* focusAfter;
    };
    const Case cases[] = {
        {"tab without a focus", nullptr, Qt::Key_Tab, "First"},
        {"backtab without a focus", nullptr, Qt::Key_Backtab, "Last"},
        {"tab on the last control", last, Qt::Key_Tab, "First"},
        {"backtab on the first control", first, Qt::Key_Backtab, "Last"},
        {"tab in between", first, Qt::Key_Tab, "Middle"},
    };
    for (const Case& c : cases) {
        if (c.focusBefore != nullptr)
            c.focusBefore->setInputFocus();
        else if (QGraphicsItem* item = view.controlScene()->focusItem())
            item->clearFocus();
        EXPECT_EQ(press(c.key), c.focusAfter) << c.name;
    }

    std::vector<std::uint16_t> seenByLast;
    last->events().onKeyDown = [&](Control&, const KeyInfo& key) { seenByLast.push_back(key.code); };
    last->setInputFocus();
    EXPECT_EQ(press(Qt::Key_Tab), "First");
    EXPECT_EQ(seenByLast, std::vector<std::uint16_t>{0x09});
}

// Focus frames show once a Tab key has moved the focus, not when Qt moves the focus on, with the
// same reason, from a control that is hidden (a screen that closes or goes busy).
TEST_F(Input, OnlyATabKeyMakesTheFocusFramesShow)
{
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(view.controlScene(), &activate);
    forgetKeyboardFocusChanges();
    std::vector<Control*> controls;
    for (const char* name : {"A", "B", "C"}) {
        controls.push_back(add(view.root(), 20.0f * static_cast<float>(controls.size()), 0, 10, 10, name));
        controls.back()->setCanFocus(true);
    }
    controls[0]->setInputFocus();
    controls[0]->setVisible(false);
    EXPECT_EQ(focusName(), "B");
    EXPECT_FALSE(controls[1]->showsFocusFrame());
    controls[1]->setEnabled(false);
    EXPECT_EQ(focusName(), "(none)");

    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(&view, &tab);
    EXPECT_EQ(focusName(), "C") << "the only control left";
    EXPECT_TRUE(controls[2]->showsFocusFrame());
}

// A control given the focus with its frame draws it at once, in a window where the keyboard has
// moved no focus yet; the frame goes with the focus, not with a deactivation of the window, and
// another control focused by the program draws none.
TEST_F(Input, AControlGivenTheFocusWithItsFrameShowsItUntilTheFocusLeaves)
{
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(view.controlScene(), &activate);
    forgetKeyboardFocusChanges();
    Control* framed = add(view.root(), 0, 0, 10, 10, "Framed");
    Control* other = add(view.root(), 20, 0, 10, 10, "Other");
    framed->setCanFocus(true);
    other->setCanFocus(true);

    framed->setInputFocus();
    EXPECT_FALSE(framed->showsFocusFrame()) << "no key has moved the focus in the window";
    framed->setInputFocusWithFrame();
    EXPECT_TRUE(framed->showsFocusFrame());

    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(view.controlScene(), &deactivate);
    QApplication::sendEvent(view.controlScene(), &activate);
    EXPECT_EQ(focusName(), "Framed");
    EXPECT_TRUE(framed->showsFocusFrame()) << "the window came back with its focus";

    other->setInputFocus();
    EXPECT_FALSE(other->showsFocusFrame());
    framed->setInputFocus();
    EXPECT_FALSE(framed->showsFocusFrame()) << "the frame went with the focus";
}

// Under a control with tabOrderByPlace, Tab visits children by place (top to bottom, left to
// right among level tops, child order at the same place) and so in every control inside it;
// a control that is no tab stop is passed by but still takes the focus from a click. Outside
// the control, child order stays.
TEST_F(Input, TabFollowsThePlacesOfControlsUnderATreeThatAsksForIt)
{
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(view.controlScene(), &activate);
    const auto focusable = [&](Control* parent, float x, float y, const char* name) {
        Control* c = add(parent, x, y, 10, 10, name);
        c->setCanFocus(true);
        return c;
    };
    Control* first = focusable(view.root(), 150, 150, "First"); // child order here: first though lowest
    auto* screen = add<Container>(view.root(), 0, 0, 200, 200, "Screen");
    screen->setTabOrderByPlace(true);
    // Made as a script makes them: the bottom bar before the column, its buttons right to left.
    auto* bar = add<Container>(screen, 0, 160, 200, 40, "Bar");
    focusable(bar, 150, 10, "Right");
    focusable(bar, 100, 10, "Middle");
    focusable(bar, 50, 10, "Left");
    auto* column = add<Container>(screen, 0, 20, 60, 140, "Column");
    focusable(column, 10, 100, "Lower");
    focusable(column, 10, 10, "Upper");
    focusable(column, 10, 100, "LowerTwin"); // same place as Lower: after it, as made
    Control* video = focusable(screen, 100, 20, "Video");
    video->setTabStop(false);
    video->setCanFocus(true); // stays no tab stop
    focusable(screen, 100, 0, "Title");

    using Names = std::vector<std::string>;
    first->setInputFocus();
    EXPECT_EQ(walk(Qt::Key_Tab, 8), (Names{"Title", "Upper", "Lower", "LowerTwin", "Left", "Middle", "Right", "First"}));
    EXPECT_EQ(walk(Qt::Key_Backtab, 8),
              (Names{"Right", "Middle", "Left", "LowerTwin", "Lower", "Upper", "Title", "First"}));

    click({105, 25});
    EXPECT_EQ(focusName(), "Video");
    EXPECT_EQ(walk(Qt::Key_Tab, 1), Names{"Left"}) << "on from the video's place, past its own children";

    screen->setTabOrderByPlace(false);
    first->setInputFocus();
    EXPECT_EQ(walk(Qt::Key_Tab, 4), (Names{"Right", "Middle", "Left", "Lower"}));
}

} // namespace
} // namespace kyrn::ui
