#include "PlainControlsFixture.h"

#include "kyrn_toolkit/controls/Edit.h"
#include "kyrn_toolkit/controls/Memo.h"
#include "CasePrinting.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace kyrn::ui {
namespace {

using Strings = std::vector<std::string>;

TEST_F(PlainControls, TypingIntoAnEditRaisesKeysAndChangesItsText)
{
    auto* edit = add<Edit>(10, 10, 120, 22);
    auto* other = add<Edit>(10, 40, 120, 22);
    record(*edit, "edit");

    click(centreOf(*edit));
    ASSERT_TRUE(edit->isEditing());
    type("abc");
    EXPECT_EQ(edit->text(), "abc");
    EXPECT_EQ(seen, (Strings{"edit enter", "edit click", "edit keydown 65", "edit keydown 66", "edit keydown 67"}));

    // The change is reported when the edit ends: Enter, then leaving without a new text.
    seen.clear();
    key(Qt::Key_Return, "\r");
    other->setInputFocus();
    EXPECT_EQ(seen, (Strings{"edit keydown 13", "edit change", "edit exit"}));

    seen.clear();
    edit->setInputFocus();
    key(Qt::Key_Backspace);
    other->setInputFocus();
    EXPECT_EQ(edit->text(), "ab");
    EXPECT_EQ(seen, (Strings{"edit enter", "edit keydown 8", "edit exit", "edit change"}));
}

TEST_F(PlainControls, EditTextSetInCodeRaisesChangeOnce)
{
    auto* edit = add<Edit>(10, 10, 120, 22);
    record(*edit, "edit");
    edit->setText("x");
    edit->setText("x");
    EXPECT_EQ(seen, (Strings{"edit change"}));
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct EditLimitCase {
    const char* filter;
    int maxLength;
    const char* typed;
    const char* expected;
};

class EditLimits : public PlainControls, public ::testing::WithParamInterface<EditLimitCase> {};

TEST_P(EditLimits, KeepOnlyWhatIsAllowed)
{
    const EditLimitCase& c = GetParam();
    auto* edit = add<Edit>(10, 10, 120, 22);
    edit->setCharFilter(c.filter);
    edit->setMaxLength(c.maxLength);
    edit->setInputFocus();
    type(c.typed);
    EXPECT_EQ(edit->text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(PlainControls, EditLimits,
                         ::testing::Values(EditLimitCase{"", 0, "ab1", "ab1"},
                                           EditLimitCase{"0123456789", 0, "a1b2", "12"},
                                           EditLimitCase{"", 3, "abcd", "abc"},
                                           EditLimitCase{"ab", 2, "xabba", "ab"}));

TEST_F(PlainControls, EditPasteIsFilteredToo)
{
    auto* edit = add<Edit>(10, 10, 120, 22);
    edit->setCharFilter("0123456789");
    edit->lineEdit()->insert("1a2b3");
    EXPECT_EQ(edit->text(), "123");
}

TEST_F(PlainControls, EditPasswordAndAlignmentReachTheField)
{
    auto* edit = add<Edit>(10, 10, 120, 22);
    edit->setPassword(true);
    edit->setTextAlignment(TextAlign::Trailing);
    EXPECT_EQ(edit->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(edit->lineEdit()->alignment() & Qt::AlignRight);
    EXPECT_TRUE(edit->password());
}

TEST_F(PlainControls, MemoKeepsAtLeastOneLine)
{
    auto* memo = add<Memo>(10, 10, 150, 100);
    EXPECT_EQ(memo->lineCount(), 1);
    EXPECT_EQ(memo->text(), "");

    memo->append("second");
    EXPECT_EQ(memo->lineCount(), 2);
    EXPECT_EQ(memo->text(), "\nsecond");

    memo->setText("a\r\nb\rc\nd");
    EXPECT_EQ(memo->lineCount(), 4);
    EXPECT_EQ(memo->line(3), "d");
    EXPECT_EQ(memo->line(4), "");

    memo->setText("");
    EXPECT_EQ(memo->lineCount(), 1);
    EXPECT_EQ(memo->textEdit()->textCursor().position(), 0);
}

TEST_F(PlainControls, TypingIntoAMemoMakesLinesAndReportsTheChangeOnLeaving)
{
    auto* memo = add<Memo>(10, 10, 150, 100);
    auto* other = add<Edit>(10, 120, 100, 22);
    record(*memo, "memo");
    memo->setInputFocus();
    type("ab");
    key(Qt::Key_Return, "\r");
    type("c");
    EXPECT_EQ(memo->text(), "ab\nc");
    EXPECT_EQ(memo->lineCount(), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "memo change"), 0);
    other->setInputFocus();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "memo change"), 1);
    EXPECT_EQ(seen.back(), "memo change");
}

// A line added in code is a change at once; leaving the memo reports a change only when the user
// made one since the last change in code, and a text set to the one the memo holds is none.
TEST_F(PlainControls, MemoReportsEachChangeOnceWithLinesAddedInCode)
{
    auto* memo = add<Memo>(10, 10, 150, 100);
    auto* other = add<Edit>(10, 120, 100, 22);
    memo->setText("first");
    record(*memo, "memo");
    const auto changes = [&] { return std::count(seen.begin(), seen.end(), "memo change"); };

    memo->append("second");
    EXPECT_EQ(changes(), 1);
    memo->setText("first\nsecond");
    EXPECT_EQ(changes(), 1) << "the text it holds";

    memo->append("third");
    memo->setInputFocus();
    other->setInputFocus();
    EXPECT_EQ(changes(), 2) << "no edit by the user";

    memo->setInputFocus();
    memo->append("fourth"); // while the user edits
    type("x");
    other->setInputFocus();
    EXPECT_EQ(changes(), 4);
    EXPECT_EQ(memo->lineCount(), 4);
    EXPECT_TRUE(memo->text().contains(u'x'));
}

TEST_F(PlainControls, MemoMaxLengthCutsTypedAndPastedText)
{
    auto* memo = add<Memo>(10, 10, 150, 100);
    memo->setMaxLength(5);
    memo->setInputFocus();
    type("abcdefg");
    EXPECT_EQ(memo->text(), "abcde");
    memo->textEdit()->moveCursor(QTextCursor::Start);
    memo->textEdit()->insertPlainText("XY");
    EXPECT_EQ(memo->text(), "abcde");
}

// A memo's copy of its selection (as its cut, its drag and, on X11, every selection) hands over
// plain text alone: Qt's own made a rich document of the selection, block by block, which held
// the window for seconds when a user selected all of a memo of half a million lines.
TEST_F(PlainControls, MemoCopiesItsSelectionAsPlainTextAlone)
{
    auto* memo = add<Memo>(10, 10, 150, 100);
    memo->setText(QStringLiteral("one\ntwo\n\nfour"));
    memo->setInputFocus();
    memo->textEdit()->selectAll();
    memo->textEdit()->copy();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->formats().join(QStringLiteral(", ")).toStdString(), "text/plain");
    EXPECT_EQ(copied->text(), QStringLiteral("one\ntwo\n\nfour"));
}

} // namespace
} // namespace kyrn::ui
