#include "kyrn_toolkit/controls/Memo.h"

#include "kyrn_toolkit/TextCap.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <utility>
#include <vector>

namespace kyrn::ui {

namespace {

// The field of a memo. A selection, a copy, a cut and a drag hand over the plain text of what
// is selected, at a cost linear in its characters: Qt's own copy makes a rich document of the
// selection, block by block, which held the window's thread for seconds of its processor time
// when a user selected all of a memo of half a million lines (on X11 a selection is handed over
// at once, as the primary selection).
class MemoField : public QPlainTextEdit {
protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        QString text = textCursor().selectedText();
        text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
        text.replace(QChar::LineSeparator, QChar(u'\n'));
        text.replace(QChar::Nbsp, QChar(u' '));
        auto* data = new QMimeData;
        data->setText(text);
        return data;
    }
};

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

// Whether `text` enters a document within one turn's share.
bool fitsOneTurn(const QString& text)
{
    return text.size() <= Memo::k_charactersPerTurn && text.count(QChar(u'\n')) < Memo::k_breaksPerTurn;
}

// The memos whose documents wait for more of their text, first come first fed.
std::vector<QPointer<Memo>>& memosToFeed()
{
    static std::vector<QPointer<Memo>> memos;
    return memos;
}

bool s_memoFeedingPosted = false;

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
    auto* edit = new MemoField;
    auto* document = new QTextDocument(edit); // goes with the field
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    m_document = document;
    document->setPlainText(m_lines.takeFront(k_charactersPerTurn, k_breaksPerTurn));
    document->setModified(m_view.modified);
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        enforceMaxLength();
        update(); // a dormant field shows the change
    });
    edit->setDocument(document);
    edit->setLineWrapMode(m_wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit->setTabChangesFocus(false);
    if (building()) {
        // The caret and the view go where they were once the text is all in.
        m_viewWaits = true;
        scheduleFeeding(*this);
    } else {
        restoreView(*edit);
        m_view = {};
    }
    watchPart(edit->viewport());
    connect(edit, &QPlainTextEdit::cursorPositionChanged, this, [this] { update(); });
    connect(edit, &QPlainTextEdit::updateRequest, this, [this] { update(); });
    return edit;
}

void Memo::restoreView(QPlainTextEdit& edit)
{
    const int end = m_document->characterCount() - 1;
    QTextCursor cursor(m_document);
    cursor.setPosition(std::clamp(m_view.anchor, 0, end));
    cursor.setPosition(std::clamp(m_view.position, 0, end), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    restoreScroll(*edit.verticalScrollBar(), m_view.firstLine);
}

void Memo::scheduleFeeding(Memo& memo)
{
    if (!memo.m_feedingScheduled) {
        memo.m_feedingScheduled = true;
        memosToFeed().emplace_back(&memo);
    }
    if (s_memoFeedingPosted || !QCoreApplication::instance())
        return;
    s_memoFeedingPosted = true;
    QTimer::singleShot(0, QCoreApplication::instance(), &Memo::feedWaitingMemos);
}

void Memo::feedWaitingMemos()
{
    s_memoFeedingPosted = false;
    int breaks = k_breaksPerTurn;
    qsizetype characters = k_charactersPerTurn;
    std::vector<QPointer<Memo>>& waiting = memosToFeed();
    std::size_t fed = 0;
    while (fed < waiting.size() && breaks > 0 && characters > 0) {
        const QPointer<Memo> memo = waiting[fed];
        if (memo && memo->building())
            memo->feedDocument(breaks, characters);
        if (memo && memo->building())
            continue;
        if (memo)
            memo->m_feedingScheduled = false;
        ++fed;
    }
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(fed));
    if (!waiting.empty() && QCoreApplication::instance()) {
        s_memoFeedingPosted = true;
        QTimer::singleShot(0, QCoreApplication::instance(), &Memo::feedWaitingMemos);
    }
}

