#pragma once

// A multi-line plain-text field (a proxied QPlainTextEdit) holding at least one line.
// onChange runs when the text is changed in code, and when the focus leaves the memo with
// a text other than the one of the last change. The field and its text document exist only
// while the memo is shown (or its field went out through textEdit()); otherwise the memo keeps
// its lines as one string, with the caret, selection and first shown line the field had.

#include "kyrn_toolkit/controls/ProxiedControl.h"
#include "kyrn_toolkit/controls/MemoLines.h"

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
    // Characters, line breaks included.
    qsizetype length() const;

    // Characters at most (line breaks count one each); 0: no limit.
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length);

    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);

    // The field itself, made now if it was not yet; it stays as long as the memo.
    QPlainTextEdit* textEdit() const;

protected:
    QWidget* makeWidget() override;
    void keepWidgetState(QWidget& widget) override;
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
    // The lines changed in code while the field is not made.
    void keptLinesChanged();

    // What the field showed when it was given back; a text set in code since then puts the
    // caret at the start and the view at the top, as in the field. The field lays out only the
    // lines it paints and sets its horizontal range from those, so a field made again starts
    // from the left.
    struct View {
        int anchor = 0;
        int position = 0;
        int firstLine = 0; // the vertical scroll position
        bool modified = false;
    };

    QTextDocument* m_document = nullptr; // the field's, while it is made
    MemoLines m_lines;                   // while the field is not made
    View m_view;                         // while the field is not made
    bool m_wordWrap = false;
    QString m_committed;   // the text of the last change, when m_committedKnown
    bool m_committedKnown = true;
    int m_maxLength = 0;
    bool m_enforcing = false;
};

} // namespace kyrn::ui
