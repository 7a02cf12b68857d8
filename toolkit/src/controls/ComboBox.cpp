#include "kyrn_toolkit/controls/ComboBox.h"

#include "ControlStyling.h"
#include "kyrn_toolkit/ShownText.h"
#include "kyrn_toolkit/TextCap.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <functional>
#include <utility>

namespace kyrn::ui {

namespace {

constexpr int k_visibleRows = 10;

Qt::Alignment comboVerticalFlag(TextAlign align)
{
    switch (align) {
    case TextAlign::Leading:
        return Qt::AlignTop;
    case TextAlign::Trailing:
        return Qt::AlignBottom;
    default:
        return Qt::AlignVCenter;
    }
}

// The drop-down list: a popup window that picks the item released on or confirmed with
// Enter, and goes away when it is hidden (Escape, a click outside, a pick).
class DropDownList : public QListWidget {
public:
    std::function<void(int)> onPick;
    std::function<void()> onClosed;

    DropDownList()
    {
        setWindowFlags(Qt::Popup);
        setAttribute(Qt::WA_DeleteOnClose);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setMouseTracking(true);
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        QListWidget::hideEvent(event);
        if (const auto handler = std::exchange(onClosed, nullptr))
            handler();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The row under the pointer is the current one, as in any drop-down list.
        if (QListWidgetItem* item = itemAt(event->position().toPoint()))
            setCurrentItem(item);
        QListWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QListWidgetItem* item = itemAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && item) {
            pick(row(item));
            return;
        }
        QListWidget::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F4:
            pick(currentRow());
            return;
        case Qt::Key_Escape:
            close();
            return;
        default:
            QListWidget::keyPressEvent(event);
        }
    }

private:
    void pick(int index)
    {
        const auto handler = onPick;
        close(); // deletes this list later
        if (handler && index >= 0)
            handler(index);
    }
};

} // namespace

ComboBox::ComboBox(Control* owner)
    : Control(owner)
{
    setCanFocus(true);
    setBounds(0, 0, 100, 22);
}

ComboBox::~ComboBox()
{
    delete m_popup.data();
}

void ComboBox::addItem(const QString& text, void* object)
{
    m_items.push_back(Item{cappedText(text), object, TextAlign::Center});
    update();
}

void ComboBox::deleteItem(int index)
{
    if (!inRange(index))
        return;
    m_items.erase(m_items.begin() + index);
    if (index == m_itemIndex) {
        m_itemIndex = -1;
        update();
        notifyChange();
    } else if (index < m_itemIndex) {
        --m_itemIndex; // the same item stays selected
    }
    update();
}

void ComboBox::clear()
{
    closeUp();
    m_items.clear();
    const bool hadSelection = m_itemIndex != -1;
    m_itemIndex = -1;
    update();
    if (hadSelection)
        notifyChange();
}

void ComboBox::setItemText(int index, const QString& text)
{
    if (!inRange(index))
        return;
    m_items[static_cast<std::size_t>(index)].text = cappedText(text);
    update();
}

void ComboBox::setItemObject(int index, void* object)
{
    if (inRange(index))
        m_items[static_cast<std::size_t>(index)].object = object;
}

void ComboBox::setItemVerticalAlignment(int index, TextAlign align)
{
    if (inRange(index))
        m_items[static_cast<std::size_t>(index)].verticalAlignment = align;
}

int ComboBox::indexOf(const QString& text) const
{
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&](const Item& item) { return item.text.compare(text, Qt::CaseInsensitive) == 0; });
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

int ComboBox::indexOfObject(const void* object) const
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) { return item.object == object; });
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

void ComboBox::setItemIndex(int index)
{
    const int next = inRange(index) ? index : -1;
    if (next == m_itemIndex)
        return;
    m_itemIndex = next;
    update();
    notifyChange();
}

QString ComboBox::selectedText() const
{
    return inRange(m_itemIndex) ? m_items[static_cast<std::size_t>(m_itemIndex)].text : QString();
}

void ComboBox::setItemHeight(float height)
{
    m_itemHeight = std::max(0.0f, height);
}

