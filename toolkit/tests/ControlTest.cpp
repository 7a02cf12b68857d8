#include "TestUtil.h"

#include <algorithm>
#include <vector>

namespace kyrn::ui {
namespace {

TEST(Naming, NamesAreUniquePerOwnerIgnoringCase)
{
    Container owner;
    Control a(&owner);
    Control b(&owner);
    a.setName("Panel1");
    EXPECT_THROW(b.setName("panel1"), ToolkitError);
    EXPECT_TRUE(b.name().isEmpty());
    b.setName("Panel2");
    a.setName("Panel1"); // its own name again is no clash
    a.setName("Other");
    b.setName("Panel1"); // freed by the rename
    EXPECT_EQ(owner.findOwnedComponent("PANEL1"), &b);

    Container otherOwner;
    Control c(&otherOwner);
    c.setName("Panel1"); // another owner's namespace
    EXPECT_EQ(c.name(), "Panel1");
}

// The owner finds its components by name at once; a name is free again when its component is
// destroyed, renamed or cleared.
TEST(Naming, NameIndexFollowsRenamesAndDestruction)
{
    Container owner;
    auto a = std::make_unique<Control>(&owner);
    a->setName("Alpha");
    EXPECT_EQ(owner.findOwnedComponent("ALPHA"), a.get());
    EXPECT_EQ(owner.findOwnedComponent(""), nullptr);
    a.reset();
    EXPECT_EQ(owner.findOwnedComponent("Alpha"), nullptr);

    Control b(&owner);
    b.setName("alpha"); // free again
    EXPECT_EQ(owner.findOwnedComponent("Alpha"), &b);
    b.setName("");
    EXPECT_EQ(owner.findOwnedComponent("alpha"), nullptr);
    Control c(&owner);
    c.setName("Alpha");
    EXPECT_EQ(owner.findOwnedComponent("alpha"), &c);
    EXPECT_EQ(b.findOwnedComponent("Alpha"), nullptr) << "names are per owner";
}

TEST(Naming, RefusesNamesThatAreNoIdentifiers)
{
    Control c;
    for (const char* bad : {"1abc", "a b", "a-b", "ä"})
        EXPECT_THROW(c.setName(QString::fromUtf8(bad)), ToolkitError) << bad;
    for (const char* good : {"_x", "Abc_9", ""})
        EXPECT_NO_THROW(c.setName(good)) << good;
}

TEST(Children, KeepInsertionOrderAndMoveBetweenParents)
{
    Container a;
    Container b;
    Control x(&a), y(&a), z(&a);
    for (Control* c : {&x, &y, &z})
        c->setParentControl(&a);
    EXPECT_EQ(a.controlCount(), 3);
    EXPECT_EQ(a.controlAt(0), &x);
    EXPECT_EQ(a.controlAt(2), &z);
    EXPECT_THROW(a.controlAt(3), ToolkitError);
    EXPECT_THROW(a.controlAt(-1), ToolkitError);

    y.setParentControl(&b);
    EXPECT_EQ(a.controlCount(), 2);
    EXPECT_EQ(a.controlAt(1), &z);
    EXPECT_TRUE(b.isChild(&y));
    EXPECT_FALSE(a.isChild(&y));
    EXPECT_EQ(y.owner(), &a) << "moving keeps the owner";

    x.bringToFront();
    EXPECT_EQ(a.controlAt(1), &x);
    x.sendToBack();
    EXPECT_EQ(a.controlAt(0), &x);

    EXPECT_THROW(a.setParentControl(&a), ToolkitError);
    EXPECT_THROW(x.setParentControl(&x), ToolkitError) << "nor without children";
    EXPECT_EQ(x.parentControl(), &a);
    y.setParentControl(nullptr);
    EXPECT_EQ(b.controlCount(), 0);
    EXPECT_EQ(y.parentControl(), nullptr);
    y.setParentControl(&a); // can come back later
    EXPECT_EQ(a.controlAt(2), &y);
}

// The depth a control keeps is the count of controls up to the top of its tree, through every
// move of it or of a control above it.
TEST(Children, NestingDepthFollowsMovesOfTheControlsAbove)
{
    const auto counted = [](const Control* c) {
        int depth = 0;
        for (; c; c = c->parentControl())
            ++depth;
        return depth;
    };
    Container root; // owns them all
    Container side;
    std::vector<Control*> chain;
    Control* last = &root;
    for (int i = 0; i < 6; ++i) {
        chain.push_back(new Control(&root));
        chain.back()->setParentControl(last);
        last = chain.back();
    }
    Control& leaf = *new Control(&root);
    leaf.setParentControl(last);
    EXPECT_EQ(leaf.nestingDepth(), 8);

    struct Move {
        Control* control;
        Control* parent;
    };
    const Move moves[] = {
        {chain[2], &side},     // the lower part moves out, to another tree
        {&side, chain[1]},     // that tree goes below the upper part
        {chain[0], nullptr},   // the upper part leaves its root
        {chain[4], chain[0]},  // a part moves up within its tree
        {chain[2], &leaf},     // and one goes below the control at its bottom
    };
    for (const Move& move : moves) {
        move.control->setParentControl(move.parent);
        for (const Control* c : {static_cast<const Control*>(&root), static_cast<const Control*>(&side),
                                 static_cast<const Control*>(&leaf)})
            EXPECT_EQ(c->nestingDepth(), counted(c));
        for (const Control* c : chain)
            EXPECT_EQ(c->nestingDepth(), counted(c));
    }
}

// The children are painted and hit in child order whatever brought them there.
TEST(Children, StackInChildOrder)
{
    Container parent;
    std::vector<Control*> children;
    for (int i = 0; i < 5; ++i) {
        auto* child = new Control(&parent);
        child->setParentControl(&parent);
        children.push_back(child);
    }
    const auto check = [&] {
        const QList<QGraphicsItem*> stack = parent.childLayer()->childItems(); // bottom first
        ASSERT_EQ(stack.size(), parent.controlCount());
        for (int i = 0; i < parent.controlCount(); ++i)
            EXPECT_EQ(stack[i], parent.controlAt(i)) << i;
    };
    children[2]->bringToFront();
    check();
    children[0]->bringToFront();
    check();
    children[0]->bringToFront(); // already in front
    check();
    children[4]->sendToBack();
    check();
    children[1]->setParentControl(nullptr);
    children[1]->setParentControl(&parent);
    check();
}

// Children leave (detached or destroyed) in every order while others are read by index in
// between; the child list, the owned list and the indexes stay those of a plain list doing the
// same, and controls that come back or change places go where they should.
TEST(Children, LeavingInAnyOrderKeepsOrderAndIndexes)
{
    constexpr int n = 60;
    struct Case {
        const char* name;
        std::function<int(int step)> pick; // which of the controls still there leaves next
    };
    const Case cases[] = {
        {"first ones first", [](int) { return 0; }},
        {"last ones first", [](int step) { return n - 1 - step; }},
        {"every other one", [](int step) { return step < n / 2 ? step : 0; }},
        {"from the middle", [](int step) { return (n - step) / 2; }},
        {"scattered", [](int step) { return (step * 37 + 11) % (n - step); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Container parent;
        std::vector<Control*> children;
        for (int i = 0; i < n; ++i) {
            auto* child = new Control(&parent);
            child->setParentControl(&parent);
            children.push_back(child);
        }
        std::vector<Control*> owned = children;
        std::vector<std::unique_ptr<Control>> detached;
        const auto check = [&] {
            ASSERT_EQ(parent.controlCount(), static_cast<int>(children.size()));
            for (std::size_t i = 0; i < children.size(); ++i) {
                EXPECT_EQ(parent.controlAt(static_cast<int>(i)), children[i]);
                EXPECT_EQ(parent.indexOfControl(children[i]), static_cast<int>(i));
            }
            EXPECT_EQ(parent.ownedComponents(), owned);
        };
        for (int step = 0; step < n / 2 + 5; ++step) {
            const int at = std::min(c.pick(step), static_cast<int>(children.size()) - 1);
            Control* leaving = children[static_cast<std::size_t>(at)];
            children.erase(children.begin() + at);
            if (step % 2 == 0) {
                owned.erase(std::find(owned.begin(), owned.end(), leaving));
                delete leaving;
            } else {
                leaving->setParentControl(nullptr);
                EXPECT_EQ(parent.indexOfControl(leaving), -1);
                detached.emplace_back(leaving);
            }
            if (step % 7 == 0)
                check();
        }
        check();

        // One comes back (at the end); the first goes to the front and back to the end.
        Control* back = detached.back().get();
        back->setParentControl(&parent);
        children.push_back(back);
        check();
        children.front()->bringToFront();
        std::rotate(children.begin(), children.begin() + 1, children.end());
        check();
        children.back()->sendToBack();
        std::rotate(children.rbegin(), children.rbegin() + 1, children.rend());
        check();
        for (auto& d : detached)
            if (d.get() != back)
                owned.erase(std::find(owned.begin(), owned.end(), d.get()));
        detached.clear(); // destroys them, `back` (a child again) with them
        children.erase(std::find(children.begin(), children.end(), back));
        owned.erase(std::find(owned.begin(), owned.end(), back));
        check();
    }
}

TEST(Effects, OneEffectCountsAsAChildObject)
{
    Container c;
    Control child(&c);
    child.setParentControl(&c);
    EXPECT_EQ(c.childObjectCount(), 1);
    c.setVisualEffect({.type = EffectType::Shadow, .color = 0xFF000000, .opacity = 0.6f,
                       .direction = 45, .distance = 3, .softness = 2});
    EXPECT_EQ(c.childObjectCount(), 2);
    EXPECT_EQ(c.controlCount(), 1);
    c.setVisualEffect({.type = EffectType::Glow, .color = 0xFFFFFF00, .opacity = 1, .softness = 0.4f});
    EXPECT_EQ(c.childObjectCount(), 2);
    EXPECT_EQ(c.visualEffectType(), EffectType::Glow);
    c.setVisualEffect({.type = static_cast<EffectType>(10)});
    EXPECT_EQ(c.visualEffectType(), EffectType::Glow) << "unknown types change nothing";
    c.setVisualEffect({.type = EffectType::None});
    EXPECT_EQ(c.childObjectCount(), 1);
    EXPECT_EQ(c.graphicsEffect(), nullptr);
}

TEST(Opacity, ManualClockDrivesTheAnimationToItsEnd)
{
    ManualClock clock(1000);
    Clock::setCurrent(&clock);
    Control c;
    c.changeOpacity(0.0f, true);
    EXPECT_FLOAT_EQ(static_cast<float>(c.opacity()), 1.0f) << "returns before fading";
    EXPECT_TRUE(c.isOpacityAnimating());
    EXPECT_EQ(c.childObjectCount(), 1) << "the running animation is a child object";
    clock.advance(50);
    EXPECT_NEAR(c.opacity(), 0.75, 1e-6);
    clock.advance(100);
    EXPECT_NEAR(c.opacity(), 0.25, 1e-6);
    clock.advance(60);
    EXPECT_EQ(c.opacity(), 0.0);
    EXPECT_FALSE(c.isOpacityAnimating());
    EXPECT_EQ(c.childObjectCount(), 0);

    c.changeOpacity(1.0f, true);
    clock.advance(100);
    c.changeOpacity(0.3f, false); // an immediate change ends the animation
    clock.advance(200);
    EXPECT_NEAR(c.opacity(), 0.3, 1e-6);
    Clock::setCurrent(nullptr);
}

TEST(Throttle, ForwardsMovesThatDifferAndAreFarEnoughApart)
{
    struct Step {
        float x, y;
        std::uint32_t tick;
        bool forwarded;
    };
    const std::uint32_t t = 100000;
    const Step steps[] = {
        {0, 0, t, false},           // same as the initial position
        {5, 5, t, true},
        {6, 5, t + 30, false},      // too soon
        {7, 5, t + 60, true},
        {7, 5, t + 200, false},     // same position
        {8, 5, t + 250, true},
    };
    MouseMoveThrottle throttle;
    for (const Step& s : steps)
        EXPECT_EQ(throttle.accept(s.x, s.y, s.tick), s.forwarded) << s.x << "," << s.tick;

    MouseMoveThrottle wrapping;
    EXPECT_TRUE(wrapping.accept(1, 1, 0xFFFFFFF0u));
    EXPECT_TRUE(wrapping.accept(2, 1, 0x30u)) << "64 ms across the wrap";
    EXPECT_FALSE(wrapping.accept(3, 1, 0x40u));
}

TEST(TextSettings, ColourAndSizeLeaveTheStyledSettingsStyleDoesNot)
{
    TextControl t;
    const auto all = t.styledSettings();
    t.setFontStyle(FontStyle{FontStyle::Bold});
    EXPECT_EQ(t.styledSettings(), all);
    EXPECT_TRUE(t.effectiveFont().bold());
    EXPECT_NE(t.effectiveColor(), 0xFF112233u);
    t.setFontColor(0xFF112233u);
    EXPECT_EQ(t.effectiveColor(), 0xFF112233u);
    EXPECT_FALSE(t.styledSettings() & TextSettings::FontColor);
    t.setFontSize(24);
    EXPECT_FALSE(t.styledSettings() & TextSettings::Size);
    EXPECT_NEAR(t.effectiveFont().pointSizeF(), 18.0, 0.01);
    t.setHorizontalAlignment(TextAlign::Trailing);
    t.setVerticalAlignment(TextAlign::Leading);
    t.setWordWrap(true);
    EXPECT_EQ(t.textFlags(), Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap);
}

} // namespace
} // namespace kyrn::ui
