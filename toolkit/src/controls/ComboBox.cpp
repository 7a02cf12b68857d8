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
#include <QtCore/QAbstractListModel>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <functional>
#include <utility>

namespace kyrn::ui {

namespace {

constexpr int k_visibleRows = 10;
constexpr float k_maxRowHeight = 4096; // a row the script makes taller shows this tall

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

// The rows of the drop-down list: the combo box's own items, read as the list shows them, so
// that opening a list of any length makes only the rows in view. The combo box reports its
// changes of items while the list is open.
class DropDownRows : public QAbstractListModel {
public:
    DropDownRows(const ComboBox& combo, int width, QObject* parent)
        : QAbstractListModel(parent)
        , m_combo(&combo)
        , m_width(width)
        , m_rowHeight(static_cast<int>(std::min(combo.itemHeight(), k_maxRowHeight)))
    {
    }

    using QAbstractListModel::beginInsertRows;
    using QAbstractListModel::beginRemoveRows;
    using QAbstractListModel::beginResetModel;
    using QAbstractListModel::endInsertRows;
    using QAbstractListModel::endRemoveRows;
    using QAbstractListModel::endResetModel;

    void itemChanged(int row) { emit dataChanged(index(row), index(row)); }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !m_combo ? 0 : m_combo->count();
    }

    QVariant data(const QModelIndex& at, int role) const override
    {
        if (!m_combo || !at.isValid() || at.row() >= m_combo->count())
            return {};
        const ComboBox::Item& item = m_combo->items()[static_cast<std::size_t>(at.row())];
        switch (role) {
        case Qt::DisplayRole:
            return shownLineStart(item.text, m_width); // plain text
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignLeft | comboVerticalFlag(item.verticalAlignment));
        case Qt::SizeHintRole:
            return m_rowHeight > 0 ? QVariant(QSize(0, m_rowHeight)) : QVariant();
        default:
            return {};
        }
    }

private:
    QPointer<const ComboBox> m_combo;
    int m_width;
    int m_rowHeight; // 0: the style's
};

// The drop-down list: a popup window that picks the item released on or confirmed with
// Enter, and goes away when it is hidden (Escape, a click outside, a pick). Its rows are all
// of one height, so that it lays out and paints only those in view.
class DropDownList : public QListView {
public:
    std::function<void(int)> onPick;
    std::function<void()> onClosed;

