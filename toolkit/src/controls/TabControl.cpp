#include "kyrn_toolkit/controls/TabControl.h"

#include "kyrn_toolkit/ShownText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QTabBar>

#include <algorithm>

namespace kyrn::ui {

namespace {

constexpr qreal k_captionPadding = 12;
constexpr qreal k_minHeaderWidth = 40;
constexpr qreal k_autoHeightExtra = 10;

} // namespace

// ---------------------------------------------------------------- TabItem

TabItem::TabItem(Control* owner)
    : TextControl(owner)
{
}

TabControl* TabItem::tabControl() const
{
    return dynamic_cast<TabControl*>(parentControl());
}

void TabItem::paintControl(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The caption is drawn on the header by the tab control; the page shows only content.
    paintedNothing();
}

void TabItem::textChanged()
{
    TextControl::textChanged();
    if (TabControl* tabs = tabControl()) {
        tabs->layoutTabs();
        tabs->update();
    }
}

QVariant TabItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // A new tab is taken in once Qt has finished moving it into the tab control.
    if (change == ItemParentHasChanged)
        if (TabControl* tabs = tabControl())
            tabs->tabsChanged(true);
    return TextControl::itemChange(change, value);
}

// ---------------------------------------------------------------- TabControl

TabControl::TabControl(Control* owner)
    : Control(owner)
{
    setBounds(0, 0, 200, 200);
}

int TabControl::tabCount() const
{
    int count = 0;
    for (int i = 0; i < controlCount(); ++i)
        if (dynamic_cast<TabItem*>(controlAt(i)))
            ++count;
    return count;
}

TabItem* TabControl::tab(int index) const
{
    if (index < 0)
        return nullptr;
    for (int i = 0; i < controlCount(); ++i)
        if (auto* item = dynamic_cast<TabItem*>(controlAt(i)); item && index-- == 0)
            return item;
    return nullptr;
}

int TabControl::indexOfTab(const TabItem* wanted) const
{
    int index = 0;
    for (int i = 0; i < controlCount(); ++i) {
        auto* item = dynamic_cast<TabItem*>(controlAt(i));
        if (!item)
            continue;
        if (item == wanted)
            return index;
        ++index;
    }
    return -1;
}

void TabControl::setTabIndex(int index)
{
    if (index < 0 || index >= tabCount())
        return;
    QObject* wanted = tab(index);
    if (index == m_tabIndex && wanted == m_activeTab)
        return;
    m_tabIndex = index;
    m_activeTab = wanted;
    layoutTabs();
    update();
    notifyChange();
}

void TabControl::setTabHeight(float height)
{
    if (height < 0 || height == m_tabHeight)
        return;
    m_tabHeight = height;
    layoutTabs();
    update();
}

float TabControl::effectiveTabHeight() const
{
    if (m_tabHeight > 0)
        return m_tabHeight;
    return static_cast<float>(QFontMetricsF(font()).height() + k_autoHeightExtra);
}

void TabControl::setFullSize(bool on)
{
    if (on == m_fullSize)
        return;
    m_fullSize = on;
    update();
}

std::vector<TabItem*> TabControl::tabItems() const
{
    std::vector<TabItem*> tabs;
    for (int i = 0; i < controlCount(); ++i)
        if (auto* item = dynamic_cast<TabItem*>(controlAt(i)))
            tabs.push_back(item);
    return tabs;
}

qreal TabControl::headerWidth(const QFontMetricsF& metrics, const QString& caption) const
{
    return std::max(k_minHeaderWidth, metrics.horizontalAdvance(shownLineStart(caption, width())) + 2 * k_captionPadding);
}

QRectF TabControl::headerRect(int index) const
{
    const std::vector<TabItem*> tabs = tabItems();
    const int count = static_cast<int>(tabs.size());
    if (index < 0 || index >= count)
        return {};
    const qreal h = effectiveTabHeight();
    if (m_fullSize) {
        const qreal w = width() / count;
        return QRectF(index * w, 0, w, h);
    }
    const QFontMetricsF metrics(font());
    qreal x = 0;
    for (int i = 0; i < index; ++i)
        x += headerWidth(metrics, tabs[static_cast<std::size_t>(i)]->text());
    return QRectF(x, 0, headerWidth(metrics, tabs[static_cast<std::size_t>(index)]->text()), h);
}

QRectF TabControl::pageRect() const
{
    const qreal h = std::min<qreal>(effectiveTabHeight(), height());
    return QRectF(0, h, width(), height() - h);
}

