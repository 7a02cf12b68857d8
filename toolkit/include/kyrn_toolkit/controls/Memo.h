#pragma once

// A multi-line plain-text field (a proxied QPlainTextEdit) holding at least one line.
// onChange runs when the text is changed in code, and when the focus leaves the memo with
// a text other than the one of the last change. The field and its text document exist only
// while the memo is shown (or its field went out through textEdit()); otherwise the memo keeps
// its lines as one string, with the caret, selection and first shown line the field had. A
// long text enters the document a bounded part per turn of the event loop (all memos together),
// so that neither showing it nor setting it holds the window: meanwhile the memo reports its
// whole text, the part still to come kept as without the field.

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

    // What enters a memo's document in one turn of the event loop, all memos together: at most
    // this many line breaks and characters.
    static constexpr int k_breaksPerTurn = 4096;
    static constexpr qsizetype k_charactersPerTurn = 64 * 1024;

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

    // While the document is being built, m_lines holds the text that follows its own.
    bool building() const { return m_document && m_lines.length() > 0; }
    // The document's characters, line breaks included.
    qsizetype documentLength() const;
    // Sets the field's text to the first part of m_lines and leaves the rest to the next turns.
    void buildDocument(QPlainTextEdit& edit);
    // Adds up to `breaks` line breaks and `characters` characters of the text still to come to
    // the document, and lowers both by what it added.
    void feedDocument(int& breaks, qsizetype& characters);
    // Removes `count` characters of the memo's text from `position`.
    void removeText(qsizetype position, qsizetype count);
    // Puts the caret and the view where m_view has them.
    void restoreView(QPlainTextEdit& edit);
    // Has the memos whose documents are being built fed from the next turn on.
    static void scheduleFeeding(Memo& memo);
    static void feedWaitingMemos();

    QTextDocument* m_document = nullptr; // the field's, while it is made
    MemoLines m_lines;                   // while the field is not made, or is being filled
    View m_view;                         // while the field is not made, or waits to be filled
    bool m_viewWaits = false;            // m_view is for the field once it is filled
    bool m_feedingScheduled = false;
    bool m_wordWrap = false;
    QString m_committed;   // the text of the last change, when m_committedKnown
    bool m_committedKnown = true;
    int m_maxLength = 0;
    bool m_enforcing = false;
};

} // namespace kyrn::ui
