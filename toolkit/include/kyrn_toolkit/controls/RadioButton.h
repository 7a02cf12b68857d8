#pragma once

#include "kyrn_toolkit/controls/CheckableControl.h"

namespace kyrn::ui {

// A radio button. Checking it unchecks every other radio button of the same group name
// (compared without case; the empty name is a group too) that is shown in the same scene,
// or, outside any scene, under the same top-level control. A click only ever checks it.
class RadioButton : public CheckableControl {
    Q_OBJECT

public:
    // A 120 x 19 radio button, unchecked, in the group "".
    explicit RadioButton(Control* owner = nullptr);
    ~RadioButton() override;

    const QString& groupName() const { return m_groupName; }
    void setGroupName(const QString& name);

    void setChecked(bool checked) override;

    // The radio buttons this one excludes when checked (itself not included).
    std::vector<RadioButton*> groupMates() const;

protected:
    bool clickedState() const override { return true; }

private:
    bool sameGroup(const RadioButton& other) const;
    // Every radio button alive, in creation order; one leaves it in constant time.
    static ControlList& everyButton();

    QString m_groupName;
    std::size_t m_radioSlot = 0; // in the list of every radio button
};

} // namespace kyrn::ui
