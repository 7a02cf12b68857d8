#pragma once

// Whether the focus moves by the keyboard. Qt's widgets count a focus moved with a Tab reason as
// the keyboard's only while a Tab key press is handled: the focus that Qt moves on, with the same
// reason, from a control that is hidden or disabled was moved by no key.

class QEvent;

namespace kyrn::ui {

// Open while the Tab or Backtab key press `event` is handled (any other event opens nothing).
class TabKeyScope {
public:
    explicit TabKeyScope(const QEvent* event);
    ~TabKeyScope();
    TabKeyScope(const TabKeyScope&) = delete;
    TabKeyScope& operator=(const TabKeyScope&) = delete;

    // True inside a scope opened by a Tab or Backtab key press.
    static bool isOpen();

private:
    bool m_open;
};

} // namespace kyrn::ui
