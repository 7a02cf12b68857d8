#include "kyrn_toolkit/controls/RadioButton.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace kyrn::ui {

namespace {

// Every radio button alive, in creation order.
std::vector<RadioButton*>& allRadioButtons()
{
    static std::vector<RadioButton*> buttons;
    return buttons;
}

const Control* topControl(const Control& control)
{
    const Control* top = &control;
    while (top->parentControl())
        top = top->parentControl();
    return top;
}

} // namespace

RadioButton::RadioButton(Control* owner)
    : CheckableControl(owner, Indicator::RadioButton)
{
    allRadioButtons().push_back(this);
}

RadioButton::~RadioButton()
{
    auto& all = allRadioButtons();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void RadioButton::setGroupName(const QString& name)
{
    m_groupName = name;
}

bool RadioButton::sameGroup(const RadioButton& other) const
{
    if (&other == this || other.m_groupName.compare(m_groupName, Qt::CaseInsensitive) != 0)
        return false;
    if (scene() || other.scene())
        return scene() == other.scene();
    return topControl(*this) == topControl(other);
}

std::vector<RadioButton*> RadioButton::groupMates() const
{
    std::vector<RadioButton*> mates;
    for (RadioButton* other : allRadioButtons())
        if (sameGroup(*other))
            mates.push_back(other);
    return mates;
}

void RadioButton::setChecked(bool checked)
{
    if (!storeChecked(checked))
        return;
    // The others are unchecked first, so that every handler sees the group settled.
    std::vector<QPointer<RadioButton>> unchecked;
    if (checked) {
        for (RadioButton* other : groupMates())
            if (other->storeChecked(false))
                unchecked.emplace_back(other);
    }
    QPointer<RadioButton> self(this);
    for (const QPointer<RadioButton>& other : unchecked)
        if (other)
            other->notifyChange();
    if (self)
        notifyChange();
}

} // namespace kyrn::ui
