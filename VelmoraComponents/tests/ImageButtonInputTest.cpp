/*
 * Drives an image button through real mouse, keyboard and focus input in a shown view and checks
 * the clicks, pressed state and rendering that follow. The fixture counts onClick and
 * onDoubleClick and records isPressed inside the click handler, which shows whether the toggle
 * came before the handler. The rendering checks compare pixels or image regions from
 * scene.render() before and after a change rather than fixed colours. Parameterised fixtures reuse
 * the same setup for the activation keys and for the ways the focus can arrive.
 */
#include "TestSupport.h"
#include "CasePrinting.h"

#include <kyrn_toolkit/Container.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

using namespace testsupport;

// A button in a shown, active view, with its click and double-click events counted.
class ImageButtonInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Bounds and caption are set, and pending layouts flushed at the end of setup, so
        // buttonCentre maps to the button's real place.
        button().setBounds(20, 20, 120, 40);
        button().setText(QStringLiteral("Press"));
        button().events().onClick = [this](kyrn::ui::Control& sender) {
            ++clicks;
            // Read inside the handler, so it captures the state that click or mouseReleaseEvent
            // set before raising onClick.
            pressedDuringClick = static_cast<TQ9ImageButton&>(sender).isPressed();
        };
        button().events().onDoubleClick = [this](kyrn::ui::Control&) { ++doubleClicks; };
        scene.view->activateWindow();
        // Key and focus input need an active window, so the test stops early if activation never
        // happens.
        ASSERT_TRUE(QTest::qWaitForWindowActive(scene.view.get()));
        kyrn::ui::Control::flushPendingLayouts();
    }

    void TearDown() override
    {
        QTest::mouseMove(viewport(), outside()); // leave no hover behind for the next view
    }

    TQ9ImageButton& button() { return *scene.button; }
    QWidget* viewport() { return scene.view->viewport(); }
    // The button's centre in viewport coordinates, reached through scene coordinates.
    QPoint buttonCentre() { return scene.view->mapFromScene(button().mapToScene(button().rect().center())); }
    QPoint outside() { return QPoint(250, 150); }

    void sendKey(int key, bool autoRepeat = false)
    {
        // Space carries its text, as a real key press would; the other keys carry none.
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
        // Sent straight to the graphics scene, which passes key events to its focus item.
        QApplication::sendEvent(scene.view->scene(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(scene.view->scene(), &release);
    }

    ButtonScene scene;
    int clicks = 0;
    int doubleClicks = 0;
    bool pressedDuringClick = false;
};

TEST_F(ImageButtonInput, MouseClickRaisesClickOnce)
{
    // mouseClick presses and releases at the same point, the plain-press path of
    // mouseReleaseEvent.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, buttonCentre());
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button().isPressed()) << "a plain button does not stay pressed";
}

TEST_F(ImageButtonInput, PressReleasedElsewhereOrOtherButtonDoesNotClick)
{
    QTest::mousePress(viewport(), Qt::LeftButton, {}, buttonCentre());
    QTest::mouseMove(viewport(), outside());
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, outside());
    // A right click over the button leaves m_mouseDown false, so it cannot click either.
    QTest::mouseClick(viewport(), Qt::RightButton, {}, buttonCentre());
    EXPECT_EQ(clicks, 0);
}

TEST_F(ImageButtonInput, HeldDownLooksSunkenUntilPointerLeaves)
{
    // The button starts at 20, 20, so this point lies 3 and 4 pixels into its bevel.
    const QPoint spot(23, 24); // inside the bevel, off the caption
    QTest::mouseMove(viewport(), buttonCentre()); // the hovered look is the reference
    const QColor normal = scene.render().pixelColor(spot);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, buttonCentre());
    // Held with the pointer inside, looksSunken is true and the bevel draws differently.
    EXPECT_NE(scene.render().pixelColor(spot), normal);
    QTest::mouseMove(viewport(), outside());
    // Dragged off while still held, the bevel draws as it did before the press.
    EXPECT_EQ(scene.render().pixelColor(spot), normal);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, outside());
}

