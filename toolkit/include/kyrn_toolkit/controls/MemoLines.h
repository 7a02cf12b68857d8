#pragma once

// A memo's lines while it has no text document: the text as the document would hold it, with
// "\n" where one line (block) ends, and where each of those stands, so that counting lines and
// reading one need no walk of the text. What breaks a line and what plainText() gives follow
// QTextDocument's setPlainText() and toPlainText().

#include <QtCore/QList>
#include <QtCore/QString>

namespace kyrn::ui {

class MemoLines {
public:
    // One empty line.
    MemoLines() = default;

    // The text as the document holds it, with "\n" for its paragraph separators.
    const QString& rawText() const { return m_text; }
    // As the document's toPlainText(): a line separator gives "\n" as well, a no-break space a
    // space.
    QString plainText() const;
    // `text` as setPlainText() takes it (without "\r").
    void setText(QString text);
    // Ends the last line, then adds `text` (which may hold line breaks itself).
    void append(const QString& text);
    // Removes `count` characters from `position` (both within the text).
    void remove(qsizetype position, qsizetype count);
    // Removes and returns the start of the text: at most `characters` characters, and no line
    // break past the `breaks`-th. What is left goes on from there (mid-line, or with a break).
    QString takeFront(qsizetype characters, int breaks);
    void clear();

    // Characters, line breaks included.
    qsizetype length() const { return m_text.size(); }
    int lineCount() const { return static_cast<int>(m_breaks.size()) + 1; }
    int breakCount() const { return static_cast<int>(m_breaks.size()); }
    QString line(int index) const; // empty outside 0 .. lineCount() - 1

private:
    // Makes every character that ends a block from `from` on "\n", and notes where it stands.
    void findBreaks(qsizetype from);

    QString m_text;
    QList<int> m_breaks; // the position of each "\n" in m_text, ascending
};

} // namespace kyrn::ui
