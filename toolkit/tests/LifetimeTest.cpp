#include "TestUtil.h"

#include "HangWatch.h"
#include "LogLines.h"
#include "ScenePolish.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QGraphicsScene>

#include <string>
#include <vector>

namespace kyrn::ui {
namespace {

std::vector<std::string> g_destroyed;

// Records its name when destroyed.
class Tracked : public Control {
public:
    Tracked(Control* owner, const char* name) : Control(owner) { setName(name); }
    ~Tracked() override { g_destroyed.push_back(name().toStdString()); }
};

class Lifetime : public ::testing::Test {
protected:
    void SetUp() override { g_destroyed.clear(); }
};

TEST_F(Lifetime, DetachedAtOnceDestroyedInQueueOrder)
{
    Container parent;
    std::vector<Tracked*> children;
    for (const char* name : {"A", "B", "C", "D"}) {
        children.push_back(new Tracked(&parent, name));
        children.back()->setParentControl(&parent);
    }
    DeferredDeletionQueue queue;
    while (parent.controlCount() > 0) // the list shrinks while it is walked
        queue.queue(parent.controlAt(0));
    EXPECT_EQ(parent.controlCount(), 0);
    EXPECT_EQ(parent.ownedComponents().size(), 4u) << "the owner lists them until they are destroyed";
    EXPECT_TRUE(g_destroyed.empty());
    queue.drain();
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(parent.ownedComponents().empty());
    EXPECT_TRUE(queue.empty());
}

TEST_F(Lifetime, QueuedControlDestroyedWithItsOwnerIsSkipped)
{
    Container root;
    auto* owner = new Tracked(&root, "Owner");
    owner->setParentControl(&root);
    auto* owned = new Tracked(owner, "Owned");
    owned->setParentControl(owner);
    DeferredDeletionQueue queue;
    queue.queue(owner);
    queue.queue(owned);
    queue.drain();
    // A subclass's destructor runs before the owned components go.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"Owner", "Owned"}));
}

TEST_F(Lifetime, RemovalsWaitForTheOutermostScope)
{
    Container root;
    std::vector<Tracked*> made;
    for (const char* name : {"A", "Owner", "B"}) {
        made.push_back(new Tracked(&root, name));
        made.back()->setParentControl(&root);
    }
    auto* owned = new Tracked(made[1], "Owned");
    owned->setParentControl(made[1]);
    {
        DeletionScope outer;
        {
            DeletionScope inner;
            deleteWhenIdle(made[2]);
            deleteWhenIdle(made[1]);
            deleteWhenIdle(owned); // goes with its owner, queued before it: not twice
        }
        EXPECT_TRUE(g_destroyed.empty()) << "an inner scope destroys nothing";
        EXPECT_EQ(root.controlCount(), 1) << "detached at once";
    }
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"B", "Owner", "Owned"}));
    deleteWhenIdle(made[0]); // outside every scope: at once
    EXPECT_EQ(g_destroyed.back(), "A");
    EXPECT_FALSE(DeletionScope::active());
}

TEST_F(Lifetime, LayoutPassSkipsChildrenThatAHandlerDestroyed)
{
    // A resize handler of the first child destroys its siblings outright while the parent's
    // layout pass still has them ahead.
    Container parent;
    parent.setBounds(0, 0, 100, 100);
    std::vector<QPointer<Control>> children;
    for (const char* name : {"A", "B", "C", "D"}) {
        auto* child = new Tracked(&parent, name);
        child->setParentControl(&parent);
        child->setHeight(10);
        child->setAlign(Align::Top);
        children.emplace_back(child);
    }
    Control::flushPendingLayouts();
    children[0]->events().onResize = [&](Control&) {
        DeferredDeletionQueue queue;
        for (std::size_t i = 1; i < children.size(); ++i)
            queue.queue(children[i]);
        queue.drain();
    };
    parent.setWidth(200);
    Control::flushPendingLayouts();
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"B", "C", "D"}));
    ASSERT_TRUE(children[0]);
    EXPECT_EQ(children[0]->width(), 200);
}

TEST_F(Lifetime, OwnerAndParentEachTakeTheirControlsAlong)
{
    auto* owner = new Container;
    auto* host = new Container;
    auto* guest = new Tracked(owner, "Guest"); // owned by one, shown in the other
    guest->setParentControl(host);
    delete owner;
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"Guest"});
    EXPECT_EQ(host->controlCount(), 0);
    delete host;

    g_destroyed.clear();
    owner = new Container;
    host = new Container;
    guest = new Tracked(owner, "Guest");
    guest->setParentControl(host);
    delete host;
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"Guest"});
    EXPECT_TRUE(owner->ownedComponents().empty());
    delete owner;
}

