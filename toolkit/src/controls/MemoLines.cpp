/*
 * Holds a memo's text as one string, with a list of the positions of its line breaks kept in
 * ascending order. As each break is found, its character is rewritten to "\n", so the list indexes
 * lines directly. Line separators and no-break spaces stay raw and become plain only in
 * plainText(). takeFront() hands over a leading part, bounded by characters and breaks, and shifts
 * the remaining breaks down by its length.
 */
#include "kyrn_toolkit/controls/MemoLines.h"

#include <algorithm>
#include <utility>

namespace kyrn::ui {

namespace {

// What QTextCursor::insertText() turns into a new block besides "\n" (after "\r" went): the
// paragraph separator and the frame marks.
bool endsBlock(QChar c)
{
    return c == u'\n' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

} // namespace

QString MemoLines::plainText() const
{
    QString text = m_text;
    for (QChar& c : text) {
        if (c == QChar::LineSeparator)
            c = u'\n';
        else if (c == QChar::Nbsp)
            c = u' ';
    }
    return text;
}

void MemoLines::setText(QString text)
{
    m_text = std::move(text);
    m_breaks.clear();
    findBreaks(0);
}

// `from` is the old size, so findBreaks() records the joining "\n" as well as any break inside
// `text`.
void MemoLines::append(const QString& text)
{
    const qsizetype from = m_text.size();
    m_text.append(QChar(u'\n'));
    m_text.append(text);
    findBreaks(from);
}

// The rescan runs from `position` to the end, so the cost grows with the text after the cut.
void MemoLines::remove(qsizetype position, qsizetype count)
{
    m_text.remove(position, count);
    // The breaks before the cut stay; those after it are found again.
    while (!m_breaks.isEmpty() && m_breaks.constLast() >= position)
        m_breaks.removeLast();
    findBreaks(position);
}

// The part stops just before the break numbered `breaks`, so it holds that many breaks and the
// rest begins with one. For "a\nb\nc", breaks [1,3], takeFront(10, 1): end = min(5, 3) = 3, front
// "a\nb", rest "\nc" with breaks [0]. A negative `breaks` sets no limit.
QString MemoLines::takeFront(qsizetype characters, int breaks)
{
    qsizetype end = std::clamp<qsizetype>(characters, 0, m_text.size());
    if (breaks >= 0 && breaks < m_breaks.size())
        end = std::min<qsizetype>(end, m_breaks[breaks]);
    QString front = m_text.left(end);
    m_text.remove(0, end);
    qsizetype taken = 0;
    while (taken < m_breaks.size() && m_breaks[taken] < end)
        ++taken;
    m_breaks.remove(0, taken);
    for (int& at : m_breaks)
        at -= static_cast<int>(end);
    return front;
}

void MemoLines::clear()
{
    m_text = QString();
    m_breaks = QList<int>();
}

QString MemoLines::line(int index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    // A line starts one past the break before it and ends at its own break; the last line, index
    // m_breaks.size(), ends at the text's end.
    const qsizetype start = index == 0 ? 0 : m_breaks[index - 1] + 1;
    const qsizetype end = index == m_breaks.size() ? m_text.size() : m_breaks[index];
    return m_text.mid(start, end - start);
}

// Appends in ascending order: every break before `from` must already be listed and none at or
// after it.
void MemoLines::findBreaks(qsizetype from)
{
    for (qsizetype at = from; at < m_text.size(); ++at) {
        const QChar c = std::as_const(m_text)[at];
        if (!endsBlock(c))
            continue;
        if (c != u'\n')
            m_text[at] = u'\n';
        m_breaks.append(static_cast<int>(at));
    }
}

} // namespace kyrn::ui
