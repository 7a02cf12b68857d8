#include "TabKey.h"

#include <QtGui/QKeyEvent>

namespace kyrn::ui {

namespace {

int g_tabKeyPresses = 0; // Tab key presses being handled (a handler may run a nested loop)

bool isTabKeyPress(const QEvent* event)
{
    if (event == nullptr || event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

TabKeyScope::TabKeyScope(const QEvent* event)
    : m_open(isTabKeyPress(event))
{
    if (m_open)
        ++g_tabKeyPresses;
}

TabKeyScope::~TabKeyScope()
{
    if (m_open)
        --g_tabKeyPresses;
}

bool TabKeyScope::isOpen() { return g_tabKeyPresses > 0; }

} // namespace kyrn::ui
