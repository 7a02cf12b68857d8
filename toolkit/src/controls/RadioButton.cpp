#include "kyrn_toolkit/controls/RadioButton.h"

#include "kyrn_toolkit/ControlList.h"
#include "kyrn_toolkit/TextCap.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace kyrn::ui {

namespace {

const Control* topControl(const Control& control)
{
    const Control* top = &control;
    while (top->parentControl())
        top = top->parentControl();
    return top;
}

} // namespace

ControlList& RadioButton::everyButton()
{
    // The list reads the slot of its members, which are all radio buttons.
    static ControlList buttons(static_cast<ControlList::SlotField>(&RadioButton::m_radioSlot));
    return buttons;
}

RadioButton::RadioButton(Control* owner)
    : CheckableControl(owner, Indicator::RadioButton)
{
    everyButton().append(this);
}

RadioButton::~RadioButton()
{
    everyButton().remove(this);
}

void RadioButton::setGroupName(const QString& name)
{
    m_groupName = cappedText(name);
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
    for (Control* control : everyButton().items()) {
        auto* other = static_cast<RadioButton*>(control);
        if (sameGroup(*other))
            mates.push_back(other);
    }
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
