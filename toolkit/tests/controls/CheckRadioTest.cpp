#include "PlainControlsFixture.h"

#include "kyrn_toolkit/controls/CheckBox.h"
#include "kyrn_toolkit/controls/RadioButton.h"

namespace kyrn::ui {
namespace {

using Strings = std::vector<std::string>;

TEST_F(PlainControls, CheckBoxTogglesOnClickAndSpaceWithChangeBeforeClick)
{
    auto* box = add<CheckBox>(10, 10, 120, 19);
    box->setText("Agree");
    record(*box, "box");

    click(centreOf(*box));
    EXPECT_TRUE(box->isChecked());
    click(centreOf(*box));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(seen, (Strings{"box enter", "box change", "box click", "box change", "box click"}));

    seen.clear();
    ASSERT_TRUE(box->hasFocus());
    key(Qt::Key_Space, " ");
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(seen, (Strings{"box keydown 32", "box change", "box click"}));
}

TEST_F(PlainControls, CheckBoxRaisesChangeOnlyWhenTheStateChanges)
{
    auto* box = add<CheckBox>(10, 10, 120, 19);
    record(*box, "box");
    box->setChecked(false);
    box->setChecked(true);
    box->setChecked(true);
    EXPECT_EQ(seen, (Strings{"box change"}));
}

TEST_F(PlainControls, CheckBoxPaintsItsIndicatorDifferentlyWhenChecked)
{
    auto* box = add<CheckBox>(10, 10, 120, 19);
    const QImage off = view.renderToImage();
    box->setChecked(true);
    const QImage on = view.renderToImage();
    EXPECT_NE(off.copy(10, 10, 20, 19), on.copy(10, 10, 20, 19));
}

// Radio buttons: a, b in the group "One" (named in different case), c in "Two", d and e in
// the empty group.
class RadioGroups : public PlainControls {
protected:
    void SetUp() override
    {
        PlainControls::SetUp();
        const char* groups[] = {"One", "one", "Two", "", ""};
        for (int i = 0; i < 5; ++i) {
            auto* r = add<RadioButton>(10, 10 + 20.0f * i, 120, 19);
            r->setGroupName(groups[i]);
            record(*r, std::string(1, char('a' + i)));
            radios.push_back(r);
        }
    }

    std::vector<bool> states() const
    {
        std::vector<bool> s;
        for (const RadioButton* r : radios)
            s.push_back(r->isChecked());
        return s;
    }

    std::vector<RadioButton*> radios;
};

TEST_F(RadioGroups, CheckingOneUnchecksOnlyItsGroup)
{
    radios[0]->setChecked(true);
    radios[2]->setChecked(true);
    radios[3]->setChecked(true);
    EXPECT_EQ(states(), (std::vector<bool>{true, false, true, true, false}));

    seen.clear();
    radios[1]->setChecked(true);
    EXPECT_EQ(states(), (std::vector<bool>{false, true, true, true, false}));
    EXPECT_EQ(seen, (Strings{"a change", "b change"})); // the group is settled before b's handler

    radios[4]->setChecked(true);
    EXPECT_EQ(states(), (std::vector<bool>{false, true, true, false, true}));
}

TEST_F(RadioGroups, ClicksCheckButNeverUncheck)
{
    click(centreOf(*radios[0]));
    click(centreOf(*radios[1]));
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false, false, false}));

    seen.clear();
    click(centreOf(*radios[1]));
    EXPECT_TRUE(radios[1]->isChecked());
    EXPECT_EQ(seen, (Strings{"b click"}));
}

TEST_F(RadioGroups, ButtonsInAnotherViewAreAnotherGroup)
{
    ControlView other;
    auto* elsewhere = new RadioButton(other.root());
    elsewhere->setParentControl(other.root());
    elsewhere->setGroupName("One");
    elsewhere->setChecked(true);
    radios[0]->setChecked(true);
    EXPECT_TRUE(elsewhere->isChecked());
    EXPECT_EQ(radios[0]->groupMates(), (std::vector<RadioButton*>{radios[1]}));
}

// A checked button's group goes with it: into another view, under another name, and outside any
// view under its top-level control.
TEST_F(RadioGroups, ACheckedButtonKeepsToTheGroupItIsIn)
{
    ControlView other;
    auto* there = new RadioButton(other.root());
    there->setParentControl(other.root());
    there->setGroupName("ONE");
    radios[0]->setChecked(true);
    radios[0]->setParentControl(other.root()); // checked, into the other view
    radios[1]->setChecked(true);
    EXPECT_TRUE(radios[0]->isChecked()) << "in another view now";
    there->setChecked(true);
    EXPECT_FALSE(radios[0]->isChecked());
    EXPECT_TRUE(radios[1]->isChecked());

    radios[2]->setChecked(true);
    radios[2]->setGroupName("One"); // checked, into b's group
    radios[1]->setChecked(false);
    radios[1]->setChecked(true);
    EXPECT_FALSE(radios[2]->isChecked());

    // Outside any view: the group is the top-level control's.
    Container top, elsewhere;
    std::vector<RadioButton*> loose;
    for (Control* parent : {static_cast<Control*>(&top), static_cast<Control*>(&top), static_cast<Control*>(&elsewhere)}) {
        auto* r = new RadioButton(parent);
        r->setParentControl(parent);
        loose.push_back(r);
    }
    loose[0]->setChecked(true);
    loose[2]->setChecked(true);
    loose[1]->setChecked(true);
    EXPECT_FALSE(loose[0]->isChecked());
    EXPECT_TRUE(loose[2]->isChecked());
    radios[3]->setChecked(true); // the empty group of the view
    EXPECT_TRUE(loose[1]->isChecked());
}

// Outside any view a checked button that moves into another top-level control, or whose
// top-level control goes under another one, belongs to that one's group from then on.
TEST(LooseRadioGroups, ACheckedButtonMovedBetweenTopLevelControlsJoinsTheNewGroup)
{
    Container outer, first;
    auto* second = new Container(&outer);
    auto* moved = new RadioButton(&first);
    moved->setParentControl(&first);
    auto* stays = new RadioButton(second);
    stays->setParentControl(second);
    moved->setChecked(true);
    moved->setParentControl(second);
    stays->setChecked(true);
    EXPECT_FALSE(moved->isChecked()) << "moved into the other top-level control";

    auto* inOuter = new RadioButton(&outer);
    inOuter->setParentControl(&outer);
    stays->setChecked(true);
    second->setParentControl(&outer); // its top-level control goes under another one
    inOuter->setChecked(true);
    EXPECT_FALSE(stays->isChecked()) << "its top-level control went under another one";
}

TEST_F(RadioGroups, ADestroyedButtonLeavesTheGroup)
{
    radios[0]->setChecked(true);
    delete radios[1];
    radios.erase(radios.begin() + 1);
    radios[0]->setChecked(false);
    radios[0]->setChecked(true); // walks the group without the destroyed button
    EXPECT_TRUE(radios[0]->groupMates().empty());
}

} // namespace
} // namespace kyrn::ui
