#pragma once

// A control that is hidden until it is opened, then shows above every other control of its
// scene, placed relative to a target control. A press outside it (or Escape) closes it.

#include "kyrn_toolkit/Control.h"

#include <QtCore/QPointer>

class QEventLoop;

namespace kyrn::ui {

class PopupLayer;

// Where an open popup is placed, relative to its target (its parent without a target). The
// numbers are the ones scripts pass.
enum class Placement : int {
    Bottom = 0,
    Top = 1,
    Left = 2,
    Right = 3,
    Center = 4,
    BottomCenter = 5,
    TopCenter = 6,
    LeftCenter = 7,
    RightCenter = 8,
    Absolute = 9,   // at the offsets, in the parent's coordinates
    Mouse = 10,     // at the pointer
    MouseCenter = 11,
};

class Popup : public Control {
    Q_OBJECT

public:
    explicit Popup(Control* owner = nullptr);
    ~Popup() override;

    bool isOpen() const { return m_open; }
    // Opening places the popup and raises onPopup; closing raises onClosePopup.
    void setOpen(bool open);
    // Opens the popup and returns once it has closed, with the modal result set meanwhile.
    int popupModal();
    int modalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

    Placement placement() const { return m_placement; }
    void setPlacement(Placement placement) { m_placement = placement; }
    Control* placementTarget() const { return m_target; }
    void setPlacementTarget(Control* target) { m_target = target; }
    float horizontalOffset() const { return m_horizontalOffset; }
    void setHorizontalOffset(float offset) { m_horizontalOffset = offset; }
    float verticalOffset() const { return m_verticalOffset; }
    void setVerticalOffset(float offset) { m_verticalOffset = offset; }

    // Where the open popup's top-left corner lies, in its parent's coordinates (its own
    // position is left as it is while it is open).
    QPointF placedPosition() const { return m_placed; }

    NotifyHandler onPopup;
    NotifyHandler onClosePopup;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    friend class PopupLayer;

    QPointF computePlacement() const;
    void show();
    void hideLayer();

    bool m_open = false;
    Placement m_placement = Placement::Bottom;
    QPointer<Control> m_target;
    float m_horizontalOffset = 0;
    float m_verticalOffset = 0;
    QPointF m_placed;
    PopupLayer* m_layer = nullptr;
    QEventLoop* m_modalLoop = nullptr;
    int m_modalResult = 0;
    bool m_inLayerMove = false;
};

} // namespace kyrn::ui