TEST_F(Lifetime, HandlerDeletesItsOwnParentThroughTheQueue)
{
    ControlView view;
    view.resize(200, 200);
    view.show();
    processEvents();
    auto* panel = new Tracked(view.root(), "Panel");
    panel->setParentControl(view.root());
    panel->setBounds(0, 0, 100, 100);
    auto* button = new Tracked(panel, "Button");
    button->setParentControl(panel);
    button->setBounds(10, 10, 50, 50);
    QPointer<Control> panelAlive(panel);

    DeferredDeletionQueue queue;
    bool afterDrain = false;
    button->events().onMouseDown = [&](Control&, MouseButton, ShiftState, float, float) {
        queue.queue(panel);
        queue.drain(); // as a script call ends, still inside the button's event
        afterDrain = true;
    };
    auto send = [&](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    };
    send(QEvent::MouseButtonPress, {20, 20});
    EXPECT_TRUE(afterDrain);
    EXPECT_EQ(view.root()->controlCount(), 0) << "detached at once";
    EXPECT_TRUE(panelAlive) << "destruction waits until the event is over";
    send(QEvent::MouseButtonRelease, {20, 20});
    processEvents();
    EXPECT_FALSE(panelAlive);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"Panel", "Button"}));

    // The view goes on working.
    int clicks = 0;
    auto* other = new Control(view.root());
    other->setParentControl(view.root());
    other->setBounds(0, 0, 100, 100);
    other->events().onClick = [&](Control&) { ++clicks; };
    send(QEvent::MouseButtonPress, {20, 20});
    send(QEvent::MouseButtonRelease, {20, 20});
    EXPECT_EQ(clicks, 1);
}

TEST_F(Lifetime, ControlsRemovedInAScopeLeaveAtOnceAndOutliveTheirSceneUntilItCloses)
{
    // Owned outside the view and shown in it, so that only the queue destroys them.
    Container keeper;
    auto* view = new ControlView;
    view->resize(200, 200);
    std::vector<QPointer<Control>> made;
    for (const char* name : {"A", "B", "C"}) {
        auto* control = new Tracked(&keeper, name);
        control->setParentControl(view->root());
        control->setBounds(0, 0, 50, 50);
        made.emplace_back(control);
    }
    {
        DeletionScope scope;
        for (int i : {2, 0, 1})
            deleteWhenIdle(made[static_cast<std::size_t>(i)]);
        EXPECT_EQ(view->root()->controlCount(), 0) << "gone from the tree at once";
        for (const QPointer<Control>& control : made) {
            EXPECT_EQ(control->parentControl(), nullptr);
            EXPECT_FALSE(control->isVisible()) << "neither painted nor reached by input";
        }
        delete view; // while the scope still holds them
        for (const QPointer<Control>& control : made)
            EXPECT_TRUE(control) << "destroyed by the queue only";
        EXPECT_TRUE(g_destroyed.empty());
    }
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"C", "A", "B"})) << "in queue order";
    EXPECT_TRUE(keeper.ownedComponents().empty());
}

// Raises its change event on request, so that a test can run code while it dispatches.
class Raiser : public Control {
public:
    using Control::Control;
    void raise() { notifyChange(); }
};

TEST_F(Lifetime, DeepNestIsFoundDispatchingAndDestroyedAtOnce)
{
    // Each control is the owner and the parent of the next, as a script builds a nest: the
    // controls below each one are reached through both lists (a walk that follows both at every
    // level would take 2^300 steps).
    const HangWatch watch("a walk over a nest of 300 controls", std::chrono::seconds(30));
    constexpr int k_depth = 300;
    Container root;
    std::vector<Raiser*> nest;
    for (Control* above = &root; nest.size() < k_depth; above = nest.back()) {
        nest.push_back(new Raiser(above));
        nest.back()->setParentControl(above);
    }
    // Owned by the innermost control, shown elsewhere: it goes with the nest all the same.
    auto* elsewhere = new Raiser(nest.back());
    elsewhere->setParentControl(&root);
    auto* bystander = new Raiser(&root);
    bystander->setParentControl(&root);

    EXPECT_FALSE(nest.front()->isDispatching());
    std::vector<bool> seen;
    elsewhere->events().onChange = [&](Control&) {
        seen = {nest.front()->isDispatching(), nest[k_depth / 2]->isDispatching(), root.isDispatching(),
                bystander->isDispatching()};
    };
    elsewhere->raise();
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true, false}));

    QPointer<Control> outermost(nest.front());
    QPointer<Control> owned(elsewhere);
    deleteWhenIdle(nest.front());
    EXPECT_FALSE(outermost) << "nothing in it dispatches: destroyed at once";
    EXPECT_FALSE(owned);
    EXPECT_EQ(root.controlCount(), 1);
}

