#pragma once

// A multi-line plain-text field (a proxied QPlainTextEdit) holding at least one line.
// onChange runs when the text is changed in code, and when the focus leaves the memo with
// a text other than the one of the last change.

#include "kyrn_toolkit/controls/ProxiedControl.h"

class QPlainTextEdit;
class QTextDocument;

namespace kyrn::ui {

class Memo : public ProxiedControl {
    Q_OBJECT

public:
    // A 120 x 80 memo holding one empty line, no length limit, word wrap off.
    explicit Memo(Control* owner = nullptr);
    ~Memo() override;

    // The lines joined with "\n" (no line break after the last).
    QString text() const;
    // Replaces the whole text ("\r\n" and "\r" count as line breaks); an empty text resets. The
    // memo holds k_maxMemoTextLength characters at most (TextCap.h): a longer text is cut.
    void setText(const QString& text);
    // Clears the memo to one empty line with the caret at the start.
    void reset();
    // Adds `line` after the last line, cut to the room left below k_maxMemoTextLength (nothing
    // when there is none). Its cost does not grow with the text already there.
    void append(const QString& line);
    int lineCount() const;
    QString line(int index) const; // empty outside 0 .. lineCount() - 1

    // Characters at most (line breaks count one each); 0: no limit.
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length);

    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);

    // The field itself, made now if it was not yet; it shows the memo's document.
    QPlainTextEdit* textEdit() const;

protected:
    QWidget* makeWidget() override;
    void editingStarted() override;
    void editingFinished() override;

private:
    void enforceMaxLength();
    // The text was replaced in code: onChange when it differs from the last change's.
    void changedInCode();
    // The text changed in code for certain (a line added): onChange, and the text of this
    // change is read only when an edit by the user starts, or the text is replaced.
    void grewInCode();
    void readCommitted();

    QTextDocument* m_document; // the lines, the field's document once it is made
    bool m_wordWrap = false;
    QString m_committed;   // the text of the last change, when m_committedKnown
    bool m_committedKnown = true;
    int m_maxLength = 0;
    bool m_enforcing = false;
};

} // namespace kyrn::ui
