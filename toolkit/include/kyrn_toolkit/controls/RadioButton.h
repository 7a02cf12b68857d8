#pragma once

#include "kyrn_toolkit/controls/CheckableControl.h"

namespace kyrn::ui {

// A radio button. Checking it unchecks every other radio button of the same group name
// (compared without case; the empty name is a group too) that is shown in the same scene,
// or, outside any scene, under the same top-level control. A click only ever checks it.
//
// The checked buttons are kept by group (CheckedRadioIndex in RadioButton.cpp), so that a check
// looks only at those of its own group, however many radio buttons there are.
class RadioButton : public CheckableControl {
    Q_OBJECT

public:
    // A 120 x 19 radio button, unchecked, in the group "".
    explicit RadioButton(Control* owner = nullptr);
    ~RadioButton() override;

    const QString& groupName() const { return m_groupName; }
    void setGroupName(const QString& name);

    void setChecked(bool checked) override;

    // The radio buttons this one excludes when checked (itself not included): a walk over
    // every radio button, for inspection.
    std::vector<RadioButton*> groupMates() const;

protected:
    bool clickedState() const override { return true; }
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    friend class CheckedRadioIndex;

    bool sameGroup(const RadioButton& other) const;
    // Where the checked buttons of this button's group are entered: its scene, or null outside any.
    const void* groupScope() const;
    // Sets the checked state and keeps the button's entry among the checked ones with it.
    bool storeRadioChecked(bool checked);
    // Every radio button alive, in creation order; one leaves it in constant time.
    static ControlList& everyButton();

    QString m_groupName;
    std::size_t m_radioSlot = 0; // in the list of every radio button
    // Where the button is entered among the checked ones while it is checked.
    const void* m_enteredScope = nullptr;
    QString m_enteredName;
    std::size_t m_enteredSlot = 0;
    bool m_entered = false;
};

} // namespace kyrn::ui