TEST_F(ImageButtonInput, DoubleClickClicksTwice)
{
    // Through the window, so that Qt itself turns the second press into a double click.
    QWindow* window = scene.view->windowHandle();
    ASSERT_NE(window, nullptr);
    // Qt turns the second press into a double-click event, and its release clicks once more
    // through the double-click mark, so one double click gives two clicks.
    QTest::mouseDClick(window, Qt::LeftButton, {}, viewport()->mapTo(scene.view.get(), buttonCentre()));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ImageButtonInput, StaysPressedTogglesBeforeClickAndRendersPressed)
{
    button().setStaysPressed(true);
    const QPoint spot(23, 24);
    QTest::mouseMove(viewport(), buttonCentre());
    const QColor normal = scene.render().pixelColor(spot);

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, buttonCentre());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button().isPressed());
    // The handler saw the pressed state because the toggle comes before onClick.
    EXPECT_TRUE(pressedDuringClick);
    EXPECT_NE(scene.render().pixelColor(spot), normal);

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, buttonCentre());
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(button().isPressed());
    EXPECT_FALSE(pressedDuringClick);
    EXPECT_EQ(scene.render().pixelColor(spot), normal);

    // A press dragged off the button toggles nothing.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, buttonCentre());
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, outside());
    EXPECT_FALSE(button().isPressed());
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct KeyCase {
    const char* name;
    int key;
    int clicks;
};

class ImageButtonKeys : public ImageButtonInput, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ImageButtonKeys, FocusedButtonClicksOnActivationKeys)
{
    const KeyCase& c = GetParam();
    button().setStaysPressed(true);
    // A stays-pressed button makes each click show up as a change of isPressed.
    button().setInputFocus();
    ASSERT_TRUE(button().hasFocus());
    sendKey(c.key);
    EXPECT_EQ(clicks, c.clicks);
    // One click toggles the pressed state on; a key that does not click leaves it off.
    EXPECT_EQ(button().isPressed(), c.clicks == 1);
    sendKey(c.key, true); // auto-repeat of a held key clicks no more
    EXPECT_EQ(clicks, c.clicks);
}

INSTANTIATE_TEST_SUITE_P(Keys, ImageButtonKeys,
                         ::testing::Values(KeyCase{"Space", Qt::Key_Space, 1}, KeyCase{"Return", Qt::Key_Return, 1},
                                           KeyCase{"Enter", Qt::Key_Enter, 1}, KeyCase{"Letter", Qt::Key_A, 0},
                                           KeyCase{"Escape", Qt::Key_Escape, 0}),
                         kyrn_testing::CaseName());

// The focus shows as on Qt's own push buttons: once the keyboard has moved it in the window
// (from then on also after a click); focusing by a click or by the program alone draws nothing.
enum class FocusBy { Tab, Click, Program, TabThenClick };

struct FocusCase {
    const char* name;
    FocusBy by;
    bool drawn;
};

class ImageButtonFocus : public ImageButtonInput, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(ImageButtonFocus, FocusIsDrawnOnceTheKeyboardMovedIt)
{
    // A button before this one in the tab order, to move the focus from and to.
    auto* other = new TQ9ImageButton(scene.view->root());
    other->setParentControl(scene.view->root());
    other->sendToBack();
    other->setBounds(20, 100, 120, 40);
    other->setText(QStringLiteral("Other"));
    kyrn::ui::Control::flushPendingLayouts();
    // Captured before any focus change, as the reference for both the focused check and the final
    // unfocused one.
    const QRect area = button().mapRectToScene(button().rect()).toAlignedRect();
    const QImage unfocused = scene.render().copy(area);

    switch (GetParam().by) {
    case FocusBy::Tab:
        other->setInputFocus();
        // Tab from the other button is a keyboard move, which the button then shows as a focus
        // frame.
        QTest::keyClick(scene.view.get(), Qt::Key_Tab);
        break;
    case FocusBy::Click:
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, buttonCentre());
        // The pointer leaves so that a hover look cannot make the images differ.
        QTest::mouseMove(viewport(), outside());
        break;
    case FocusBy::Program:
        button().setInputFocus();
        break;
    case FocusBy::TabThenClick:
        other->setInputFocus();
        QTest::keyClick(scene.view.get(), Qt::Key_Tab);
        // The focus goes back to the other button without the keyboard, so the click alone brings
        // it to this button, after the keyboard has already moved it once in the window.
        other->setInputFocus();
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, buttonCentre());
        QTest::mouseMove(viewport(), outside());
        break;
    }
    ASSERT_TRUE(button().hasFocus());
    const QImage focused = scene.render().copy(area);
    EXPECT_EQ(focused != unfocused, GetParam().drawn);

    other->setInputFocus(); // the focus leaves: the button looks as before
    // Once the focus has gone, the region matches the first render pixel for pixel.
    EXPECT_EQ(scene.render().copy(area), unfocused);
}

