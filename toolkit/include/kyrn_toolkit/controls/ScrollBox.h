#pragma once

// A control that scrolls its child controls. The children keep their own positions (in
// content coordinates); the box shows them moved by the scroll offset and clipped to itself.
// The content extends to the far edges (plus margins) of the visible children; a child aligned
// to follow the box's width (top, bottom, client, contents, vertical centre, horizontal) takes
// no part in the content's width, so a vertical scroll bar never brings a horizontal one with
// it. Scroll bars appear when the content is larger than the box; the mouse wheel scrolls
// vertically (with Shift, or a sideways wheel, horizontally). viewChanged tells when the
// offset or the viewport changes, however it came about.

#include "kyrn_toolkit/Control.h"

#include <QtCore/QHash>

#include <optional>
#include <set>

class QScrollBar;

namespace kyrn::ui {

class EmbeddedScrollBar;

class ScrollBox : public Control {
    Q_OBJECT

public:
    static constexpr int k_wheelStep = 48; // pixels per wheel notch

    explicit ScrollBox(Control* owner = nullptr);
    ~ScrollBox() override;

    QPointF scrollOffset() const { return m_offset; }
    // Clamped to the scrollable range.
    void setScrollOffset(const QPointF& offset);
    QSizeF contentSize() const { return m_content; }
    // The part of the box the content shows in (the box less the visible scroll bars).
    QSizeF viewportSize() const;
    QSizeF scrollRange() const;

    bool showScrollBars() const { return m_showScrollBars; }
    void setShowScrollBars(bool on);
    // Whether each bar shows (the content is larger than the box that way).
    bool horizontalBarShown() const { return m_hBarShown; }
    bool verticalBarShown() const { return m_vBarShown; }
    // The bars themselves, made now if they were not yet.
    QScrollBar* horizontalScrollBar() const;
    QScrollBar* verticalScrollBar() const;

    // Re-measures every child (done by itself, one child at a time, whenever a child comes,
    // goes, moves, resizes or hides: each such change costs the same however many children
    // the box has).
    void updateContent();

    void setGeometry(const QRectF& rect) override;

signals:
    void viewChanged();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    // How far one visible child reaches: its right edge (none when it follows the box's width)
    // and its bottom edge, margins included.
    struct Reach {
        std::optional<qreal> right;
        qreal bottom = 0;
    };

    EmbeddedScrollBar* addBar(Qt::Orientation orientation);
    void applyOffset();
    void placeScrollBars();
    void measureChild(const Control* child);
    void forgetChild(const QGraphicsItem* child);
    void childChanged();
    // The content size from the reaches, then the bars and the offset that follow from it.
    void refreshView();

    QPointF m_offset;
    QSizeF m_content;
    bool m_showScrollBars = true;
    bool m_hBarShown = false;
    bool m_vBarShown = false;
    bool m_updating = false;
    QHash<const QGraphicsItem*, Reach> m_reaches;
    std::multiset<qreal> m_rights;
    std::multiset<qreal> m_bottoms;
    EmbeddedScrollBar* m_hBar;
    EmbeddedScrollBar* m_vBar;
    QGraphicsItem* m_offsetItem; // moved by the offset; holds the child layer
};

} // namespace kyrn::ui
