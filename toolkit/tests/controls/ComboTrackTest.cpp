#include "PlainControlsFixture.h"

#include "kyrn_toolkit/controls/ComboBox.h"
#include "kyrn_toolkit/controls/TrackBar.h"
#include "CasePrinting.h"

#include <QtWidgets/QListWidget>

#include <cmath>

namespace kyrn::ui {
namespace {

using Strings = std::vector<std::string>;

class Combo : public PlainControls {
protected:
    void SetUp() override
    {
        PlainControls::SetUp();
        combo = add<ComboBox>(10, 10, 120, 22);
        for (const char* text : {"Red", "Green", "Blue", "Black"})
            combo->addItem(text);
        combo->events().onChange = [this](Control&) { changes.push_back(combo->itemIndex()); };
    }

    ComboBox* combo = nullptr;
    std::vector<int> changes;
};

TEST_F(Combo, ArrowHomeAndEndKeysMoveTheSelection)
{
    combo->setInputFocus();
    struct Step {
        int key;
        int index;
    };
    const Step steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Right, 2}, {Qt::Key_End, 3},
                          {Qt::Key_Down, 3}, {Qt::Key_Up, 2},   {Qt::Key_Home, 0},  {Qt::Key_Left, 0}};
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(combo->itemIndex(), s.index) << "after key " << std::hex << s.key;
    }
    EXPECT_EQ(changes, (std::vector<int>{0, 1, 2, 3, 2, 0}));
    EXPECT_FALSE(combo->isDroppedDown());
}

TEST_F(Combo, AClickOpensTheListAndAClickOnAnItemPicksIt)
{
    click(centreOf(*combo));
    ASSERT_TRUE(combo->isDroppedDown());
    QListWidget* list = combo->dropDownList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(2)->text(), "Blue");
    // The list opens below the combo box.
    const QPoint comboBottom = view.viewport()->mapToGlobal(view.mapFromScene(combo->mapToScene(QPointF(0, combo->height()))));
    EXPECT_NEAR(list->geometry().top(), comboBottom.y(), 1);

    const QPoint onBlue = list->visualItemRect(list->item(2)).center();
    click(onBlue, list->viewport());
    processEvents();
    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->itemIndex(), 2);
    EXPECT_EQ(combo->selectedText(), "Blue");
    EXPECT_EQ(changes, (std::vector<int>{2}));
}

TEST_F(Combo, TheOpenListPicksWithTheKeyboardOrClosesUnchanged)
{
    combo->setItemIndex(1);
    changes.clear();
    combo->setInputFocus();

    key(Qt::Key_F4);
    ASSERT_TRUE(combo->isDroppedDown());
    QListWidget* list = combo->dropDownList();
    EXPECT_EQ(list->currentRow(), 1);
    key(Qt::Key_Escape, {}, {}, list);
    processEvents();
    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->itemIndex(), 1);

    // The window gets the activation back from the closed popup; the combo box its focus.
    QApplication::setActiveWindow(&view);
    processEvents();
    EXPECT_TRUE(combo->hasFocus());
    key(Qt::Key_Down, {}, Qt::AltModifier);
    ASSERT_TRUE(combo->isDroppedDown());
    list = combo->dropDownList();
    key(Qt::Key_Down, {}, {}, list);
    key(Qt::Key_Down, {}, {}, list);
    key(Qt::Key_Return, "\r", {}, list);
    processEvents();
    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->itemIndex(), 3);
    EXPECT_EQ(changes, (std::vector<int>{3}));
}

TEST_F(Combo, ItemOperationsIgnoreIndicesOutsideTheList)
{
    combo->setItemIndex(2);
    combo->deleteItem(-1);
    combo->deleteItem(4);
    combo->setItemText(4, "x");
    EXPECT_EQ(combo->count(), 4);

    combo->deleteItem(0); // before the selection: the same item stays selected
    EXPECT_EQ(combo->itemIndex(), 1);
    EXPECT_EQ(combo->selectedText(), "Blue");
    EXPECT_EQ(combo->indexOf("BLUE"), 1);
    EXPECT_EQ(combo->indexOf("Purple"), -1);

    combo->setItemIndex(17);
    EXPECT_EQ(combo->itemIndex(), -1);
    combo->clear();
    EXPECT_EQ(combo->count(), 0);
}

