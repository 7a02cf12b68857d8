#include "kyrn_toolkit/controls/Edit.h"

#include <QtGui/QValidator>
#include <QtWidgets/QLineEdit>

namespace kyrn::ui {

namespace {

// Drops every character that is not in the filter from what the user types or pastes.
class CharFilterValidator : public QValidator {
public:
    CharFilterValidator(QObject* parent, const QString& allowed)
        : QValidator(parent)
        , m_allowed(allowed)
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
    QString m_allowed;
};

// QLineEdit's own limit when there is none.
constexpr int k_unlimited = 32767;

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
    if (text == lineEdit()->text())
        return;
    lineEdit()->setText(text);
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
    m_charFilter = filter;
    const QValidator* old = lineEdit()->validator();
    lineEdit()->setValidator(filter.isEmpty() ? nullptr : new CharFilterValidator(lineEdit(), filter));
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
    lineEdit()->setMaxLength(m_maxLength == 0 ? k_unlimited : m_maxLength);
}

void Edit::setTextAlignment(TextAlign align)
{
    m_alignment = align;
    lineEdit()->setAlignment(qtAlignment(align));
}

} // namespace kyrn::ui
