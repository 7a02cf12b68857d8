/*
 * Runs a tab control whose TabItem children are its pages: each page is sized to the area below a
 * row of headers, and only the active page is visible. The control paints the headers and the page
 * frame itself with the current QStyle, and a left click on a header selects that tab. A TabItem
 * joins the control's list through listTab once it is reparented into it. It leaves through
 * unlistTab when destroyed or moved away, and childOrderChanged rebuilds the list in child order.
 * After each change, tabsChanged reconciles m_tabIndex with m_activeTab. Placing a page can run
 * handlers that alter the tabs, so select, placeTab and layoutTabs re-check pages through QPointer
 * under a DeletionScope.
 */
#include "kyrn_toolkit/controls/TabControl.h"

#include "kyrn_toolkit/ShownText.h"

#include <QtCore/QPointer>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QTabBar>

#include <algorithm>

namespace kyrn::ui {

namespace {

// Space added on each side of a caption, so a header is its text's advance plus 24.
constexpr qreal k_captionPadding = 12;
// Floor for a header's width, so an empty caption still gets a header 40 wide.
constexpr qreal k_minHeaderWidth = 40;
// Added to the font's line height when no tab height is set; a font 16 high gives headers 26 high.
constexpr qreal k_autoHeightExtra = 10;

const QString& captionOf(const Control* tab)
{
    // Callers pass entries of tabItems(), which are cast to TabItem without a check.
    return static_cast<const TabItem*>(tab)->text();
}

} // namespace

// ---------------------------------------------------------------- TabItem

TabItem::TabItem(Control* owner)
    : TextControl(owner)
{
}

TabItem::~TabItem()
{
    // A page still listed takes itself out, so the control's list never keeps a destroyed page.
    if (m_listedIn)
        m_listedIn->unlistTab(*this);
}

TabControl* TabItem::tabControl() const
{
    // Null when the parent control is no TabControl, so the page's callers then do nothing.
    return dynamic_cast<TabControl*>(parentControl());
}

void TabItem::paintControl(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The caption is drawn on the header by the tab control; the page shows only content.
    paintedNothing();
}

void TabItem::textChanged()
{
    // The caption is drawn and measured on the owning control's header, so that control repaints
    // too.
    TextControl::textChanged();
    if (TabControl* tabs = tabControl())
        tabs->update();
}

QVariant TabItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // A new tab is taken in once Qt has finished moving it into the tab control.
    if (change == ItemParentHasChanged)
        if (TabControl* tabs = tabControl(); tabs && m_listedIn != tabs)
            tabs->listTab(*this);
    return TextControl::itemChange(change, value);
}

// ---------------------------------------------------------------- TabControl

TabControl::TabControl(Control* owner)
    : Control(owner)
{
    setBounds(0, 0, 200, 200);
}

TabControl::~TabControl()
{
    // Pages outliving the control must not call back into it from their own destructors through
    // m_listedIn.
    for (Control* tab : tabItems())
        static_cast<TabItem*>(tab)->m_listedIn = nullptr;
}

int TabControl::tabCount() const
{
    return static_cast<int>(m_tabs.size());
}

TabItem* TabControl::tab(int index) const
{
    // An out-of-range index, including the -1 that tabsChanged passes with no tabs left, yields
    // null.
    if (index < 0 || index >= tabCount())
        return nullptr;
    return static_cast<TabItem*>(m_tabs.at(static_cast<std::size_t>(index)));
}

int TabControl::indexOfTab(const TabItem* wanted) const
{
    // A tab listed in another control, or in none, gives -1 without searching.
    if (!wanted || wanted->m_listedIn != this)
        return -1;
    return m_tabs.indexOf(wanted);
}

void TabControl::listTab(TabItem& tab)
{
    // A tab listed elsewhere leaves that list first, so it is never in two lists.
    if (tab.m_listedIn)
        tab.m_listedIn->unlistTab(tab);
    // It arrived as the last child: the last tab.
    m_tabs.append(&tab);
    tab.m_listedIn = this;
    // Sizes the new page to the page area and hides it unless it is the active one.
    placeTab(tab);
    tabsChanged(true);
}

void TabControl::unlistTab(TabItem& tab)
{
    m_tabs.remove(&tab);
    tab.m_listedIn = nullptr;
    // With no active tab, the next tabsChanged selects whatever tab now sits at m_tabIndex,
    // clamped to the new count.
    if (m_activeTab == &tab)
        m_activeTab = nullptr; // m_tabIndex stays: the tab now at its place takes over
}