TEST_F(Combo, ItemsAlignedToTheTopShowSoInTheList)
{
    combo->setItemHeight(30);
    combo->setItemVerticalAlignment(1, TextAlign::Leading);
    combo->dropDown();
    QListWidget* list = combo->dropDownList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->item(1)->textAlignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
    EXPECT_EQ(list->item(0)->textAlignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 30);
    combo->closeUp();
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct TrackCase {
    float min, max, frequency, set, expected;
};

class TrackValues : public PlainControls, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(TrackValues, AreClampedAndSnapped)
{
    const TrackCase& c = GetParam();
    auto* bar = add<TrackBar>(10, 10, 200, 20);
    bar->setMaximum(c.max);
    bar->setMinimum(c.min);
    bar->setFrequency(c.frequency);
    bar->setValue(c.set);
    EXPECT_FLOAT_EQ(bar->value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(PlainControls, TrackValues,
                         ::testing::Values(TrackCase{0, 10, 0, 3.3f, 3.3f}, TrackCase{0, 10, 0, -1, 0},
                                           TrackCase{0, 10, 0, 11, 10}, TrackCase{0, 10, 2, 3.2f, 4},
                                           TrackCase{1, 10, 2, 3.9f, 3}, TrackCase{-5, 5, 0.5f, 0.2f, 0},
                                           TrackCase{0, 10, 4, 9.9f, 8}));

TEST_F(PlainControls, TrackBarFollowsKeysAndTheMouse)
{
    auto* bar = add<TrackBar>(10, 10, 200, 20);
    bar->setFrequency(1);
    std::vector<float> values;
    bar->events().onChange = [&](Control&) { values.push_back(bar->value()); };

    click(centreOf(*bar));
    EXPECT_NEAR(bar->value(), 5, 1);
    ASSERT_TRUE(bar->hasFocus());
    key(Qt::Key_End);
    key(Qt::Key_Left);
    key(Qt::Key_Home);
    key(Qt::Key_Home); // no change
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(std::vector<float>(values.begin() + 1, values.end()), (std::vector<float>{10, 9, 0}));

    const QPointF nearEnd = bar->mapToScene(QPointF(bar->width() - 2, bar->height() / 2));
    click(view.mapFromScene(nearEnd));
    EXPECT_FLOAT_EQ(bar->value(), 10);
}

// The keyboard's focus shows on a track bar as a frame round it, as on buttons and check boxes,
// not only as the tint the style gives a focused slider's handle.
TEST_F(PlainControls, ATrackBarFramesTheKeyboardsFocus)
{
    auto* bar = add<TrackBar>(10, 10, 200, 24);
    bar->setValue(50);
    // The pixels of the bar's outer ring, two pixels wide.
    const auto ring = [&] {
        const QImage image = view.renderToImage(Qt::white);
        std::vector<QRgb> pixels;
        for (int y = 10; y < 34; ++y)
            for (int x = 10; x < 210; ++x)
                if (x < 12 || x >= 208 || y < 12 || y >= 32)
                    pixels.push_back(image.pixel(x, y));
        return pixels;
    };
    bar->setInputFocus();
    ASSERT_FALSE(bar->showsFocusFrame());
    const std::vector<QRgb> unframed = ring();
    bar->setInputFocusWithFrame();
    ASSERT_TRUE(bar->showsFocusFrame());
    const std::vector<QRgb> framed = ring();
    size_t changed = 0;
    for (size_t i = 0; i < framed.size(); ++i)
        changed += framed[i] != unframed[i] ? 1 : 0;
    EXPECT_GT(changed, framed.size() / 4) << "of " << framed.size() << " ring pixels";
}

TEST_F(PlainControls, RaisingTheMinimumAboveTheMaximumMovesBoth)
{
    auto* bar = add<TrackBar>(10, 10, 200, 20);
    bar->setValue(4);
    bar->setMinimum(20);
    EXPECT_FLOAT_EQ(bar->maximum(), 20);
    EXPECT_FLOAT_EQ(bar->value(), 20);
    bar->setMaximum(5);
    EXPECT_FLOAT_EQ(bar->minimum(), 5);
    EXPECT_FLOAT_EQ(bar->value(), 5);
}

} // namespace
} // namespace kyrn::ui
