/*
 * Checks ComboBox and TrackBar on the plain controls fixture. For the combo box it covers keyboard
 * selection, the QListView it drops down and how that list follows item edits, case-insensitive
 * lookup, and a list of many rows. Two QProxyStyle subclasses record the rectangles the style is
 * asked to draw in, so the tests can check that very large controls are drawn at a bounded size.
 * The track bar tests cover clamping and snapping, key and mouse input, and the focus frame. The
 * Combo fixture fills in four items and records the selected index at each change.
 */
#include "PlainControlsFixture.h"

#include "kyrn_toolkit/controls/ComboBox.h"
#include "kyrn_toolkit/controls/TrackBar.h"
#include "CasePrinting.h"

#include <QtWidgets/QListView>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QStyledItemDelegate>

#include <cmath>
#include <functional>

namespace kyrn::ui {
namespace {

using Strings = std::vector<std::string>;

// Reads rows through the open list's model, so the checks see what the list shows rather than the
// combo's own item store.
QModelIndex comboListRow(const QListView* list, int at)
{
    return list->model()->index(at, 0);
}

class Combo : public PlainControls {
protected:
    void SetUp() override
    {
        PlainControls::SetUp();
        combo = add<ComboBox>(10, 10, 120, 22);
        for (const char* text : {"Red", "Green", "Blue", "Black"})
            combo->addItem(text);
        // The index is recorded when each change happens, so a test can check both how many
        // changes there were and what each one selected.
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
    // Each step gives the index expected after that key. The first Down selects item 0, Right
    // moves like Down, End jumps to 3, Down at the last item stays at 3, and Left at the first
    // item stays at 0.
    const Step steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Right, 2}, {Qt::Key_End, 3},
                          {Qt::Key_Down, 3}, {Qt::Key_Up, 2},   {Qt::Key_Home, 0},  {Qt::Key_Left, 0}};
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(combo->itemIndex(), s.index) << "after key " << std::hex << s.key;
    }
    // There are six changes for eight keys: Down at the last item and Left at the first leave the
    // index alone and raise nothing.
    EXPECT_EQ(changes, (std::vector<int>{0, 1, 2, 3, 2, 0}));
    EXPECT_FALSE(combo->isDroppedDown());
}

TEST_F(Combo, AClickOpensTheListAndAClickOnAnItemPicksIt)
{
    click(centreOf(*combo));
    ASSERT_TRUE(combo->isDroppedDown());
    QListView* list = combo->dropDownList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(comboListRow(list, 2).data().toString(), "Blue");
    // The list opens below the combo box.
    const QPoint comboBottom = view.viewport()->mapToGlobal(view.mapFromScene(combo->mapToScene(QPointF(0, combo->height()))));
    // The tolerance of one pixel allows for rounding the scene position to whole pixels.
    EXPECT_NEAR(list->geometry().top(), comboBottom.y(), 1);

    const QPoint onBlue = list->visualRect(comboListRow(list, 2)).center();
    // The click goes to the list's own viewport rather than through the view, because the list is
    // a widget of its own.
    click(onBlue, list->viewport());
    // Lets any queued work left by the closing run before the checks.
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
    QListView* list = combo->dropDownList();
    EXPECT_EQ(list->currentIndex().row(), 1);
    // Escape is sent to the list, which has the keyboard while open; closing this way must keep
    // index 1.
    key(Qt::Key_Escape, {}, {}, list);
    processEvents();
    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->itemIndex(), 1);

    // The window gets the activation back from the closed popup; the combo box its focus.
    QApplication::setActiveWindow(&view);
    processEvents();
    EXPECT_TRUE(combo->hasFocus());
    // Alt+Down opens the list, as F4 did above.
    key(Qt::Key_Down, {}, Qt::AltModifier);
    ASSERT_TRUE(combo->isDroppedDown());
    list = combo->dropDownList();
    key(Qt::Key_Down, {}, {}, list);
    key(Qt::Key_Down, {}, {}, list);
    // Two Downs from row 1 reach row 3, and Return picks it, so exactly one change, to 3, is
    // recorded.
    key(Qt::Key_Return, "\r", {}, list);
    processEvents();
    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->itemIndex(), 3);
    EXPECT_EQ(changes, (std::vector<int>{3}));
}