void TabControl::childOrderChanged()
{
    // The tabs follow the children's order: listed again in it (as a reorder costs anyway).
    for (Control* tab : tabItems())
        static_cast<TabItem*>(tab)->m_listedIn = nullptr;
    // A fresh list using the same per-tab slot field, filled in child order; children that are not
    // TabItems are skipped.
    m_tabs = ControlList(static_cast<ControlList::SlotField>(&TabItem::m_tabSlot));
    for (int i = 0; i < controlCount(); ++i) {
        if (auto* item = dynamic_cast<TabItem*>(controlAt(i))) {
            m_tabs.append(item);
            item->m_listedIn = this;
        }
    }
    tabsChanged(true);
}

void TabControl::setTabIndex(int index)
{
    // Out-of-range requests are ignored and leave the selection as it was.
    if (index < 0 || index >= tabCount())
        return;
    TabItem* wanted = tab(index);
    // A different tab that now sits at the same index is still selected, because the tab object is
    // compared too.
    if (index == m_tabIndex && wanted == m_activeTab)
        return;
    select(wanted, index);
    update();
    notifyChange();
}

void TabControl::select(TabItem* wanted, int index)
{
    // QPointers detect pages deleted by handlers that run while they are placed.
    QPointer<TabItem> before = m_activeTab;
    QPointer<TabItem> now = wanted;
    // The state is set before placing, so placeTab shows the new page and hides the old one.
    m_tabIndex = index;
    m_activeTab = wanted;
    // Placing a page runs its resize handler, which may change the tabs.
    DeletionScope scope;
    // The old page is hidden only if it is still listed here and is not the new one.
    if (before && before != now && before->m_listedIn == this)
        placeTab(*before);
    if (now && now->m_listedIn == this)
        placeTab(*now);
}

void TabControl::placeTab(TabItem& tab)
{
    // The page area is read before setBounds, which may run handlers.
    const QRectF page = pageRect();
    QPointer<TabItem> alive = &tab;
    // Bounds are set only when they differ, so unchanged geometry runs no resize handler.
    if (QRectF(tab.left(), tab.top(), tab.width(), tab.height()) != page)
        tab.setBounds(static_cast<float>(page.x()), static_cast<float>(page.y()), static_cast<float>(page.width()),
                      static_cast<float>(page.height()));
    // The resize handler may have deleted the page or moved it away; only a page that is still a
    // child gets its visibility set.
    if (alive && alive->parentControl() == this)
        alive->setVisible(alive.data() == m_activeTab);
}

void TabControl::setTabHeight(float height)
{
    // Negative heights are ignored; 0 selects the automatic height in effectiveTabHeight.
    if (height < 0 || height == m_tabHeight)
        return;
    m_tabHeight = height;
    // The header height moves the page area, so every page is placed again.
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
    // The page area depends only on the header height, so a repaint of the headers is enough.
    update();
}

qreal TabControl::headerWidth(const QFontMetricsF& metrics, const QString& caption) const
{
    // Measures the caption as shownLineStart returns it for the control's width, plus the padding,
    // with a floor of 40; a caption 50 wide gives 74.
    return std::max(k_minHeaderWidth, metrics.horizontalAdvance(shownLineStart(caption, width())) + 2 * k_captionPadding);
}

QRectF TabControl::headerRect(int index) const
{
    const std::vector<Control*>& tabs = tabItems();
    const int count = static_cast<int>(tabs.size());
    if (index < 0 || index >= count)
        return {};
    const qreal h = effectiveTabHeight();
    if (m_fullSize) {
        // An even split: width 300 with 3 tabs gives headers 100 wide, the second starting at x
        // 100.
        const qreal w = width() / count;
        return QRectF(index * w, 0, w, h);
    }
    const QFontMetricsF metrics(font());
    qreal x = 0;
    // Otherwise the left edge is the sum of the widths of the headers before it.
    for (int i = 0; i < index; ++i)
        x += headerWidth(metrics, captionOf(tabs[static_cast<std::size_t>(i)]));
    return QRectF(x, 0, headerWidth(metrics, captionOf(tabs[static_cast<std::size_t>(index)])), h);
}

QRectF TabControl::pageRect() const
{
    // The header height is capped at the control's height, so the page height never goes negative.
    const qreal h = std::min<qreal>(effectiveTabHeight(), height());
    return QRectF(0, h, width(), height() - h);
}

