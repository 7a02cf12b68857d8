#pragma once

// A multi-line plain-text field (a proxied QPlainTextEdit) holding at least one line.
// onChange runs when the text is changed in code, and when the focus leaves the memo with
// a text other than the one of the last change.

#include "kyrn_toolkit/controls/ProxiedControl.h"

class QPlainTextEdit;

namespace kyrn::ui {

class Memo : public ProxiedControl {
    Q_OBJECT

public:
    // A 120 x 80 memo holding one empty line, no length limit, word wrap off.
    explicit Memo(Control* owner = nullptr);
    ~Memo() override;

    // The lines joined with "\n" (no line break after the last).
    QString text() const;
    // Replaces the whole text ("\r\n" and "\r" count as line breaks); an empty text resets.
    void setText(const QString& text);
    // Clears the memo to one empty line with the caret at the start.
    void reset();
    // Adds `line` after the last line.
    void append(const QString& line);
    int lineCount() const;
    QString line(int index) const; // empty outside 0 .. lineCount() - 1

    // Characters at most (line breaks count one each); 0: no limit.
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length);

    bool wordWrap() const;
    void setWordWrap(bool on);

    QPlainTextEdit* textEdit() const;

protected:
    void editingFinished() override;

private:
    void enforceMaxLength();
    void changedInCode();

    QString m_committed;
    int m_maxLength = 0;
    bool m_enforcing = false;
};

} // namespace kyrn::ui
