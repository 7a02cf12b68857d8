#include "kyrn_toolkit/controls/Edit.h"

#include "kyrn_toolkit/TextCap.h"

#include <QtCore/QSet>
#include <QtGui/QValidator>
#include <QtWidgets/QLineEdit>

#include <algorithm>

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
        for (int i = 0; i < input.size(); ++i) {
            if (m_allowed.contains(input[i]))
                kept.append(input[i]);
            else if (i < pos)
                --newPos;
        }
        input = kept;
        pos = newPos;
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
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

Edit::Edit(Control* owner)
    : ProxiedControl(owner, new QLineEdit)
{
    setBounds(0, 0, 100, 22);
    setMaxLength(0);
    connect(lineEdit(), &QLineEdit::returnPressed, this, [this] { commit(); });
}

Edit::~Edit() = default;

QLineEdit* Edit::lineEdit() const
{
    return static_cast<QLineEdit*>(proxiedWidget());
}

QString Edit::text() const
{
    return lineEdit()->text();
}

void Edit::setText(const QString& text)
{
    const QString kept = cappedText(text);
    if (kept == lineEdit()->text())
        return;
    lineEdit()->setText(kept);
    commit();
}

void Edit::commit()
{
    if (lineEdit()->text() == m_committed)
        return;
    m_committed = lineEdit()->text();
    notifyChange();
}

void Edit::editingFinished()
{
    commit();
}

void Edit::setCharFilter(const QString& filter)
{
    m_charFilter = cappedText(filter);
    const QValidator* old = lineEdit()->validator();
    lineEdit()->setValidator(m_charFilter.isEmpty() ? nullptr : new CharFilterValidator(lineEdit(), m_charFilter));
    delete old;
}

bool Edit::password() const
{
    return lineEdit()->echoMode() == QLineEdit::Password;
}

void Edit::setPassword(bool on)
{
    lineEdit()->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

void Edit::setMaxLength(int length)
{
    m_maxLength = length < 0 ? 0 : length;
    const qsizetype limit = m_maxLength == 0 ? k_maxControlTextLength : std::min<qsizetype>(m_maxLength, k_maxControlTextLength);
    lineEdit()->setMaxLength(static_cast<int>(limit));
}

void Edit::setTextAlignment(TextAlign align)
{
    m_alignment = align;
    lineEdit()->setAlignment(qtAlignment(align));
}

} // namespace kyrn::ui
