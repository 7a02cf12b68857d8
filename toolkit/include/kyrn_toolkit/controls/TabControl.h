#pragma once

// A tab control: a strip of tab headers above a page area. Its tabs are the TabItem controls
// among its children, in child order; giving a TabItem the tab control as parent adds it as
// the last tab, detaching or destroying it removes it. Only the selected tab is shown, filling
// the page area; a click on a header selects that tab. A change of the selected tab raises
// onChange. The tab control keeps its tabs in a list of their own, so that finding, adding,
// removing or selecting a tab costs the same however many there are.

#include "kyrn_toolkit/ControlList.h"
#include "kyrn_toolkit/TextControl.h"

#include <vector>

class QFontMetricsF;

namespace kyrn::ui {

class TabControl;

// One tab: its text is the header's caption, its children are the page's content.
class TabItem : public TextControl {
    Q_OBJECT

public:
    explicit TabItem(Control* owner = nullptr);
    ~TabItem() override;

    TabControl* tabControl() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void textChanged() override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    friend class TabControl;

    TabControl* m_listedIn = nullptr; // the tab control whose tab list holds this tab
    std::size_t m_tabSlot = 0;        // in that list
};

class TabControl : public Control {
    Q_OBJECT

public:
    explicit TabControl(Control* owner = nullptr);
    ~TabControl() override;

    int tabCount() const;
    TabItem* tab(int index) const; // null when out of range
    int indexOfTab(const TabItem* tab) const;

    // -1 without tabs. Setting an index out of range changes nothing.
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);
    TabItem* activeTab() const { return tab(m_tabIndex); }

    // 0 (the default) sizes the header strip from the font; negative values are ignored.
    float tabHeight() const { return m_tabHeight; }
    void setTabHeight(float height);
    float effectiveTabHeight() const;

    // Headers share the whole width instead of being as wide as their captions.
    bool fullSize() const { return m_fullSize; }
    void setFullSize(bool on);

    QRectF headerRect(int index) const;
    QRectF pageRect() const;
    int tabAt(const QPointF& at) const; // header under a point, -1 for none

    void setGeometry(const QRectF& rect) override;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void childOrderChanged() override;

private:
    friend class TabItem;

    void listTab(TabItem& tab);
    void unlistTab(TabItem& tab);
    // After a tab came or went: the selected tab is kept when it is still there, else the one
    // now at its place (or the last) is selected; `notify`: raise onChange when it changed.
    void tabsChanged(bool notify);
    // Selects `tab` (null for none) at `index`: the one selected before is hidden, `tab` shown.
    void select(TabItem* tab, int index);
    // Gives a tab the page area and shows it only when it is the selected one.
    void placeTab(TabItem& tab);
    void layoutTabs();
    // The tabs in order.
    const std::vector<Control*>& tabItems() const { return m_tabs.items(); }
    // The header's width for a caption: as wide as the part of it the control can show.
    qreal headerWidth(const QFontMetricsF& metrics, const QString& caption) const;

    // The tabs, in child order.
    ControlList m_tabs{static_cast<ControlList::SlotField>(&TabItem::m_tabSlot)};
    int m_tabIndex = -1;
    // The selected tab, to keep the selection when tabs before it come or go; always a listed
    // tab (a tab leaves the list before it goes).
    TabItem* m_activeTab = nullptr;
    float m_tabHeight = 0;
    bool m_fullSize = false;
};

} // namespace kyrn::ui