TEST_F(Lifetime, WindowCloseActions)
{
    struct Case {
        CloseAction action;
        bool shownAfter;
        bool aliveAfter;
    };
    for (const Case c : {Case{CloseAction::None, true, true}, Case{CloseAction::Hide, false, true},
                         Case{CloseAction::Free, false, false}}) {
        auto* window = new Window;
        QPointer<Window> alive(window);
        EXPECT_EQ(window->content()->ownerWindow(), window);
        window->setSize(300, 200);
        window->setCaption(QString::fromUtf8("Fenêtre"));
        window->show();
        processEvents();
        EXPECT_EQ(window->content()->width(), 300);
        window->onClose = [&](Window&) { return c.action; };
        window->close();
        processEvents();
        EXPECT_EQ(bool(alive), c.aliveAfter) << int(c.action);
        if (alive) {
            EXPECT_EQ(window->isShown(), c.shownAfter) << int(c.action);
            EXPECT_EQ(window->caption(), QString::fromUtf8("Fenêtre"));
            delete window;
        }
    }
}

TEST_F(Lifetime, ShowModalReturnsWhenTheWindowCloses)
{
    auto* window = new Window;
    QPointer<Window> alive(window);
    bool shown = false;
    window->onShow = [&](Window&) { shown = true; };
    window->setModalResult(7);
    QTimer::singleShot(0, [&] { window->close(); });
    EXPECT_EQ(window->showModal(), 7);
    EXPECT_TRUE(shown);
    processEvents();
    EXPECT_FALSE(alive) << "freed without an OnClose handler";
}

// Counts the polish Qt gives it.
class PolishCounter : public Control {
public:
    using Control::Control;
    int polished = 0;

protected:
    void polishEvent() override
    {
        ++polished;
        Control::polishEvent();
    }
};

// Controls taken out of their window before the event loop's next turn are polished as they
// go, as that turn would have done: the scene then has nothing left to look up for them.
TEST_F(Lifetime, ControlsLeavingTheirWindowBeforeTheEventLoopAreFirstPolished)
{
    ControlView view;
    std::vector<PolishCounter*> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(new PolishCounter(nullptr));
        made.back()->setParentControl(view.root());
    }
    for (PolishCounter* control : made) {
        control->setParentControl(nullptr);
        EXPECT_EQ(control->polished, 1);
        delete control;
    }
}

// The slot is Qt's private one, found by its name at the start: this Qt has it, and a Qt that
// has renamed it is told on the program's log (a critical line of the toolkit naming the slot),
// not only left slow.
TEST_F(Lifetime, TheStartCheckOfTheScenesPolishSlotLogsAMissingSlot)
{
    struct Case {
        const char* signature;
        bool found;
    };
    for (const Case& c : {Case{"_q_polishItems()", true}, Case{"_q_polishItemsRenamed()", false}}) {
        SCOPED_TRACE(c.signature);
        LogLines log;
        EXPECT_EQ(findPolishSlot(QGraphicsScene::staticMetaObject, c.signature).isValid(), c.found);
        EXPECT_EQ(log.Has(QtCriticalMsg, QStringLiteral("kyrn.toolkit"), QString::fromLatin1(c.signature)), !c.found)
            << log.Text();
    }
    EXPECT_TRUE(checkScenePolish());
}

// A handler that shows its window modally again keeps every close nested in it from the window
// (a close asked while one is asking is refused); closing without asking ends both modal waits
// of the window, the outer one and the one inside its onClose, and frees it.
TEST_F(Lifetime, ClosingWithoutAskingEndsTheModalWaitsOfAWindowThatRefusesItsClose)
{
    auto* window = new Window;
    QPointer<Window> alive(window);
    int asked = 0;
    bool innerEnded = false;
    window->onClose = [&](Window& self) {
        ++asked;
        self.showModal();
        innerEnded = true;
        return CloseAction::None;
    };
    QTimer::singleShot(0, [&] {
        window->close();  // asks onClose, which waits in the window's second modal loop
    });
    QTimer::singleShot(50, [&] {
        ASSERT_TRUE(alive);
        window->close();  // nested in the first: refused
        EXPECT_EQ(asked, 1);
        window->closeWithoutAsking();
    });
    window->showModal();
    EXPECT_TRUE(innerEnded);
    EXPECT_EQ(asked, 1);
    processEvents();
    EXPECT_FALSE(alive) << "freed as by CloseAction::Free";
}

} // namespace
} // namespace kyrn::ui