TEST_F(Combo, ItemOperationsIgnoreIndicesOutsideTheList)
{
    combo->setItemIndex(2);
    // Both -1 and 4 lie outside the four items, so these deletes and the rename below leave the
    // count at 4.
    combo->deleteItem(-1);
    combo->deleteItem(4);
    combo->setItemText(4, "x");
    EXPECT_EQ(combo->count(), 4);

    // Deleting an item before the selection moves the index down by one: Blue goes from 2 to 1.
    combo->deleteItem(0); // before the selection: the same item stays selected
    EXPECT_EQ(combo->itemIndex(), 1);
    EXPECT_EQ(combo->selectedText(), "Blue");
    EXPECT_EQ(combo->indexOf("BLUE"), 1);
    EXPECT_EQ(combo->indexOf("Purple"), -1);

    // An index past the end clears the selection to -1 instead of clamping to the last item.
    combo->setItemIndex(17);
    EXPECT_EQ(combo->itemIndex(), -1);
    combo->clear();
    EXPECT_EQ(combo->count(), 0);
}

// indexOf answers from an index of the texts: after every kind of change it finds what a walk
// of the items comparing without case finds, texts of several cases, letters outside the basic
// plane and ones whose folding differs from their lower case included.
TEST_F(Combo, IndexOfFindsTheFirstItemOfATextAfterEveryChange)
{
    const QString sigma = QString::fromUtf8("\u03a3"), finalSigma = QString::fromUtf8("\u03c2");
    const QString deseretCapital = QString::fromUtf8("\U00010400"), deseretSmall = QString::fromUtf8("\U00010428");
    // The probes include the empty text and texts no item has. They also include STRASSE against a
    // spelling with sharp s; whatever the walk finds for these, indexOf must find the same.
    const QStringList probes{"red", "GREEN", "blue", "Black", "Pink", "", sigma, finalSigma, "STRASSE",
                             QString::fromUtf8("stra\u00dfe"), deseretCapital, deseretSmall + "x"};
    // This is the reference answer: the first item that QString::compare finds equal without
    // regard to case, or -1 if there is none.
    const auto walk = [&](const QString& text) {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->items()[static_cast<std::size_t>(i)].text.compare(text, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on one another. After the second step Red is at 0 and RED at 4, so "red"
    // must give 0. Deleting item 0 leaves RED at 3, and deleting the last item leaves no Red at
    // all.
    const std::vector<Step> steps{
        {"the first items", [] {}},
        {"a second Red", [&] { combo->addItem("RED"); }},
        {"the first Red deleted", [&] { combo->deleteItem(0); }},
        {"the last item deleted", [&] { combo->deleteItem(combo->count() - 1); }},
        {"the last Red deleted", [&] { combo->addItem("pink"); combo->deleteItem(combo->count() - 1); }},
        {"Green renamed", [&] { combo->setItemText(0, "Pink"); }},
        {"Greek and Deseret letters", [&] {
             combo->addItem(finalSigma);
             combo->addItem(deseretSmall + "X");
             combo->addItem(QString::fromUtf8("Stra\u00dfe"));
         }},
        {"an append after a rename", [&] { combo->setItemText(1, "green"); combo->addItem("BLUE"); }},
        {"cleared", [&] { combo->clear(); }},
        {"refilled", [&] { combo->addItem("black"); combo->addItem("Red"); combo->addItem("red"); }},
    };
    // Every probe is checked after every step, so a stale index entry left by any single change
    // shows up as a mismatch.
    for (const Step& step : steps) {
        step.change();
        for (const QString& probe : probes)
            EXPECT_EQ(combo->indexOf(probe), walk(probe)) << step.what << ": " << probe.toStdString();
    }
}

TEST_F(Combo, ItemsAlignedToTheTopShowSoInTheList)
{
    combo->setItemHeight(30);
    // Only item 1 is aligned to the top; the others keep the default, which the list must show as
    // vertically centred.
    combo->setItemVerticalAlignment(1, TextAlign::Leading);
    combo->dropDown();
    QListView* list = combo->dropDownList();
    ASSERT_NE(list, nullptr);
    // Masks off the horizontal bits so that only the vertical alignment is compared.
    const auto vertical = [&](int at) { return comboListRow(list, at).data(Qt::TextAlignmentRole).toInt() & Qt::AlignVertical_Mask; };
    EXPECT_EQ(vertical(1), Qt::AlignTop);
    EXPECT_EQ(vertical(0), Qt::AlignVCenter);
    EXPECT_EQ(list->visualRect(comboListRow(list, 0)).height(), 30);
    combo->closeUp();
}

// Counts the rows a list measures and paints.
class CountingRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // These counters are mutable because sizeHint and paint are const overrides.
    mutable int measured = 0;
    mutable int painted = 0;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++measured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++painted;
        QStyledItemDelegate::paint(painter, option, index);
    }
};

