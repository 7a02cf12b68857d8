#include "PlainControlsFixture.h"

#include "controls/EmbeddedWidget.h"
#include "kyrn_toolkit/controls/Edit.h"
#include "kyrn_toolkit/controls/Memo.h"
#include "kyrn_toolkit/controls/ScrollBox.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <functional>
#include <string>

namespace kyrn::ui {
namespace {

// Text fields hold a Qt widget (and a memo its text document) only while they are shown.
class FieldGiveBack : public PlainControls {
protected:
    static qsizetype made() { return EmbeddedWidget::madeCount(); }
    // The field of `c` if it is made, without making it (nor keeping it, as textEdit() would).
    static QWidget* textFieldOf(const Control& c)
    {
        for (QGraphicsItem* item : c.childItems())
            if (auto* proxy = dynamic_cast<EmbeddedWidget*>(item))
                return proxy->made();
        return nullptr;
    }
    QWidget* memoTextField() const { return textFieldOf(*memo); }
    QWidget* editTextField() const { return textFieldOf(*edit); }
    // Documents the memos hold themselves (those of their fields are the fields').
    static int memoDocuments(const std::vector<Memo*>& memos)
    {
        int documents = 0;
        for (const Memo* memo : memos)
            documents += static_cast<int>(memo->findChildren<QTextDocument*>().size());
        return documents;
    }
    // A memo of many lines and an edit in a container; the memo's lines pass its height.
    void addFields(Control* parent = nullptr)
    {
        host = add<Control>(0, 0, 300, 240, parent);
        memo = add<Memo>(10, 10, 150, 80, host);
        for (int i = 0; i < 40; ++i)
            memo->append(QString("line %1 with some words past the width of the memo").arg(i));
        edit = add<Edit>(10, 100, 120, 22, host);
        edit->setText("some text in the edit");
    }
    // Paints the view as the window system would, and lets a turn of the event loop run.
    void paintAndTurn()
    {
        view.renderToImage();
        processEvents();
    }

