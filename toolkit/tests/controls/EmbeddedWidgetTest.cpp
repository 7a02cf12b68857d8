/*
 * Checks Edit, Memo, ListBox and ScrollBox, whose content is a Qt widget. Those widgets are made
 * only at the first painting. They hold a window of the window system only while focused or under
 * the pointer, and at no other time. They look the same before and after they go live, and
 * settings given before the widget exists are applied to it. The fixture counts top-level windows
 * other than the view's, sends mouse moves straight to the viewport, and builds one control of
 * each kind.
 */
#include "PlainControlsFixture.h"

#include "kyrn_toolkit/controls/Edit.h"
#include "kyrn_toolkit/controls/ListBox.h"
#include "kyrn_toolkit/controls/Memo.h"
#include "kyrn_toolkit/controls/ScrollBox.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace kyrn::ui {
namespace {

// The controls whose content is a Qt widget: text fields and the scroll bars of views.
class EmbeddedWidgets : public PlainControls {
protected:
    // Top-level widgets holding a window of the window system, the view's own left out.
    int widgetWindows() const
    {
        // WA_WState_Created is set once a widget's window has been made; the view's own window is
        // left out, so the count reflects only the embedded widgets.
        int windows = 0;
        for (const QWidget* widget : QApplication::topLevelWidgets())
            if (widget != &view && widget->testAttribute(Qt::WA_WState_Created))
                ++windows;
        return windows;
    }
    void hover(QPoint at)
    {
        // A move with no button is sent straight to the viewport, so hover changes happen without
        // moving the real pointer.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    }
    // Each kind with enough content to show its scroll bar.
    void addOneOfEach()
    {
        edit = add<Edit>(10, 10, 120, 22);
        edit->setText("some text");
        memo = add<Memo>(10, 40, 120, 60);
        for (int i = 0; i < 30; ++i)
            memo->append(QString("line %1").arg(i));
        list = add<ListBox>(140, 10, 120, 90);
        for (int i = 0; i < 30; ++i)
            list->addItem(QString("row %1").arg(i));
        box = add<ScrollBox>(140, 110, 120, 90);
        // A child 400 tall in a box 90 tall overflows it, so the box shows its scroll bar.
        add<Control>(0, 0, 50, 400, box);
    }
    // The scroll bar of the list box, in viewport coordinates: its lower end, above the arrow.
    QPoint listBarLowerPart() const
    {
        const QRectF inner = list->viewportRect();
        // Four pixels right of the viewport lands on the bar, and 25 above the bottom keeps clear
        // of the arrow.
        return view.mapFromScene(list->mapToScene(QPointF(inner.right() + 4, inner.bottom() - 25)));
    }

    Edit* edit = nullptr;
    Memo* memo = nullptr;
    ListBox* list = nullptr;
    ScrollBox* box = nullptr;
};

TEST_F(EmbeddedWidgets, AreMadeWhenFirstPaintedAndTakeAWindowOnlyWhileInUse)
{
    const int widgetsBefore = static_cast<int>(QApplication::allWidgets().size());
    const int windowsBefore = widgetWindows();
    addOneOfEach();
    // Laying out decides whether the scroll bar shows, and this must not make any widget.
    list->ensureLayout();
    ASSERT_TRUE(list->scrollBarShown());
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore) << "no widget before the first painting";

    view.renderToImage();
    EXPECT_GT(QApplication::allWidgets().size(), widgetsBefore);
    EXPECT_EQ(widgetWindows(), windowsBefore) << "painted where they stand, windowless";

    click(centreOf(*edit));
    // (5, 230) lies below every control, so no hover keeps a widget live there.
    hover(QPoint(5, 230));
    EXPECT_TRUE(edit->isEditing());
    EXPECT_EQ(widgetWindows(), windowsBefore + 1) << "the edit has the focus";
    memo->setInputFocus();
    EXPECT_TRUE(memo->isEditing());
    EXPECT_FALSE(edit->isEditing());
    EXPECT_EQ(widgetWindows(), windowsBefore + 1) << "the edit gave its window up";
    // With focus cleared the memo gives up its window, and the count returns to where it started.
    view.controlScene()->clearFocus();
    EXPECT_EQ(widgetWindows(), windowsBefore);

    hover(listBarLowerPart());
    EXPECT_EQ(widgetWindows(), windowsBefore + 1) << "the pointer is over the list's scroll bar";
    hover(QPoint(5, 230));
    EXPECT_EQ(widgetWindows(), windowsBefore);
}

TEST_F(EmbeddedWidgets, AClickOnAScrollBarNeverUsedBeforeScrolls)
{
    addOneOfEach();
    list->ensureLayout();
    ASSERT_TRUE(list->scrollBarShown());
    // This is the very first click on the bar, so the bar goes live and must still act on it.
    click(listBarLowerPart()); // a page down
    EXPECT_GT(list->scrollOffset(), 0);
}

// A widget drawn before it is live looks as it does live (under the pointer, without focus).
TEST_F(EmbeddedWidgets, AreDrawnTheSameDormantAndLive)
{
    addOneOfEach();
    const std::vector<std::pair<const char*, QPoint>> spots = {
        {"edit", centreOf(*edit)}, {"memo", centreOf(*memo)}, {"list scroll bar", listBarLowerPart()}};
    for (const auto& [name, at] : spots) {
        hover(QPoint(5, 230));
        const QImage dormant = view.renderToImage();
        hover(at);
        // Exactly one window may exist here: the widget under the pointer.
        ASSERT_EQ(widgetWindows(), 1) << name;
        const QImage live = view.renderToImage();
        int differing = 0;
        for (int y = 0; y < live.height(); ++y)
            for (int x = 0; x < live.width(); ++x)
                differing += live.pixel(x, y) != dormant.pixel(x, y);
        EXPECT_EQ(differing, 0) << name;
    }
}

TEST_F(EmbeddedWidgets, TextGivenBeforeTheFieldIsMadeFollowsTheFieldsRules)
{
    auto* field = add<Edit>(10, 10, 120, 22);
    int changes = 0;
    field->events().onChange = [&](Control&) { ++changes; };
    // The maximum length is given before the line edit exists: "abcdef" is cut to "abc", and
    // "abcd" is then cut to the same text, so it raises no second change.
    field->setMaxLength(3);
    field->setText("abcdef");
    EXPECT_EQ(field->text(), "abc");
    field->setText("abcd"); // the same text once cut
    EXPECT_EQ(changes, 1);
    // Lowering the maximum to 2 cuts the stored text to "ab". The settings below must all reach
    // the QLineEdit that lineEdit() returns.
    field->setMaxLength(2);
    field->setPassword(true);
    field->setTextAlignment(TextAlign::Center);
    EXPECT_EQ(field->text(), "ab");
    QLineEdit* line = field->lineEdit();
    EXPECT_EQ(line->text(), "ab");
    EXPECT_EQ(line->maxLength(), 2);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(line->alignment() & Qt::AlignHCenter);

    auto* lines = add<Memo>(10, 40, 120, 60);
    lines->setWordWrap(true);
    lines->setMaxLength(5);
    // The limit of 5 counts the newline, which leaves "abc\nd".
    lines->setText("abc\ndefgh");
    EXPECT_EQ(lines->text(), "abc\nd");
    EXPECT_EQ(lines->lineCount(), 2);
    EXPECT_EQ(lines->textEdit()->toPlainText(), "abc\nd");
    EXPECT_EQ(lines->textEdit()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // After the text is set, the cursor must stand at the start.
    EXPECT_EQ(lines->textEdit()->textCursor().position(), 0);
}

} // namespace
} // namespace kyrn::ui
