#pragma once

// A drop-down list of texts, each with an optional object pointer (never owned), painted
// with the application's style. A click, F4, Alt+Down, Space or Enter opens the drop-down
// list (a popup window); there the mouse or the arrow keys with Enter pick an item, Escape
// or a click outside closes it unchanged. While closed the arrow, Home and End keys move
// the selection. A change of the selected index raises onChange.

#include "kyrn_toolkit/Control.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <vector>

class QListView;

namespace kyrn::ui {

class ComboBox : public Control {
    Q_OBJECT

public:
    struct Item {
        QString text;
        void* object = nullptr;
        TextAlign verticalAlignment = TextAlign::Center;
    };

    // A 100 x 22 empty combo box, no selection.
    explicit ComboBox(Control* owner = nullptr);
    ~ComboBox() override;

    int count() const { return static_cast<int>(m_items.size()); }
    const std::vector<Item>& items() const { return m_items; }
    void addItem(const QString& text, void* object = nullptr);
    // Out-of-range indices are ignored by every item operation below.
    void deleteItem(int index);
    void clear(); // no items, no selection
    void setItemText(int index, const QString& text);
    void setItemObject(int index, void* object);
    void setItemVerticalAlignment(int index, TextAlign align);
    // The first item with this text (compared without case, as string lists do); -1: none. A
    // look-up in an index of the items' texts, so that a script adding an item at a time and
    // asking for its text each time does work linear in the items, not quadratic.
    int indexOf(const QString& text) const;
    int indexOfObject(const void* object) const;

    // -1: none. Any index outside the items selects nothing.
    int itemIndex() const { return m_itemIndex; }
    void setItemIndex(int index);
    QString selectedText() const;

    // Height of one row of the drop-down list; 0: the style's.
    float itemHeight() const { return m_itemHeight; }
    void setItemHeight(float height);

    // Opens the drop-down list below the control (only while the control is in a view).
    void dropDown();
    void closeUp();
    bool isDroppedDown() const;
    // The open drop-down list; null while closed.
    QListView* dropDownList() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool inRange(int index) const { return index >= 0 && index < count(); }
    void pick(int index);
    // The index of the first item of each text, by the text folded as indexOf compares it: kept
    // up to date by appends and by deletions of the last item, made again at the next look-up
    // after any other change.
    void indexText(const QString& text, int index) const;
    void staleTextIndex();

    std::vector<Item> m_items;
    int m_itemIndex = -1;
    float m_itemHeight = 0;
    bool m_hovered = false;
    QPointer<QListView> m_popup;
    mutable QHash<QString, int> m_firstOfText;
    mutable bool m_textIndexStale = false;
};

} // namespace kyrn::ui