QListWidget* ComboBox::dropDownList() const
{
    return isDroppedDown() ? m_popup.data() : nullptr;
}

bool ComboBox::isDroppedDown() const
{
    return m_popup && m_popup->isVisible();
}

void ComboBox::pick(int index)
{
    setItemIndex(index);
}

void ComboBox::dropDown()
{
    if (isDroppedDown() || !scene() || scene()->views().isEmpty())
        return;
    QGraphicsView* view = scene()->views().constFirst();

    auto* list = new DropDownList;
    QPointer<ComboBox> self(this);
    list->onPick = [self](int index) {
        if (self)
            self->pick(index);
    };
    // Closing gives the focus back to the combo box, which the list took while open.
    list->onClosed = [self] {
        if (!self)
            return;
        self->update();
        if (self->scene())
            self->setInputFocus();
    };
    const int listWidth = std::max(static_cast<int>(width()), 40);
    for (const Item& item : m_items) {
        auto* row = new QListWidgetItem(shownLineStart(item.text, listWidth), list); // plain text
        row->setTextAlignment(Qt::AlignLeft | comboVerticalFlag(item.verticalAlignment));
        if (m_itemHeight > 0)
            row->setSizeHint(QSize(0, static_cast<int>(m_itemHeight)));
    }
    if (inRange(m_itemIndex))
        list->setCurrentRow(m_itemIndex);
    list->setFont(font());

    const int rowHeight = list->count() > 0 ? std::max(1, list->sizeHintForRow(0)) : 16;
    const int rows = std::clamp(list->count(), 1, k_visibleRows);
    const int frame = 2 * list->frameWidth();
    const QPoint below = view->viewport()->mapToGlobal(view->mapFromScene(mapToScene(QPointF(0, height()))));
    list->setGeometry(below.x(), below.y(), listWidth, rows * rowHeight + frame);
    m_popup = list;
    list->show();
    list->setFocus(Qt::PopupFocusReason);
    if (inRange(m_itemIndex))
        list->scrollToItem(list->item(m_itemIndex));
    update();
}

void ComboBox::closeUp()
{
    if (m_popup)
        m_popup->close();
    update();
}

void ComboBox::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyle* style = styling::styleOf(*this);
    QStyleOptionComboBox option;
    styling::initOption(option, *this, m_hovered);
    option.editable = false;
    option.frame = true;
    option.currentText = shownLineStart(selectedText(), width());
    option.subControls = QStyle::SC_All;
    if (isDroppedDown())
        option.state |= QStyle::State_On;
    style->drawComplexControl(QStyle::CC_ComboBox, &option, painter, widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &option, painter, widget);
}

void ComboBox::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<ComboBox> self(this);
    Control::mousePressEvent(event);
    if (!self || !scene() || event->button() != Qt::LeftButton)
        return;
    setInputFocus();
    if (isDroppedDown())
        closeUp();
    else
        dropDown();
}

void ComboBox::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = true;
    update();
    Control::hoverEnterEvent(event);
}

void ComboBox::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = false;
    update();
    Control::hoverLeaveEvent(event);
}

void ComboBox::keyPressEvent(QKeyEvent* event)
{
    QPointer<ComboBox> self(this);
    Control::keyPressEvent(event); // onKeyDown first
    if (!self || !scene())
        return;
    const bool alt = event->modifiers().testFlag(Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_F4:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        dropDown();
        break;
    case Qt::Key_Down:
        if (alt)
            dropDown();
        else if (count() > 0)
            setItemIndex(std::min(m_itemIndex + 1, count() - 1));
        break;
    case Qt::Key_Right:
        if (count() > 0)
            setItemIndex(std::min(m_itemIndex + 1, count() - 1));
        break;
    case Qt::Key_Up:
    case Qt::Key_Left:
        if (count() > 0)
            setItemIndex(std::max(m_itemIndex - 1, 0));
        break;
    case Qt::Key_Home:
        if (count() > 0)
            setItemIndex(0);
        break;
    case Qt::Key_End:
        if (count() > 0)
            setItemIndex(count() - 1);
        break;
    default:
        return;
    }
    event->accept();
}

} // namespace kyrn::ui
