#include "kyrn_toolkit/controls/Memo.h"

#include "kyrn_toolkit/TextCap.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPlainTextEdit>

namespace kyrn::ui {

namespace {

QString withPlainBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    return text;
}

} // namespace

Memo::Memo(Control* owner)
    : ProxiedControl(owner)
    , m_document(new QTextDocument(this))
{
    m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document));
    connect(m_document, &QTextDocument::contentsChanged, this, [this] {
        enforceMaxLength();
        update(); // a dormant field shows the change
    });
    setBounds(0, 0, 120, 80);
}

Memo::~Memo() = default;

QWidget* Memo::makeWidget()
{
    auto* edit = new QPlainTextEdit;
    edit->setDocument(m_document); // the caret at the start
    edit->setLineWrapMode(m_wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit->setTabChangesFocus(false);
    watchPart(edit->viewport());
    connect(edit, &QPlainTextEdit::cursorPositionChanged, this, [this] { update(); });
    connect(edit, &QPlainTextEdit::updateRequest, this, [this] { update(); });
    return edit;
}

QPlainTextEdit* Memo::textEdit() const
{
    return static_cast<QPlainTextEdit*>(proxiedWidget());
}

QString Memo::text() const
{
    // QTextDocument separates its blocks with U+2029 internally; toPlainText gives "\n".
    return m_document->toPlainText();
}

void Memo::setText(const QString& text)
{
    const QString plain = cappedText(withPlainBreaks(text), k_maxMemoTextLength);
    readCommitted(); // before it goes
    if (plain.isEmpty()) {
        reset();
        changedInCode();
        return;
    }
    if (auto* edit = static_cast<QPlainTextEdit*>(madeWidget()))
        edit->setPlainText(plain);
    else
        m_document->setPlainText(plain);
    changedInCode();
}

void Memo::reset()
{
    auto* edit = static_cast<QPlainTextEdit*>(madeWidget());
    if (!edit) {
        m_document->clear(); // one empty block: one empty line
        return;
    }
    edit->clear();
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::StartOfLine);
    cursor.movePosition(QTextCursor::Start);
    edit->setTextCursor(cursor);
}

void Memo::append(const QString& line)
{
    QTextDocument* document = m_document;
    // characterCount() counts every line's break, the last one's too: the new line's own.
    const qsizetype room = k_maxMemoTextLength - document->characterCount();
    if (room < 0) {
        cappedText(line, 0); // logged, as every cut
        return;
    }
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(cappedText(withPlainBreaks(line), room));
    grewInCode();
}

int Memo::lineCount() const
{
    return m_document->blockCount();
}

QString Memo::line(int index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    return m_document->findBlockByNumber(index).text();
}

void Memo::setMaxLength(int length)
{
    m_maxLength = length < 0 ? 0 : length;
    enforceMaxLength();
}

void Memo::setWordWrap(bool on)
{
    m_wordWrap = on;
    if (auto* edit = static_cast<QPlainTextEdit*>(madeWidget()))
        edit->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void Memo::enforceMaxLength()
{
    if (m_maxLength <= 0 || m_enforcing)
        return;
    QTextDocument* document = m_document;
    // characterCount() includes the closing paragraph separator of the last block.
    const int length = document->characterCount() - 1;
    if (length <= m_maxLength)
        return;
    m_enforcing = true;
    // The excess goes from just before the caret (what was typed or pasted last) when it
    // is there, otherwise from the end.
    // Until the field is made its caret is at the start, where making it puts it.
    const auto* edit = static_cast<const QPlainTextEdit*>(madeWidget());
    const int caret = edit ? edit->textCursor().position() : 0;
    const int excess = length - m_maxLength;
    QTextCursor cut(document);
    if (caret >= excess) {
        cut.setPosition(caret - excess);
        cut.setPosition(caret, QTextCursor::KeepAnchor);
    } else {
        cut.setPosition(m_maxLength);
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cut.removeSelectedText();
    m_enforcing = false;
}

void Memo::changedInCode()
{
    const QString now = text();
    if (m_committedKnown && now == m_committed)
        return;
    m_committed = now;
    m_committedKnown = true;
    notifyChange();
}

void Memo::grewInCode()
{
    m_committedKnown = false;
    if (isEditing())
        readCommitted(); // the user may go on editing before the focus leaves
    notifyChange();
}

void Memo::readCommitted()
{
    if (m_committedKnown)
        return;
    m_committed = text();
    m_committedKnown = true;
}

void Memo::editingStarted()
{
    readCommitted();
}

void Memo::editingFinished()
{
    changedInCode();
}

} // namespace kyrn::ui
