/*
 * Checks that each text-drawing control draws its text at device pixel ratios 1.5 and 2 much as it
 * does at 1. Each case builds its control at (240,220), 150×70, in a 400×300 view and returns a
 * function that sets its text. The viewport is rendered without text and with text at each ratio,
 * and the two renders are differenced. The ink count, divided by the square of the ratio, must
 * stay within half and double of the count at 1. The ink's bounding box must stay within 3 of
 * where it was at 1.
 */
#include "../TestUtil.h"

#include "ScaledRendering.h"
#include "kyrn_toolkit/controls/CheckBox.h"
#include "kyrn_toolkit/controls/ComboBox.h"
#include "kyrn_toolkit/controls/Edit.h"
#include "kyrn_toolkit/controls/Label.h"
#include "kyrn_toolkit/controls/ListBox.h"
#include "kyrn_toolkit/controls/Memo.h"
#include "kyrn_toolkit/controls/RadioButton.h"
#include "kyrn_toolkit/controls/TabControl.h"
#include "kyrn_toolkit/controls/TreeView.h"
#include "CasePrinting.h"

#include <functional>
#include <ostream>

namespace kyrn::ui {
namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// A control that draws text, made in a corner of the view far from its top left, and the way
// to give it its text.
struct TextCase {
    const char* name;
    // make returns a closure holding a raw pointer to the control it built, so that closure is
    // used only while the view lives.
    std::function<std::function<void(const QString&)>(Container& root, const QRectF& place)> make;
};

// Prints only the name, since the std::function member has nothing readable to show.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

// Creates T owned by parent, makes it a child control, and converts the qreal rectangle to the
// float bounds the controls take.
template <typename T>
T* placed(Control& parent, const QRectF& place)
{
    auto* c = new T(&parent);
    c->setParentControl(&parent);
    c->setBounds(float(place.x()), float(place.y()), float(place.width()), float(place.height()));
    return c;
}

// For controls whose own setText shows the text.
template <typename T>
TextCase textControl(const char* name)
{
    return {name, [](Container& root, const QRectF& place) -> std::function<void(const QString&)> {
                T* c = placed<T>(root, place);
                return [c](const QString& text) { c->setText(text); };
            }};
}

const TextCase k_textCases[] = {
    textControl<Label>("Label"),
    textControl<CheckBox>("CheckBox"),
    textControl<RadioButton>("RadioButton"),
    textControl<Edit>("Edit"),
    textControl<Memo>("Memo"),
    {"ListBox",
     [](Container& root, const QRectF& place) -> std::function<void(const QString&)> {
         // A list box shows text through a row, so one empty row is added and its text is the one
         // set.
         ListBoxItem* row = placed<ListBox>(root, place)->addItem(QString());
         return [row](const QString& text) { row->setText(text); };
     }},
    {"TreeView",
     [](Container& root, const QRectF& place) -> std::function<void(const QString&)> {
         TreeView* tree = placed<TreeView>(root, place);
         auto* node = new TreeViewItem(tree);
         node->setParentControl(tree);
         return [node](const QString& text) { node->setText(text); };
     }},
    {"TabControl",
     [](Container& root, const QRectF& place) -> std::function<void(const QString&)> {
         TabControl* tabs = placed<TabControl>(root, place);
         auto* tab = new TabItem(tabs);
         tab->setParentControl(tabs);
         return [tab](const QString& text) { tab->setText(text); };
     }},
    {"ComboBox",
     [](Container& root, const QRectF& place) -> std::function<void(const QString&)> {
         ComboBox* combo = placed<ComboBox>(root, place);
         combo->addItem(QString());
         // The only item is selected so that its text shows in the closed box.
         combo->setItemIndex(0);
         return [combo](const QString& text) { combo->setItemText(0, text); };
     }},
};

class TextAtScale : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextAtScale, DrawsItsTextAtEveryRatioWhereRatioOneDoes)
{
    // At a device pixel ratio (a screen scaled to 1.5 or 2) the text shows as at 1: as much
    // ink, in the same place, wherever the control stands in the view (here in its bottom
    // right corner, outside the top left third).
    ControlView view;
    view.resize(400, 300);
    view.show();
    const auto setText = GetParam().make(*view.root(), QRectF(240, 220, 150, 70));
    // The control is rendered with empty text first, so the difference between the two renders is
    // the text's ink alone. processEvents lets each text change reach the screen before the
    // render.
    const auto textInk = [&](qreal ratio) {
        setText(QString());
        processEvents();
        const QImage without = testsupport::renderAtRatio(*view.viewport(), ratio);
        setText(QStringLiteral("Wide words"));
        processEvents();
        const QImage with = testsupport::renderAtRatio(*view.viewport(), ratio);
        return testsupport::differenceOf(with, without);
    };
    const testsupport::Difference atOne = textInk(1);
    // Without visible ink at ratio 1, the comparisons below would prove nothing.
    ASSERT_GT(atOne.pixels, 30) << "the text shows at ratio 1";
    for (const qreal ratio : {1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const testsupport::Difference scaled = textInk(ratio);
        // A ratio multiplies pixel counts by its square. If there are 100 ink pixels at 1, a
        // ratio-2 render must have between 200 and 800, since 200 / 4 = 50 and 800 / 4 = 200.
        EXPECT_GT(scaled.pixels / (ratio * ratio), atOne.pixels * 0.5);
        EXPECT_LT(scaled.pixels / (ratio * ratio), atOne.pixels * 2.0);
        EXPECT_NEAR(scaled.box.left(), atOne.box.left(), 3);
        EXPECT_NEAR(scaled.box.top(), atOne.box.top(), 3);
        EXPECT_NEAR(scaled.box.right(), atOne.box.right(), 3);
        EXPECT_NEAR(scaled.box.bottom(), atOne.box.bottom(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, TextAtScale, ::testing::ValuesIn(k_textCases),
                         kyrn_testing::CaseName());

} // namespace
} // namespace kyrn::ui
