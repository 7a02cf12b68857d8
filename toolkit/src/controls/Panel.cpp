#include "kyrn_toolkit/controls/Panel.h"

#include "ControlStyling.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace kyrn::ui {

Panel::Panel(Control* owner)
    : Control(owner)
{
    setHitTest(true);
    setBounds(0, 0, 120, 100);
}

void Panel::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyle* style = styling::styleOf(*this);
    QStyleOptionFrame frame;
    styling::initOption(frame, *this, false);
    frame.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame);
    frame.midLineWidth = 0;
    frame.frameShape = QFrame::StyledPanel;
    frame.state |= QStyle::State_Raised;
    painter->fillRect(rect(), frame.palette.window());
    style->drawPrimitive(QStyle::PE_Frame, &frame, painter, widget);
}

} // namespace kyrn::ui