    Control* host = nullptr;
    Memo* memo = nullptr;
    Edit* edit = nullptr;
};

TEST_F(FieldGiveBack, FieldsNeverShownHoldNoWidgetNorDocument)
{
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    const qsizetype madeBefore = made();
    std::vector<Memo*> memos;
    for (int i = 0; i < 1000; ++i) {
        auto* m = add<Memo>(0, 0, 20, 20);
        m->setText("a\nb");
        m->append("c");
        m->setMaxLength(4);
        memos.push_back(m);
        auto* e = add<Edit>(0, 0, 20, 20);
        e->setText("x");
        m->setVisible(false);
        e->setVisible(false);
    }
    paintAndTurn();
    EXPECT_EQ(memoDocuments(memos), 0);
    EXPECT_EQ(made(), madeBefore);
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);
    EXPECT_EQ(memos.back()->text(), "a\nb\n");
    EXPECT_EQ(memos.back()->lineCount(), 3);
}

// Each way a shown field stops showing gives its widget back at the next turn; shown again, it
// is made again when painted.
TEST_F(FieldGiveBack, AFieldNoLongerShownGivesItsWidgetBack)
{
    struct Way {
        const char* name;
        std::function<void()> hide;
        std::function<void()> show;
    };
    const Way ways[] = {
        {"the fields hidden", [this] { memo->setVisible(false); edit->setVisible(false); },
         [this] { memo->setVisible(true); edit->setVisible(true); }},
        {"their container hidden", [this] { host->setVisible(false); }, [this] { host->setVisible(true); }},
        {"taken out of the window", [this] { host->setParentControl(nullptr); },
         [this] { host->setParentControl(view.root()); }},
        {"the window hidden", [this] { view.hide(); }, [this] { view.show(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const qsizetype madeBefore = made();
        addFields();
        paintAndTurn();
        ASSERT_EQ(made(), madeBefore + 2);
        way.hide();
        processEvents();
        EXPECT_EQ(made(), madeBefore);
        EXPECT_EQ(memoDocuments({memo}), 0);
        way.show();
        paintAndTurn();
        EXPECT_EQ(made(), madeBefore + 2);
        delete host;
    }
}

TEST_F(FieldGiveBack, FieldsScrolledOutOfABoxGoUnlessFocused)
{
    auto* box = add<ScrollBox>(0, 0, 200, 200);
    addFields(box);
    add<Control>(0, 0, 10, 2000, box); // room to scroll
    paintAndTurn();
    const qsizetype shown = made();
    memo->setInputFocus();
    box->setScrollOffset(QPointF(0, 1000));
    processEvents();
    EXPECT_EQ(made(), shown - 1) << "the edit went, the focused memo stays";
    EXPECT_TRUE(memo->isEditing());
    view.controlScene()->clearFocus();
    processEvents();
    EXPECT_EQ(made(), shown - 2) << "the memo went once it lost the focus";
}

TEST_F(FieldGiveBack, AFieldHandedOutStays)
{
    addFields();
    QPlainTextEdit* field = memo->textEdit();
    paintAndTurn();
    const qsizetype shown = made();
    host->setVisible(false);
    processEvents();
    EXPECT_EQ(made(), shown - 1) << "the edit went";
    EXPECT_EQ(memo->textEdit(), field);
}

// What the user and the code see of a memo and an edit is the same after their widgets went
// and were made again, and neither going nor coming back is a change.
TEST_F(FieldGiveBack, TextCaretSelectionAndFirstLineSurviveAGiveBack)
{
    addFields();
    record(*memo, "memo");
    record(*edit, "edit");
    memo->setInputFocus();
    type("typed");
    edit->setInputFocus(); // the memo's change
    type("more");
    view.controlScene()->clearFocus(); // the edit's
    paintAndTurn();
    const auto changes = [this] { return std::count_if(seen.begin(), seen.end(), [](const std::string& e) {
        return e.ends_with(" change");
    }); };
    ASSERT_EQ(changes(), 2);
    const QString memoText = memo->text();
    const QString editText = edit->text();

    // The widgets as the user left them: a selection, the memo scrolled.
    auto* memoField = static_cast<QPlainTextEdit*>(memoTextField());
    QTextCursor selection(memoField->document());
    selection.setPosition(300);
    selection.setPosition(250, QTextCursor::KeepAnchor);
    memoField->setTextCursor(selection);
    memoField->verticalScrollBar()->setValue(7);
    ASSERT_EQ(memoField->verticalScrollBar()->value(), 7);
    auto* editField = static_cast<QLineEdit*>(editTextField());
    editField->setSelection(8, -3);
    ASSERT_TRUE(memoField->document()->isModified());

    host->setVisible(false);
    processEvents();
    ASSERT_EQ(memoTextField(), nullptr);
    ASSERT_EQ(editTextField(), nullptr);
    EXPECT_EQ(memo->text(), memoText);
    EXPECT_EQ(memo->lineCount(), 41);
    EXPECT_EQ(memo->line(40), "line 39 with some words past the width of the memo");
    EXPECT_EQ(edit->text(), editText);

    host->setVisible(true);
    paintAndTurn();
    memoField = memo->textEdit();
    EXPECT_EQ(memoField->textCursor().anchor(), 300);
    EXPECT_EQ(memoField->textCursor().position(), 250);
    EXPECT_EQ(memoField->verticalScrollBar()->value(), 7);
    EXPECT_TRUE(memoField->document()->isModified());
    EXPECT_EQ(memoField->toPlainText(), memoText);
    editField = edit->lineEdit();
    EXPECT_EQ(editField->selectionStart(), 5);
    EXPECT_EQ(editField->selectedText(), editText.mid(5, 3));
    EXPECT_EQ(editField->cursorPosition(), 5);

    // Neither the round trip nor a focus that leaves without an edit is a change.
    memo->setInputFocus();
    edit->setInputFocus();
    view.controlScene()->clearFocus();
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(seen.back(), "edit exit");
}

// A memo whose field went answers and changes in code as one whose field stays: the same
// lines, breaks and cuts, from the same caret.
TEST_F(FieldGiveBack, AMemoWithoutItsFieldChangesAsWithIt)
{
    struct Step {
        const char* name;
        std::function<void(Memo&)> run;
    };
    const QString odd = QString("a") + QChar::LineSeparator + "b" + QChar::Nbsp + "c" + QChar::ParagraphSeparator
        + "d" + QChar(0xfdd0) + "e";
    QString manyLines;
    for (int i = 0; i < 3 * Memo::k_breaksPerTurn; ++i)
        manyLines += QString("%1\n").arg(i);
    const Step steps[] = {
        {"odd breaks", [&](Memo& m) { m.setText(odd); }},
        {"append with breaks", [&](Memo& m) { m.append("x\ny" + odd); }},
        {"cut from the end", [](Memo& m) { m.setMaxLength(12); }},
        {"no limit, then more", [](Memo& m) { m.setMaxLength(0); m.setText("0123456789\nabcdefghij"); }},
        {"cut before the caret", [](Memo& m) { m.setMaxLength(15); }},
        {"append past the limit", [](Memo& m) { m.append("klmnop"); }},
        {"reset", [](Memo& m) { m.reset(); }},
        {"empty lines", [](Memo& m) { m.setMaxLength(0); m.setText("\n\n\n"); m.append(""); }},
        // A field takes these in over several turns, and changes before it has them all.
        {"many lines", [&](Memo& m) { m.setText(manyLines); }},
        {"append while filling", [](Memo& m) { m.append("z\nw"); }},
        {"cut while filling", [&](Memo& m) { m.setMaxLength(static_cast<int>(manyLines.size()) - 5); }},
    };
    Memo* kept = add<Memo>(10, 10, 150, 80);
    QPlainTextEdit* keptField = kept->textEdit(); // handed out: stays
    Memo* given = add<Memo>(10, 100, 150, 80);
    int keptChanges = 0;
    int givenChanges = 0;
    kept->events().onChange = [&](Control&) { ++keptChanges; };
    given->events().onChange = [&](Control&) { ++givenChanges; };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (std::string(step.name) == "cut before the caret") {
            // The user left the caret at the end of the first line in both.
            QTextCursor caret = keptField->textCursor();
            caret.setPosition(10);
            keptField->setTextCursor(caret);
            auto* field = static_cast<QPlainTextEdit*>(textFieldOf(*given));
            ASSERT_NE(field, nullptr);
            QTextCursor at = field->textCursor();
            at.setPosition(10);
            field->setTextCursor(at);
        }
        given->setVisible(false);
        processEvents();
        ASSERT_EQ(textFieldOf(*given), nullptr);
        step.run(*kept);
        step.run(*given);
        EXPECT_EQ(given->text(), kept->text());
        EXPECT_EQ(given->length(), kept->length());
        ASSERT_EQ(given->lineCount(), kept->lineCount());
        for (int i = 0; i < kept->lineCount(); ++i)
            EXPECT_EQ(given->line(i), kept->line(i)) << i;
        EXPECT_EQ(givenChanges, keptChanges);
        given->setVisible(true);
        paintAndTurn();
        EXPECT_EQ(given->text(), kept->text());
        EXPECT_EQ(given->lineCount(), kept->lineCount());
    }
}

// A memo of many lines takes a bounded part of them into its field's document per turn of the
// event loop, all of them in the end, and meanwhile answers with all of them.
TEST_F(FieldGiveBack, AMemoOfManyLinesFillsItsFieldABoundedPartPerTurn)
{
    constexpr int lines = 200000;
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QString(i == 0 ? "" : "\n") + QChar(u'a' + i % 26);
    memo = add<Memo>(10, 10, 150, 80);
    memo->setText(text);
    paintAndTurn(); // the first paint makes the field
    auto* field = static_cast<QPlainTextEdit*>(memoTextField());
    ASSERT_NE(field, nullptr);
    QTextDocument* document = field->document();
    int blocks = document->blockCount();
    EXPECT_LE(blocks, 2 * Memo::k_breaksPerTurn + 1) << "after the first paint and turn";
    EXPECT_EQ(memo->lineCount(), lines);
    EXPECT_EQ(memo->line(lines - 1), text.right(1));
    EXPECT_EQ(memo->length(), text.size());

    memo->append("last");
    int turns = 0;
    while (document->blockCount() <= lines && turns < 1000) {
        processEvents();
        ++turns;
        EXPECT_LE(document->blockCount() - blocks, Memo::k_breaksPerTurn) << "turn " << turns;
        blocks = document->blockCount();
    }
    EXPECT_EQ(document->blockCount(), lines + 1);
    EXPECT_EQ(memo->text(), text + "\nlast");
    EXPECT_TRUE(document->isModified());
    EXPECT_FALSE(document->isUndoAvailable());
}

} // namespace
} // namespace kyrn::ui