TEST_F(Combo, AListOfManyItemsMeasuresAndPaintsOnlyTheRowsInView)
{
    // With 200000 rows, a list that measured or painted every row would go far past the bound of
    // 100 calls checked below.
    constexpr int items = 200000;
    combo->clear();
    for (int i = 0; i < items; ++i)
        combo->addItem(QString::number(i));
    combo->setItemIndex(150000);
    changes.clear();
    combo->dropDown();
    QListView* list = combo->dropDownList();
    ASSERT_NE(list, nullptr);
    // The delegate is installed after the list opens, so only the relayout forced by doItemsLayout
    // and the grab below are counted.
    auto* counting = new CountingRowDelegate(list);
    list->setItemDelegate(counting);
    list->doItemsLayout();
    list->viewport()->grab(); // paints it
    EXPECT_GT(counting->painted, 0);
    EXPECT_LE(counting->measured + counting->painted, 100) << "of " << items << " rows";

    // The current item shows, and the keys go on from it.
    EXPECT_EQ(list->currentIndex().row(), 150000);
    // The list must have scrolled so that the selected row 150000 lies inside its viewport.
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
    key(Qt::Key_Down, {}, {}, list);
    EXPECT_EQ(comboListRow(list, list->currentIndex().row()).data().toString(), "150001");
    // End and then Return pick the last row, 199999, with a single change.
    key(Qt::Key_End, {}, {}, list);
    key(Qt::Key_Return, "\r", {}, list);
    processEvents();
    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->itemIndex(), items - 1);
    EXPECT_EQ(changes, (std::vector<int>{items - 1}));
}

// Items changed while the list is open show there as they are.
TEST_F(Combo, TheOpenListFollowsTheItems)
{
    // Blue is selected at 2. Adding Purple and deleting Red leaves Green, Blue, Black, Purple,
    // with the selection following Blue to 1; Green is then renamed Lime.
    combo->setItemIndex(2);
    combo->dropDown();
    QListView* list = combo->dropDownList();
    ASSERT_NE(list, nullptr);
    const auto texts = [&] {
        Strings shown;
        for (int at = 0; at < list->model()->rowCount(); ++at)
            shown.push_back(comboListRow(list, at).data().toString().toStdString());
        return shown;
    };
    combo->addItem("Purple");
    combo->deleteItem(0);
    combo->setItemText(0, "Lime");
    EXPECT_EQ(texts(), (Strings{"Lime", "Blue", "Black", "Purple"}));
    EXPECT_EQ(list->currentIndex().row(), 1);
    key(Qt::Key_Return, "\r", {}, list);
    processEvents();
    EXPECT_EQ(combo->selectedText(), "Blue");
    combo->dropDown();
    // Clearing the items while the list is open closes it, and dropDownList then returns null.
    combo->clear();
    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->dropDownList(), nullptr);
}

