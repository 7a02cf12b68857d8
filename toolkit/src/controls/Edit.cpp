/*
 * Edit makes its QLineEdit only on demand; until then, and again once keepWidgetState() has copied
 * the widget's state back, the text, caret, selection and modified flag live in this object. Each
 * setter writes to the made widget when there is one, and to the held fields otherwise. commit()
 * compares the text with the last committed text and notifies only on a difference; it runs on
 * Return, on editingFinished() and after setText().
 */
#include "kyrn_toolkit/controls/Edit.h"

#include "kyrn_toolkit/TextCap.h"

#include <QtCore/QSet>
#include <QtGui/QValidator>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <utility>

namespace kyrn::ui {

namespace {

// Drops every character that is not in the filter from what the user types or pastes, looking
// each one up in constant time.
class CharFilterValidator : public QValidator {
public:
    CharFilterValidator(QObject* parent, const QString& allowed)
        : QValidator(parent)
        , m_allowed(allowed.cbegin(), allowed.cend())
    {
    }

    State validate(QString& input, int& pos) const override
    {
        QString kept;
        kept.reserve(input.size());
        int newPos = pos;
        // Each dropped character before the caret moves it one place left: "a1b" with pos 3 and
        // filter "ab" gives "ab" with pos 2.
        for (int i = 0; i < input.size(); ++i) {
            if (m_allowed.contains(input[i]))
                kept.append(input[i]);
            else if (i < pos)
                --newPos;
        }
        input = kept;
        pos = newPos;
        // What remains holds only allowed characters, so input is always accepted.
        return Acceptable;
    }

private:
    QSet<QChar> m_allowed;
};

Qt::Alignment qtAlignment(TextAlign align)
{
    switch (align) {
    case TextAlign::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlign::Trailing:
        return Qt::AlignRight | Qt::AlignVCenter;
    // Any value other than Center and Trailing aligns left.
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

Edit::Edit(Control* owner)
    : ProxiedControl(owner)
{
    setBounds(0, 0, 100, 22);
}

Edit::~Edit() = default;

QWidget* Edit::makeWidget()
{
    auto* edit = new QLineEdit;
    edit->setMaxLength(static_cast<int>(lengthLimit()));
    edit->setEchoMode(m_password ? QLineEdit::Password : QLineEdit::Normal);
    edit->setAlignment(qtAlignment(m_alignment));
    if (!m_charFilter.isEmpty())
        edit->setValidator(new CharFilterValidator(edit, m_charFilter));
    // std::exchange hands the held text and caret over and clears them, since text() reads the
    // widget once it exists.
    edit->setText(std::exchange(m_text, {}));
    const Caret caret = std::exchange(m_caret, {});
    // A caret at the start of its selection is restored by selecting backwards from the end: start
    // 2, length 3 selects from 5 back to 2, leaving the caret at 2.
    if (caret.selectionLength > 0 && caret.position == caret.selectionStart)
        edit->setSelection(caret.selectionStart + caret.selectionLength, -caret.selectionLength);
    else if (caret.selectionLength > 0)
        edit->setSelection(caret.selectionStart, caret.selectionLength);
    else if (caret.position >= 0)
        edit->setCursorPosition(caret.position);
    edit->setModified(caret.modified);
    connect(edit, &QLineEdit::returnPressed, this, [this] { commit(); });
    // Drawn where it stands while dormant: a change the widget makes itself shows at once.
    connect(edit, &QLineEdit::textChanged, this, [this] { update(); });
    connect(edit, &QLineEdit::cursorPositionChanged, this, [this] { update(); });
    connect(edit, &QLineEdit::selectionChanged, this, [this] { update(); });
    return edit;
}

void Edit::keepWidgetState(QWidget& widget)
{
    auto& edit = static_cast<QLineEdit&>(widget);
    m_text = edit.text();
    m_caret.position = edit.cursorPosition();
    // Without a selection, start and length are stored as 0, so makeWidget() places the caret by
    // position alone.
    m_caret.selectionStart = edit.hasSelectedText() ? edit.selectionStart() : 0;
    m_caret.selectionLength = edit.hasSelectedText() ? edit.selectionLength() : 0;
    m_caret.modified = edit.isModified();
}

QLineEdit* Edit::lineEdit() const
{
    return static_cast<QLineEdit*>(proxiedWidget());
}

QLineEdit* Edit::madeLineEdit() const
{
    return static_cast<QLineEdit*>(madeWidget());
}

qsizetype Edit::lengthLimit() const
{
    // A limit of 0 means none of its own, and any limit is capped at k_maxControlTextLength.
    return m_maxLength == 0 ? k_maxControlTextLength : std::min<qsizetype>(m_maxLength, k_maxControlTextLength);
}

QString Edit::text() const
{
    const QLineEdit* edit = madeLineEdit();
    return edit ? edit->text() : m_text;
}

void Edit::setText(const QString& text)
{
    // The field keeps what its length limit lets in, as a Qt field does.
    const QString kept = cappedText(text).left(lengthLimit());
    // Comparing after capping means text that caps to what is already there neither repaints nor
    // commits.
    if (kept == this->text())
        return;
    if (QLineEdit* edit = madeLineEdit()) {
        edit->setText(kept);
    } else {
        m_text = kept;
        m_caret = {};
    }
    update();
    // A change made in code notifies as a returned one does, but only when it differs from the
    // committed text.
    commit();
}

void Edit::commit()
{
    const QString now = text();
    // Return followed by editingFinished() with the same text notifies only once.
    if (now == m_committed)
        return;
    m_committed = now;
    notifyChange();
}

void Edit::editingFinished()
{
    commit();
}

void Edit::setCharFilter(const QString& filter)
{
    m_charFilter = cappedText(filter);
    QLineEdit* edit = madeLineEdit();
    if (!edit)
        return;
    const QValidator* old = edit->validator();
    edit->setValidator(m_charFilter.isEmpty() ? nullptr : new CharFilterValidator(edit, m_charFilter));
    // The old validator is deleted only after the field holds the new one, so the field is never
    // left pointing at a deleted one.
    delete old;
}

void Edit::setPassword(bool on)
{
    m_password = on;
    if (QLineEdit* edit = madeLineEdit())
        edit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    update();
}

void Edit::setMaxLength(int length)
{
    // A negative length counts as 0, that is, no limit of its own.
    m_maxLength = length < 0 ? 0 : length;
    if (QLineEdit* edit = madeLineEdit()) {
        edit->setMaxLength(static_cast<int>(lengthLimit()));
    } else if (m_text.size() > lengthLimit()) {
        m_text.truncate(lengthLimit());
        m_caret = {}; // the field puts the caret at the end of what it keeps
    }
    update();
}

void Edit::setTextAlignment(TextAlign align)
{
    m_alignment = align;
    if (QLineEdit* edit = madeLineEdit())
        edit->setAlignment(qtAlignment(align));
    update();
}

} // namespace kyrn::ui