void Memo::feedDocument(int& breaks, qsizetype& characters)
{
    const int breaksBefore = m_lines.breakCount();
    const QString part = m_lines.takeFront(characters, breaks);
    breaks -= breaksBefore - m_lines.breakCount();
    characters -= part.size();
    // As setPlainText(): no undo step, and the document as modified as it was.
    const bool modified = m_document->isModified();
    const bool undo = m_document->isUndoRedoEnabled();
    m_document->setUndoRedoEnabled(false);
    QTextCursor end(m_document);
    end.movePosition(QTextCursor::End);
    end.insertText(part);
    m_document->setUndoRedoEnabled(undo);
    m_document->setModified(modified);
    if (building() || !m_viewWaits)
        return;
    m_viewWaits = false;
    auto* edit = static_cast<QPlainTextEdit*>(madeWidget());
    const QTextCursor caret = edit->textCursor();
    if (caret.anchor() == 0 && caret.position() == 0) // the user has not moved it meanwhile
        restoreView(*edit);
    m_view = {};
}

void Memo::keepWidgetState(QWidget& widget)
{
    auto& edit = static_cast<QPlainTextEdit&>(widget);
    const QTextCursor cursor = edit.textCursor();
    const View now{cursor.anchor(), cursor.position(), edit.verticalScrollBar()->value(), m_document->isModified()};
    if (std::exchange(m_viewWaits, false))
        m_view.modified = now.modified;
    else
        m_view = now;
    // The raw text keeps line separators and no-break spaces as they are, each block's end a
    // paragraph separator; what has not entered the document yet follows it.
    QString raw = m_document->toRawText();
    raw.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    if (building())
        raw += m_lines.rawText();
    m_lines.setText(std::move(raw));
    disconnect(m_document, nullptr, this, nullptr);
    disconnect(&edit, nullptr, this, nullptr);
    m_document = nullptr; // goes with the field
}

qsizetype Memo::documentLength() const
{
    // characterCount() includes the closing paragraph separator of the last block.
    return m_document->characterCount() - 1;
}

void Memo::removeText(qsizetype position, qsizetype count)
{
    if (!m_document) {
        m_lines.remove(position, count);
        return;
    }
    const qsizetype inDocument = documentLength();
    const qsizetype fromDocument = std::clamp<qsizetype>(inDocument - position, 0, count);
    if (count > fromDocument)
        m_lines.remove(std::max<qsizetype>(position - inDocument, 0), count - fromDocument);
    if (fromDocument == 0)
        return;
    QTextCursor cut(m_document);
    cut.setPosition(static_cast<int>(position));
    cut.setPosition(static_cast<int>(position + fromDocument), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}

QPlainTextEdit* Memo::textEdit() const
{
    return static_cast<QPlainTextEdit*>(proxiedWidget());
}

QString Memo::text() const
{
    // QTextDocument separates its blocks with U+2029 internally; toPlainText gives "\n".
    if (!m_document)
        return m_lines.plainText();
    return building() ? m_document->toPlainText() + m_lines.plainText() : m_document->toPlainText();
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
        // The field takes the first part now and the rest in the next turns.
        m_lines.setText(plain);
        m_view = {};
        m_viewWaits = false;
        edit->setPlainText(m_lines.takeFront(k_charactersPerTurn, k_breaksPerTurn));
        if (building())
            scheduleFeeding(*this);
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
    m_lines.clear(); // nothing more to come
    m_view = {};
    m_viewWaits = false;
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
    if (m_document && (building() || !fitsOneTurn(added))) {
        // After the text still to come, or too long for one turn: it follows in the next turns.
        m_lines.append(added);
        m_document->setModified(true);
        scheduleFeeding(*this);
        enforceMaxLength();
        update();
    } else if (m_document) {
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
    if (!m_document)
        return m_lines.lineCount();
    return m_document->blockCount() + (building() ? m_lines.breakCount() : 0);
}

QString Memo::line(int index) const
{
    if (!m_document)
        return m_lines.line(index);
    if (index < 0 || index >= lineCount())
        return {};
    // While the document is built, its last line goes on in the text still to come.
    const int last = m_document->blockCount() - 1;
    if (index < last || !building())
        return m_document->findBlockByNumber(index).text();
    if (index == last)
        return m_document->lastBlock().text() + m_lines.line(0);
    return m_lines.line(index - last);
}

qsizetype Memo::length() const
{
    return m_document ? documentLength() + (building() ? m_lines.length() : 0) : m_lines.length();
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
        removeText(from, count);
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