// Records the rectangles the style is asked to draw a combo box's frame in.
class FrameRecordingStyle : public QProxyStyle {
public:
    // This is mutable because drawComplexControl is const.
    mutable std::vector<std::pair<QRect, bool>> frames; // the rectangle, whether with the arrow

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        // Only combo box frames are recorded; every other control is passed through unchanged.
        if (control == CC_ComboBox)
            frames.emplace_back(option->rect, option->subControls.testFlag(SC_ComboBoxArrow));
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

// The style draws a combo box's frame in a rectangle of a bounded size, however large the combo
// box, and in its own rectangle at an ordinary size; the arrow goes where the centre shows.
TEST_F(Combo, TheStyleDrawsTheFrameAtABoundedSize)
{
    struct Case {
        const char* name;
        QRectF bounds;
        QRect frame; // empty: bounded, not the combo's
        bool arrow;
    };
    // The large cases are 125001 pixels long. Left at 150 - 62500 puts the centre at 150.5, inside
    // the viewport. Top at 10 with that height puts the centre near 62510, far below it, so no
    // arrow is expected there.
    const Case cases[] = {
        {"ordinary", QRectF(10, 10, 120, 22), QRect(0, 0, 120, 22), true},
        {"tall, centred", QRectF(10, 120 - 62500, 7, 125001), QRect(), true},
        {"wide, centred", QRectF(150 - 62500, 10, 125001, 22), QRect(), true},
        {"tall, centre far below", QRectF(10, 10, 7, 125001), QRect(), false},
    };
    combo->setItemIndex(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a new style, so frames recorded in earlier cases don't mix in.
        auto* recording = new FrameRecordingStyle;
        combo->setStyle(recording);
        combo->setBounds(static_cast<float>(c.bounds.x()), static_cast<float>(c.bounds.y()),
                         static_cast<float>(c.bounds.width()), static_cast<float>(c.bounds.height()));
        // repaint draws at once, so the frames are recorded before they are checked.
        view.viewport()->repaint();
        ASSERT_FALSE(recording->frames.empty());
        for (const auto& [frame, arrow] : recording->frames) {
            if (!c.frame.isEmpty()) {
                EXPECT_EQ(frame, c.frame);
            }
            EXPECT_LE(frame.width(), 1024);
            EXPECT_LE(frame.height(), 1024);
            EXPECT_EQ(arrow, c.arrow);
        }
        // The style is detached before it is deleted, so the combo box never holds a freed style.
        combo->setStyle(nullptr);
        delete recording;
    }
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
    // The maximum is set before the minimum, so raising the minimum never meets a lower maximum
    // that it would push along (see the last test).
    bar->setMaximum(c.max);
    bar->setMinimum(c.min);
    bar->setFrequency(c.frequency);
    bar->setValue(c.set);
    EXPECT_FLOAT_EQ(bar->value(), c.expected);
}

// Frequency 0 means no snapping: 3.3 stays, and -1 and 11 clamp to 0 and 10. Snapping counts steps
// from the minimum. With minimum 1 and frequency 2 the steps are 1, 3, 5, so 3.9 gives 3. With
// frequency 4 the steps are 0, 4, 8, so 9.9 gives 8, since 12 lies past the maximum.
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

    // The click itself is values[0], which is why the comparison below skips the first value.
    click(centreOf(*bar));
    EXPECT_NEAR(bar->value(), 5, 1);
    ASSERT_TRUE(bar->hasFocus());
    key(Qt::Key_End);
    key(Qt::Key_Left);
    key(Qt::Key_Home);
    key(Qt::Key_Home); // no change
    ASSERT_EQ(values.size(), 4u);
    // End gives 10, Left gives 9, and the first Home gives 0; the second Home raises nothing,
    // which leaves four values in all.
    EXPECT_EQ(std::vector<float>(values.begin() + 1, values.end()), (std::vector<float>{10, 9, 0}));

    // A point two pixels from the right end must give the maximum, 10.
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
        // The image is rendered on white so that frame pixels stand out from the background.
        const QImage image = view.renderToImage(Qt::white);
        std::vector<QRgb> pixels;
        // The ring is the outer two-pixel band of the 200 x 24 bar at (10, 10): columns 10 to 11
        // and 208 to 209, and rows 10 to 11 and 32 to 33.
        for (int y = 10; y < 34; ++y)
            for (int x = 10; x < 210; ++x)
                if (x < 12 || x >= 208 || y < 12 || y >= 32)
                    pixels.push_back(image.pixel(x, y));
        return pixels;
    };
    // Focus without a frame: any focus tint the style gives the handle is already in this capture,
    // so only the frame can differ in the next one.
    bar->setInputFocus();
    ASSERT_FALSE(bar->showsFocusFrame());
    const std::vector<QRgb> unframed = ring();
    bar->setInputFocusWithFrame();
    ASSERT_TRUE(bar->showsFocusFrame());
    const std::vector<QRgb> framed = ring();
    size_t changed = 0;
    for (size_t i = 0; i < framed.size(); ++i)
        changed += framed[i] != unframed[i] ? 1 : 0;
    // More than a quarter of the ring must change, so a few pixels touched by the handle don't
    // count as a frame.
    EXPECT_GT(changed, framed.size() / 4) << "of " << framed.size() << " ring pixels";
}