int TabControl::tabAt(const QPointF& at) const
{
    const std::vector<Control*>& tabs = tabItems();
    const qreal h = effectiveTabHeight();
    // Points outside the header row's height, left of 0, or any point when there are no tabs, hit
    // nothing.
    if (tabs.empty() || at.y() < 0 || at.y() >= h || at.x() < 0)
        return -1;
    if (m_fullSize) {
        // Width 300 with 3 tabs and x 250 gives 250/100 = 2; points at or past the right edge give
        // an index of count or more, hence -1.
        const int index = static_cast<int>(at.x() / (width() / static_cast<qreal>(tabs.size())));
        return index < static_cast<int>(tabs.size()) ? index : -1;
    }
    const QFontMetricsF metrics(font());
    qreal x = 0;
    // Walks the header edges from the left and returns the first header whose right edge lies past
    // the point; a point past the last header gives -1.
    for (std::size_t i = 0; i < tabs.size() && x <= at.x(); ++i) {
        x += headerWidth(metrics, captionOf(tabs[i]));
        if (at.x() < x)
            return static_cast<int>(i);
    }
    return -1;
}

void TabControl::setGeometry(const QRectF& rect)
{
    // The base call comes first, so the pages are placed in the new size.
    Control::setGeometry(rect);
    layoutTabs();
}

void TabControl::layoutTabs()
{
    // Setting a page's bounds runs its resize handler, which may change the tabs.
    DeletionScope scope;
    // A snapshot in QPointers, because placing one page can delete or unlist others; those are
    // skipped.
    std::vector<QPointer<TabItem>> tabs;
    tabs.reserve(m_tabs.size());
    for (Control* tab : tabItems())
        tabs.emplace_back(static_cast<TabItem*>(tab));
    for (const QPointer<TabItem>& tab : tabs)
        if (tab && tab->m_listedIn == this)
            placeTab(*tab);
}

void TabControl::tabsChanged(bool notify)
{
    const TabItem* before = m_activeTab;
    const int count = tabCount();
    if (m_activeTab) {
        // An active tab keeps the selection; its index is looked up again because insertions and
        // reorders shift it.
        m_tabIndex = indexOfTab(m_activeTab);
    } else {
        // Without an active tab, the remembered index is clamped: index 4 with 3 tabs selects tab
        // 2, and none left selects null with -1.
        const int index = count == 0 ? -1 : std::clamp(m_tabIndex, 0, count - 1);
        select(tab(index), index);
    }
    update();
    // notifyChange runs only when the active tab object changed and the caller asked for it.
    if (notify && m_activeTab != before)
        notifyChange();
}

QVariant TabControl::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemChildRemovedChange) {
        // A tab that moves away leaves the list here; one being destroyed left it already (and
        // is no TabItem any more): only a live tab that moves away is worth an onChange.
        auto* child = value.value<QGraphicsItem*>();
        const bool live = child && child->type() == Control::Type;
        if (live)
            if (auto* item = dynamic_cast<TabItem*>(static_cast<Control*>(child)); item && item->m_listedIn == this)
                unlistTab(*item);
        // The selection is reconciled on every removal, but only a live tab moving away may
        // notify.
        tabsChanged(live);
    }
    return Control::itemChange(change, value);
}

void TabControl::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The base handler may run handlers that delete the control; the QPointer detects that.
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
    // The frame surrounds only the page area below the headers.
    frame.rect = pageRect().toAlignedRect();
    frame.state = QStyle::State_Enabled;
    frame.shape = QTabBar::RoundedNorth;
    s->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, painter, widget);

    // The headers in one walk, as far as the control shows them.
    const std::vector<Control*>& tabs = tabItems();
    const int count = static_cast<int>(tabs.size());
    const QFontMetricsF metrics(font());
    const qreal h = effectiveTabHeight();
    qreal x = 0;
    // Headers that would start past the right edge are not drawn.
    for (int i = 0; i < count && x < width(); ++i) {
        const QString caption = shownLineStart(captionOf(tabs[static_cast<std::size_t>(i)]), width());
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
        // The selected look follows m_tabIndex.
        option.state = QStyle::State_Enabled | (i == m_tabIndex ? QStyle::State_Selected : QStyle::State_None);
        // Tells the style where the tab sits in the row; with 3 tabs they are Beginning, Middle
        // and End.
        option.position = count == 1 ? QStyleOptionTab::OnlyOneTab
            : i == 0                 ? QStyleOptionTab::Beginning
            : i == count - 1         ? QStyleOptionTab::End
                                     : QStyleOptionTab::Middle;
        option.fontMetrics = QFontMetrics(font());
        s->drawControl(QStyle::CE_TabBarTab, &option, painter, widget);
    }
}

} // namespace kyrn::ui