int TabControl::tabAt(const QPointF& at) const
{
    const std::vector<TabItem*> tabs = tabItems();
    const qreal h = effectiveTabHeight();
    if (tabs.empty() || at.y() < 0 || at.y() >= h || at.x() < 0)
        return -1;
    if (m_fullSize) {
        const int index = static_cast<int>(at.x() / (width() / static_cast<qreal>(tabs.size())));
        return index < static_cast<int>(tabs.size()) ? index : -1;
    }
    const QFontMetricsF metrics(font());
    qreal x = 0;
    for (std::size_t i = 0; i < tabs.size() && x <= at.x(); ++i) {
        x += headerWidth(metrics, tabs[i]->text());
        if (at.x() < x)
            return static_cast<int>(i);
    }
    return -1;
}

void TabControl::setGeometry(const QRectF& rect)
{
    Control::setGeometry(rect);
    layoutTabs();
}

void TabControl::layoutTabs()
{
    const QRectF page = pageRect();
    // Setting a page's bounds runs its resize handler, which may change the tabs.
    DeletionScope scope;
    for (const QPointer<Control>& child : childSnapshot()) {
        auto* item = dynamic_cast<TabItem*>(child.data());
        if (!item || item->parentControl() != this)
            continue;
        if (QRectF(item->left(), item->top(), item->width(), item->height()) != page)
            item->setBounds(static_cast<float>(page.x()), static_cast<float>(page.y()),
                            static_cast<float>(page.width()), static_cast<float>(page.height()));
        item->setVisible(static_cast<QObject*>(item) == m_activeTab.data());
    }
}

void TabControl::tabsChanged(bool notify)
{
    const QObject* before = m_activeTab.data();
    const int count = tabCount();
    int index = -1;
    for (int i = 0; i < count && before; ++i)
        if (static_cast<QObject*>(tab(i)) == before)
            index = i;
    if (index < 0)
        index = count == 0 ? -1 : std::clamp(m_tabIndex, 0, count - 1);
    m_tabIndex = index;
    m_activeTab = tab(index);
    layoutTabs();
    update();
    if (notify && m_activeTab != before)
        notifyChange();
}

QVariant TabControl::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemChildRemovedChange) {
        // A tab being destroyed no longer has its own type; only a live tab that moves away
        // is worth an onChange.
        auto* child = value.value<QGraphicsItem*>();
        tabsChanged(child && child->type() == Control::Type);
    }
    return Control::itemChange(change, value);
}

void TabControl::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QPointer<TabControl> self(this);
    Control::mousePressEvent(event);
    if (!self || event->button() != Qt::LeftButton)
        return;
    const int index = tabAt(event->pos());
    if (index >= 0)
        setTabIndex(index);
}

void TabControl::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyle* s = style();
    QStyleOptionTabWidgetFrame frame;
    if (widget)
        frame.initFrom(widget);
    frame.rect = pageRect().toAlignedRect();
    frame.state = QStyle::State_Enabled;
    frame.shape = QTabBar::RoundedNorth;
    s->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, painter, widget);

    // The headers in one walk, as far as the control shows them.
    const std::vector<TabItem*> tabs = tabItems();
    const int count = static_cast<int>(tabs.size());
    const QFontMetricsF metrics(font());
    const qreal h = effectiveTabHeight();
    qreal x = 0;
    for (int i = 0; i < count && x < width(); ++i) {
        const QString caption = shownLineStart(tabs[static_cast<std::size_t>(i)]->text(), width());
        const qreal w = m_fullSize ? width() / count : headerWidth(metrics, caption);
        const QRectF header(x, 0, w, h);
        x += w;
        if (w < 1)
            continue; // narrower than a pixel: nothing of it shows
        QStyleOptionTab option;
        if (widget)
            option.initFrom(widget);
        option.rect = header.toAlignedRect();
        option.text = QString(caption).replace(u'&', QStringLiteral("&&")); // plain text, no mnemonics
        option.shape = QTabBar::RoundedNorth;
        option.state = QStyle::State_Enabled | (i == m_tabIndex ? QStyle::State_Selected : QStyle::State_None);
        option.position = count == 1 ? QStyleOptionTab::OnlyOneTab
            : i == 0                 ? QStyleOptionTab::Beginning
            : i == count - 1         ? QStyleOptionTab::End
                                     : QStyleOptionTab::Middle;
        option.fontMetrics = QFontMetrics(font());
        s->drawControl(QStyle::CE_TabBarTab, &option, painter, widget);
    }
}

} // namespace kyrn::ui