// Records the sliders the style is asked to draw: the rectangle, and the handle's in it.
class SliderRecordingStyle : public QProxyStyle {
public:
    mutable std::vector<std::pair<QRect, QRect>> sliders;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (control == CC_Slider)
            sliders.emplace_back(option->rect, subControlRect(CC_Slider, option, SC_SliderHandle, widget));
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

// The style draws a track bar at a bounded size, however long the bar, with the handle where it
// is on the whole bar; at an ordinary size in the bar's own rectangle.
TEST_F(PlainControls, TheStyleDrawsATrackBarAtABoundedSize)
{
    struct Case {
        const char* name;
        Orientation orientation;
        QRectF bounds;
        float value;
        bool ownRect;
    };
    const Case cases[] = {
        {"ordinary", Orientation::Horizontal, QRectF(10, 10, 200, 20), 30, true},
        {"long, handle showing", Orientation::Horizontal, QRectF(150 - 62500, 10, 125001, 20), 50, false},
        {"long, handle far away", Orientation::Horizontal, QRectF(150 - 62500, 10, 125001, 20), 90, false},
        {"tall, handle showing", Orientation::Vertical, QRectF(10, 120 - 62500, 20, 125001), 50.002f, false},
    };
    auto* bar = add<TrackBar>(10, 10, 200, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliderRecordingStyle recording;
        bar->setStyle(&recording);
        bar->setOrientation(c.orientation);
        bar->setBounds(static_cast<float>(c.bounds.x()), static_cast<float>(c.bounds.y()),
                       static_cast<float>(c.bounds.width()), static_cast<float>(c.bounds.height()));
        bar->setValue(c.value);
        view.viewport()->repaint();
        // The thumb is read from the bar's own geometry over the whole bar, to compare with where
        // the style drew the handle.
        const QRect thumb = bar->thumbRect().toRect();
        // The style is reset while recording still exists, since recording is a local destroyed at
        // the end of each iteration.
        bar->setStyle(nullptr);
        ASSERT_FALSE(recording.sliders.empty());
        // This is the viewport mapped into the bar's coordinates, which is the part of the bar on
        // screen.
        const QRect shown = bar->mapFromScene(view.mapToScene(view.viewport()->rect())).boundingRect().toAlignedRect();
        for (const auto& [rect, handle] : recording.sliders) {
            EXPECT_LE(rect.width(), 1024);
            EXPECT_LE(rect.height(), 1024);
            if (c.ownRect) {
                EXPECT_EQ(rect, QRect(0, 0, 200, 20));
            }
            // If the thumb is in view, the drawn handle must lie within a pixel of it; otherwise
            // the drawn handle must stay out of view as well.
            if (shown.intersects(thumb)) {
                EXPECT_NEAR(handle.center().x(), thumb.center().x(), 1);
                EXPECT_NEAR(handle.center().y(), thumb.center().y(), 1);
            } else {
                EXPECT_FALSE(shown.intersects(handle)) << "a handle out of view stays so";
            }
        }
    }
}

TEST_F(PlainControls, RaisingTheMinimumAboveTheMaximumMovesBoth)
{
    auto* bar = add<TrackBar>(10, 10, 200, 20);
    bar->setValue(4);
    // The value 4 is pushed up to 20 along with the maximum; the setMaximum below then pulls the
    // minimum and the value down to 5.
    bar->setMinimum(20);
    EXPECT_FLOAT_EQ(bar->maximum(), 20);
    EXPECT_FLOAT_EQ(bar->value(), 20);
    bar->setMaximum(5);
    EXPECT_FLOAT_EQ(bar->minimum(), 5);
    EXPECT_FLOAT_EQ(bar->value(), 5);
}

} // namespace
} // namespace kyrn::ui
