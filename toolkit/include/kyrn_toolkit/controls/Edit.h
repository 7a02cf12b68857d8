#pragma once

// A one-line text field (a proxied QLineEdit). onChange runs when the text is set to a new
// value in code, and when the user ends an edit (Enter, or the focus leaves) with a text
// other than the one of the last change.

#include "kyrn_toolkit/controls/ProxiedControl.h"

class QLineEdit;

namespace kyrn::ui {

class Edit : public ProxiedControl {
    Q_OBJECT

public:
    // A 100 x 22 empty field, leading alignment, no filter, no length limit.
    explicit Edit(Control* owner = nullptr);
    ~Edit() override;

    QString text() const;
    void setText(const QString& text);

    // Characters a user may type or paste; empty: any. Others are dropped from the input. At
    // most k_maxControlTextLength of them.
    const QString& charFilter() const { return m_charFilter; }
    void setCharFilter(const QString& filter);

    bool password() const { return m_password; }
    void setPassword(bool on);

    // 0: no limit. The field holds k_maxControlTextLength characters at most whatever the limit
    // (TextCap.h); a longer text set in code is cut.
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length);

    TextAlign textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlign align);

    // The field itself, made now if it was not yet.
    QLineEdit* lineEdit() const;

protected:
    QWidget* makeWidget() override;
    void keepWidgetState(QWidget& widget) override;
    void editingFinished() override;

private:
    // Where the caret and selection of a field given back were; a text set in code since
    // then puts the caret at the end, as in the field.
    struct Caret {
        int position = -1; // -1: at the end
        int selectionStart = 0;
        int selectionLength = 0;
        bool modified = false;
    };

    QLineEdit* madeLineEdit() const; // null until made
    qsizetype lengthLimit() const;
    void commit();

    QString m_text; // while the field is not made
    Caret m_caret;  // while the field is not made
    bool m_password = false;
    QString m_charFilter;
    QString m_committed;
    int m_maxLength = 0;
    TextAlign m_alignment = TextAlign::Leading;
};

} // namespace kyrn::ui
