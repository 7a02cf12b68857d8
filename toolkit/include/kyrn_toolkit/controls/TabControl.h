#pragma once

// A tab control: a strip of tab headers above a page area. Its tabs are the TabItem controls
// among its children, in child order; giving a TabItem the tab control as parent adds it as
// the last tab, detaching or destroying it removes it. Only the selected tab is shown, filling
// the page area; a click on a header selects that tab. A change of the selected tab raises
// onChange.

#include "kyrn_toolkit/TextControl.h"

#include <QtCore/QPointer>

#include <vector>

class QFontMetricsF;

namespace kyrn::ui {

class TabControl;

// One tab: its text is the header's caption, its children are the page's content.
class TabItem : public TextControl {
    Q_OBJECT

public:
    explicit TabItem(Control* owner = nullptr);

    TabControl* tabControl() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void textChanged() override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
};

class TabControl : public Control {
    Q_OBJECT

public:
    explicit TabControl(Control* owner = nullptr);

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

private:
    friend class TabItem;

    // Re-reads the tabs after one came or went; `notify`: raise onChange when the selected
    // tab changed.
    void tabsChanged(bool notify);
    void layoutTabs();
    // The tabs in order, found in one walk over the children.
    std::vector<TabItem*> tabItems() const;
    // The header's width for a caption: as wide as the part of it the control can show.
    qreal headerWidth(const QFontMetricsF& metrics, const QString& caption) const;

    int m_tabIndex = -1;
    // The selected tab, to keep the selection when tabs before it come or go. Held as a plain
    // object: a tab being destroyed is no TabItem any more.
    QPointer<QObject> m_activeTab;
    float m_tabHeight = 0;
    bool m_fullSize = false;
};

} // namespace kyrn::ui
