#include "kyrn_toolkit/controls/RadioButton.h"

#include "kyrn_toolkit/ControlList.h"
#include "kyrn_toolkit/TextCap.h"

#include <QtCore/QHash>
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

struct RadioGroupKey {
    const void* scope;
    QString name; // case-folded

    bool operator==(const RadioGroupKey&) const = default;
};

size_t qHash(const RadioGroupKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.scope, key.name);
}

} // namespace

// The checked radio buttons by group: a check unchecks those entered under its own group, so
// it costs what the group holds checked (one, as a check leaves it), not the count of every
// radio button. A button's entry follows it into another scene and another group name; those
// outside any scene are entered under one scope, so that a check there costs the checked
// buttons of its group name outside any scene.
class CheckedRadioIndex {
public:
    static void enter(RadioButton& button)
    {
        if (button.m_entered)
            return;
        button.m_enteredScope = button.groupScope();
        button.m_enteredName = button.m_groupName.toCaseFolded();
        std::vector<RadioButton*>& members = checked()[{button.m_enteredScope, button.m_enteredName}];
        button.m_enteredSlot = members.size();
        members.push_back(&button);
        button.m_entered = true;
    }

    static void leave(RadioButton& button)
    {
        if (!button.m_entered)
            return;
        const auto it = checked().find({button.m_enteredScope, button.m_enteredName});
        if (it != checked().end()) {
            std::vector<RadioButton*>& members = it.value();
            RadioButton* moved = members.back();
            members[button.m_enteredSlot] = moved;
            moved->m_enteredSlot = button.m_enteredSlot;
            members.pop_back();
            if (members.empty())
                checked().erase(it);
        }
        button.m_entered = false;
    }

    // Enters the button again where it belongs now.
    static void follow(RadioButton& button)
    {
        if (!button.m_entered)
            return;
        if (button.m_enteredScope == button.groupScope() && button.m_enteredName == button.m_groupName.toCaseFolded())
            return;
        leave(button);
        enter(button);
    }

    // The checked buttons entered under the group of `button`, itself excepted.
    static std::vector<QPointer<RadioButton>> checkedBeside(const RadioButton& button)
    {
        std::vector<QPointer<RadioButton>> others;
        const auto it = checked().constFind({button.groupScope(), button.m_groupName.toCaseFolded()});
        if (it == checked().cend())
            return others;
        for (RadioButton* other : it.value())
            if (other != &button)
                others.emplace_back(other);
        return others;
    }

private:
    static QHash<RadioGroupKey, std::vector<RadioButton*>>& checked()
    {
        static QHash<RadioGroupKey, std::vector<RadioButton*>> groups;
        return groups;
    }
};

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
    CheckedRadioIndex::leave(*this);
    everyButton().remove(this);
}

void RadioButton::setGroupName(const QString& name)
{
    m_groupName = cappedText(name);
    CheckedRadioIndex::follow(*this);
}

const void* RadioButton::groupScope() const
{
    // Outside any scene a button's top-level control changes with no word to the button (a
    // control above it goes under another one): the loose ones are entered together, and told
    // apart by sameGroup().
    return scene();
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

bool RadioButton::storeRadioChecked(bool checked)
{
    if (!storeChecked(checked))
        return false;
    if (checked)
        CheckedRadioIndex::enter(*this);
    else
        CheckedRadioIndex::leave(*this);
    return true;
}

void RadioButton::setChecked(bool checked)
{
    if (!storeRadioChecked(checked))
        return;
    // The others are unchecked first, so that every handler sees the group settled.
    std::vector<QPointer<RadioButton>> unchecked;
    if (checked) {
        for (const QPointer<RadioButton>& other : CheckedRadioIndex::checkedBeside(*this)) {
            if (!other)
                continue;
            if (sameGroup(*other)) {
                if (other->storeRadioChecked(false))
                    unchecked.push_back(other);
            } else {
                CheckedRadioIndex::follow(*other); // its group is elsewhere now
            }
        }
    }
    QPointer<RadioButton> self(this);
    for (const QPointer<RadioButton>& other : unchecked)
        if (other)
            other->notifyChange();
    if (self)
        notifyChange();
}

QVariant RadioButton::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemSceneHasChanged)
        CheckedRadioIndex::follow(*this);
    return CheckableControl::itemChange(change, value);
}

} // namespace kyrn::ui
