#include "kyrn_toolkit/controls/Memo.h"

#include "kyrn_toolkit/TextCap.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <utility>

namespace kyrn::ui {

namespace {

QString withPlainBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    return text;
}

// Where `at` stands once `count` characters from `position` went, as a text cursor moves.
int afterRemoval(int at, qsizetype position, qsizetype count)
{
    if (at >= position + count)
        return static_cast<int>(at - count);
    return static_cast<int>(std::min<qsizetype>(at, position));
}

// Shows `value` on a bar whose range the field sets only once it is sized: the range is
// widened to hold it, and the field's own later range keeps it where it fits.
void restoreScroll(QScrollBar& bar, int value)
{
    if (value <= 0)
        return;
    bar.setRange(bar.minimum(), std::max(bar.maximum(), value));
    bar.setValue(value);
}

} // namespace

Memo::Memo(Control* owner)
    : ProxiedControl(owner)
{
    setBounds(0, 0, 120, 80);
}

Memo::~Memo()
{
    // The field and its document go after this memo's part of the object.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
}

QWidget* Memo::makeWidget()
{
    auto* edit = new QPlainTextEdit;
    auto* document = new QTextDocument(edit); // goes with the field
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setPlainText(std::exchange(m_lines, {}).rawText());
    const View view = std::exchange(m_view, {});
    document->setModified(view.modified);
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        enforceMaxLength();
        update(); // a dormant field shows the change
    });
    edit->setDocument(document);
    m_document = document;
    edit->setLineWrapMode(m_wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit->setTabChangesFocus(false);
    const int end = document->characterCount() - 1;
    QTextCursor cursor(document);
    cursor.setPosition(std::clamp(view.anchor, 0, end));
    cursor.setPosition(std::clamp(view.position, 0, end), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    restoreScroll(*edit->verticalScrollBar(), view.firstLine);
    watchPart(edit->viewport());
    connect(edit, &QPlainTextEdit::cursorPositionChanged, this, [this] { update(); });
    connect(edit, &QPlainTextEdit::updateRequest, this, [this] { update(); });
    return edit;
}

void Memo::keepWidgetState(QWidget& widget)
{
    auto& edit = static_cast<QPlainTextEdit&>(widget);
    const QTextCursor cursor = edit.textCursor();
    m_view = View{cursor.anchor(), cursor.position(), edit.verticalScrollBar()->value(), m_document->isModified()};
    // The raw text keeps line separators and no-break spaces as they are, each block's end a
    // paragraph separator.
    QString raw = m_document->toRawText();
    raw.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    m_lines.setText(std::move(raw));
    disconnect(m_document, nullptr, this, nullptr);
    disconnect(&edit, nullptr, this, nullptr);
    m_document = nullptr; // goes with the field
}

QPlainTextEdit* Memo::textEdit() const
{
    return static_cast<QPlainTextEdit*>(proxiedWidget());
}

QString Memo::text() const
{
    // QTextDocument separates its blocks with U+2029 internally; toPlainText gives "\n".
    return m_document ? m_document->toPlainText() : m_lines.plainText();
}

void Memo::keptLinesChanged()
{
    enforceMaxLength();
    update();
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
    if (auto* edit = static_cast<QPlainTextEdit*>(madeWidget())) {
        edit->setPlainText(plain);
    } else {
        m_lines.setText(plain);
        m_view = {};
        keptLinesChanged();
    }
    changedInCode();
}

void Memo::reset()
{
    auto* edit = static_cast<QPlainTextEdit*>(madeWidget());
    if (!edit) {
        m_lines.clear(); // one empty line
        m_view = {};
        keptLinesChanged();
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
    // The document's characterCount() counts every line's break, the last one's too: the new
    // line's own.
    const qsizetype room = k_maxMemoTextLength - (length() + 1);
    if (room < 0) {
        cappedText(line, 0); // logged, as every cut
        return;
    }
    const QString added = cappedText(withPlainBreaks(line), room);
    if (m_document) {
        // One change: the length limit applies to the line added whole, as without the field.
        QTextCursor cursor(m_document);
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(added);
        cursor.endEditBlock();
    } else {
        m_lines.append(added);
        m_view.modified = true;
        keptLinesChanged();
    }
    grewInCode();
}

int Memo::lineCount() const
{
    return m_document ? m_document->blockCount() : m_lines.lineCount();
}

QString Memo::line(int index) const
{
    if (!m_document)
        return m_lines.line(index);
    if (index < 0 || index >= lineCount())
        return {};
    return m_document->findBlockByNumber(index).text();
}

qsizetype Memo::length() const
{
    // characterCount() includes the closing paragraph separator of the last block.
    return m_document ? m_document->characterCount() - 1 : m_lines.length();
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
    const qsizetype length = this->length();
    if (length <= m_maxLength)
        return;
    m_enforcing = true;
    // The excess goes from just before the caret (what was typed or pasted last) when it
    // is there, otherwise from the end.
    const auto* edit = static_cast<const QPlainTextEdit*>(madeWidget());
    const qsizetype caret = edit ? edit->textCursor().position() : m_view.position;
    const qsizetype excess = length - m_maxLength;
    const qsizetype from = caret >= excess ? caret - excess : m_maxLength;
    const qsizetype count = caret >= excess ? excess : length - m_maxLength;
    if (m_document) {
        QTextCursor cut(m_document);
        cut.setPosition(static_cast<int>(from));
        cut.setPosition(static_cast<int>(from + count), QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    } else {
        m_lines.remove(from, count);
        m_view.anchor = afterRemoval(m_view.anchor, from, count);
        m_view.position = afterRemoval(m_view.position, from, count);
        m_view.modified = true;
    }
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