INSTANTIATE_TEST_SUITE_P(Ways, ImageButtonFocus,
                         ::testing::Values(FocusCase{"Tab", FocusBy::Tab, true},
                                           FocusCase{"TabThenClick", FocusBy::TabThenClick, true},
                                           FocusCase{"Click", FocusBy::Click, false},
                                           FocusCase{"Program", FocusBy::Program, false}),
                         kyrn_testing::CaseName());

TEST_F(ImageButtonInput, KeyDownHandlerRunsBeforeClick)
{
    std::vector<const char*> order;
    button().events().onKeyDown = [&](kyrn::ui::Control&, const kyrn::ui::KeyInfo&) { order.push_back("key"); };
    button().events().onClick = [&](kyrn::ui::Control&) { order.push_back("click"); };
    button().setInputFocus();
    // Both handlers append to one list, so its order shows onKeyDown running inside the base key
    // handler before click.
    sendKey(Qt::Key_Space);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_STREQ(order[0], "key");
    EXPECT_STREQ(order[1], "click");
}

TEST_F(ImageButtonInput, DisabledOrSpeedButtonTakesNoInput)
{
    button().setEnabled(false);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, buttonCentre());
    button().setInputFocus();
    sendKey(Qt::Key_Space);
    // Neither a mouse click nor a key clicks a disabled button.
    EXPECT_EQ(clicks, 0);

    button().setEnabled(true);
    button().SetStyle(TQ9ButtonStyle::bsSpeed);
    button().setInputFocus();
    // SetStyle(bsSpeed) turned canFocus off, so setInputFocus leaves the button unfocused and keys
    // never reach it.
    EXPECT_FALSE(button().hasFocus());
    sendKey(Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, buttonCentre());
    EXPECT_EQ(clicks, 1) << "a speed button still clicks by mouse";
}

TEST_F(ImageButtonInput, ClickHandlerMayDetachTheButton)
{
    button().events().onClick = [this](kyrn::ui::Control& sender) {
        ++clicks;
        // Detaching inside the handler leaves the button alive but out of its scene, which is the
        // case click's scene check reports.
        sender.detach();
    };
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, buttonCentre());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button().scene(), nullptr);

    button().setParentControl(scene.view->root());
    // The handler detaches the button again during this click, so click returns false even though
    // the button still exists.
    EXPECT_FALSE(button().click()) << "the caller learns that the button left its scene";
    EXPECT_EQ(clicks, 2);
}

// The script buttons and the history-menu buttons derive from the image button.
class LinkedButton : public TQ9ImageButton {
public:
    using TQ9ImageButton::TQ9ImageButton;
    void* itemLink = nullptr;
    int bitmapChanges = 0;

protected:
    // Counts calls, to check that SetBitmap goes through the overridable hook; the base call keeps
    // the repaint.
    void BitmapChanged() override
    {
        ++bitmapChanges;
        TQ9ImageButton::BitmapChanged();
    }
};

TEST(ImageButtonBase, SubclassLivesInAContainerAndSeesBitmapChanges)
{
    auto container = std::make_unique<kyrn::ui::Container>();
    container->setBounds(0, 0, 200, 100);
    auto* linked = new LinkedButton(container.get());
    linked->setParentControl(container.get());
    linked->setAlign(kyrn::ui::Align::Top);
    // After the flush, top alignment has stretched the button to the container's full 200 width.
    kyrn::ui::Control::flushPendingLayouts();
    EXPECT_EQ(linked->itemLink, nullptr);
    EXPECT_FLOAT_EQ(linked->width(), 200);

    linked->SetBitmap(solidBitmap(8, 8));
    EXPECT_EQ(linked->bitmapChanges, 1);
    int clicked = 0;
    linked->events().onClick = [&](kyrn::ui::Control&) { ++clicked; };
    // click reports true because the handler neither deletes nor detaches the button.
    EXPECT_TRUE(linked->click());
    EXPECT_EQ(clicked, 1);
    container.reset(); // the owner destroys the button
}

} // namespace