    DropDownList()
    {
        setWindowFlags(Qt::Popup);
        setAttribute(Qt::WA_DeleteOnClose);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setUniformItemSizes(true);
        setMouseTracking(true);
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        QListView::hideEvent(event);
        if (const auto handler = std::exchange(onClosed, nullptr))
            handler();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The row under the pointer is the current one, as in any drop-down list.
        if (const QModelIndex row = indexAt(event->position().toPoint()); row.isValid())
            setCurrentIndex(row);
        QListView::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QModelIndex row = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && row.isValid()) {
            pick(row.row());
            return;
        }
        QListView::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F4:
            pick(currentIndex().isValid() ? currentIndex().row() : -1);
            return;
        case Qt::Key_Escape:
            close();
            return;
        default:
            QListView::keyPressEvent(event);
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

// The key of a text in the index of the items' texts: its code points folded one by one, as a
// comparison without case folds them, so that two texts equal without case have one key.
QString textKey(const QString& text)
{
    QString key;
    key.reserve(text.size());
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        char32_t point = text[i].unicode();
        if (QChar::isHighSurrogate(point) && i + 1 < length && text[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const char32_t folded = QChar::toCaseFolded(point);
        if (QChar::requiresSurrogates(folded)) {
            key.append(QChar(QChar::highSurrogate(folded)));
            key.append(QChar(QChar::lowSurrogate(folded)));
        } else {
            key.append(QChar(static_cast<char16_t>(folded)));
        }
    }
    return key;
}

// The open list's rows, to be told of changes of the items; null while closed.
DropDownRows* openRows(const QPointer<QListView>& list)
{
    return list ? static_cast<DropDownRows*>(list->model()) : nullptr;
}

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
    DropDownRows* rows = openRows(m_popup);
    if (rows)
        rows->beginInsertRows({}, count(), count());
    m_items.push_back(Item{cappedText(text), object, TextAlign::Center});
    indexText(m_items.back().text, count() - 1);
    if (rows)
        rows->endInsertRows();
    update();
}

void ComboBox::deleteItem(int index)
{
    if (!inRange(index))
        return;
    DropDownRows* rows = openRows(m_popup);
    if (rows)
        rows->beginRemoveRows({}, index, index);
    if (index == count() - 1 && !m_textIndexStale) {
        // The last item goes: its text leaves the index unless an earlier item has it.
        const auto first = m_firstOfText.constFind(textKey(m_items.back().text));
        if (first != m_firstOfText.cend() && first.value() == index)
            m_firstOfText.erase(first);
    } else {
        staleTextIndex();
    }
    m_items.erase(m_items.begin() + index);
    if (rows)
        rows->endRemoveRows();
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
    DropDownRows* rows = openRows(m_popup); // closed, it goes only at the next turn
    if (rows)
        rows->beginResetModel();
    m_items.clear();
    m_firstOfText.clear();
    m_textIndexStale = false;
    if (rows)
        rows->endResetModel();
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
    staleTextIndex();
    if (DropDownRows* rows = openRows(m_popup))
        rows->itemChanged(index);
    update();
}

void ComboBox::setItemObject(int index, void* object)
{
    if (inRange(index))
        m_items[static_cast<std::size_t>(index)].object = object;
}

void ComboBox::setItemVerticalAlignment(int index, TextAlign align)
{
    if (!inRange(index))
        return;
    m_items[static_cast<std::size_t>(index)].verticalAlignment = align;
    if (DropDownRows* rows = openRows(m_popup))
        rows->itemChanged(index);
}

void ComboBox::indexText(const QString& text, int index) const
{
    if (!m_textIndexStale)
    {
        const QString key = textKey(text);
        if (!m_firstOfText.contains(key)) // an earlier item of the text stays first
            m_firstOfText.insert(key, index);
    }
}

void ComboBox::staleTextIndex()
{
    m_textIndexStale = true;
    m_firstOfText.clear();
}

int ComboBox::indexOf(const QString& text) const
{
    if (m_textIndexStale) {
        m_textIndexStale = false;
        m_firstOfText.reserve(count());
        for (int i = 0; i < count(); ++i)
            indexText(m_items[static_cast<std::size_t>(i)].text, i);
    }
    const auto first = m_firstOfText.constFind(textKey(text));
    return first == m_firstOfText.cend() ? -1 : first.value();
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

QListView* ComboBox::dropDownList() const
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
    list->setModel(new DropDownRows(*this, listWidth, list));
    if (inRange(m_itemIndex))
        list->setCurrentIndex(list->model()->index(m_itemIndex, 0));
    list->setFont(font());

    const int rowHeight = count() > 0 ? std::max(1, list->sizeHintForRow(0)) : 16;
    const int rows = std::clamp(count(), 1, k_visibleRows);
    const int frame = 2 * list->frameWidth();
    const QPoint below = view->viewport()->mapToGlobal(view->mapFromScene(mapToScene(QPointF(0, height()))));
    list->setGeometry(below.x(), below.y(), listWidth, rows * rowHeight + frame);
    m_popup = list;
    list->show();
    list->setFocus(Qt::PopupFocusReason);
    if (inRange(m_itemIndex))
        list->scrollTo(list->currentIndex());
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
    // The frame and the arrow at a bounded size, however large the control; the text where it is
    // (it costs what it holds, not the control's size).
    QStyleOptionComboBox frame = option;
    bool arrowShows = true;
    frame.rect = boundedStyleRect(*painter, option.rect, arrowShows);
    if (!arrowShows)
        frame.subControls = QStyle::SC_ComboBoxFrame;
    style->drawComplexControl(QStyle::CC_ComboBox, &frame, painter, widget);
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
