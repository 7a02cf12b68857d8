#pragma once

// A push button that shows a bitmap beside, above, below or instead of its caption, keeps
// a configurable inner padding, can tell the width it needs, and draws itself with the
// application's style as a normal push button or as a flat speed button. The start screen
// places these buttons; the script Button and the history-menu buttons derive from it.

#include "VelmoraComponents/Export.h"
#include "VelmoraComponents/Q9ButtonLayout.h"

#include <kyrn_toolkit/TextControl.h>

#include <QtCore/QString>
#include <QtGui/QImage>

class QOperatingSystemVersion;
class QStyle;
class QStyleOption;

// Which variant of the Windows look the button was made for. Qt paints the button with
// the running style whatever the variant; it is kept so the choice stays visible.
enum class TQ9LookVariant : int {
    Win7 = 0,
    Win8 = 1,
};

class VELMORA_COMPONENTS_API TQ9ImageButton : public kyrn::ui::TextControl {
    Q_OBJECT

public:
    // `owner` (may be null) destroys the button with itself. An 80 x 22 button with an
    // empty bitmap, bsDefault, padding 0, ipLeft, centred caption, focusable.
    explicit TQ9ImageButton(kyrn::ui::Control* owner = nullptr);
    ~TQ9ImageButton() override;

    // --- the picture ---
    const QImage& Bitmap() const { return m_bitmap; }
    // Copies the picture into the button (a null image clears it) and lays out again.
    void SetBitmap(const QImage& bitmap);

    float InternalPadding() const { return m_internalPadding; }
    void SetInternalPadding(float padding);

    TQ9ButtonImagePosition ImagePosition() const { return m_imagePosition; }
    // Values outside the enumeration lay out like ipCenterNoText.
    void SetImagePosition(TQ9ButtonImagePosition position);

    // The width the button needs for its caption, bitmap and inner padding (read-only).
    float GetMinimalWidth() const;
    // The height the application's style gives a push button with this caption in the button's
    // font (and the bitmap, when it is taller), as Qt sizes its own push buttons.
    float GetStyleHeight() const;

    TQ9ButtonStyle Style() const { return m_style; }
    // bsDefault makes the button focusable, bsSpeed not (a speed button never takes focus).
    void SetStyle(TQ9ButtonStyle style);

    // --- button state ---
    // A stays-pressed button toggles its pressed state on every click (mouse or keyboard)
    // before the click event runs. Setting the flag leaves the pressed state as it is.
    bool staysPressed() const { return m_staysPressed; }
    void setStaysPressed(bool on) { m_staysPressed = on; }
    // The pressed state, shown sunken; settable whatever staysPressed says.
    bool isPressed() const { return m_isPressed; }
    void setIsPressed(bool pressed);
    // What a user's click does: toggles a stays-pressed button, then raises onClick.
    // False when the click handler destroyed the button or took it out of its scene:
    // the caller must not touch it any more.
    bool click();

    // --- layout as painted now (the button's own coordinates) ---
    TQ9ButtonParts parts() const;

    TQ9LookVariant lookVariant() const { return m_lookVariant; }
    // The Windows rule: 6.2 and 6.3 give Win8; lower versions and every version whose
    // minor number is 0 or 1 (10.0 among them) give Win7. Major and minor are tested
    // separately. Other systems give Win7.
    static TQ9LookVariant LookVariantFor(const QOperatingSystemVersion& version);

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Runs when the bitmap changed: lays out and repaints.
    virtual void BitmapChanged();

    // Pieces of paint(), for subclasses that draw more.
    void paintBackground(QPainter* painter, QStyle* style) const;
    void paintBitmap(QPainter* painter, QStyle* style, const QRectF& area) const;
    void paintCaption(QPainter* painter, const QRectF& area) const;
    // Sunken look: pressed state, or the left button held down over the button.
    bool looksSunken() const;

private:
    void initOption(QStyleOption& option) const;
    float measureTextWidth() const;
    QSizeF bitmapSize() const; // in device-independent pixels; empty without a picture

    QImage m_bitmap;
    TQ9ButtonStyle m_style = TQ9ButtonStyle::bsDefault;
    float m_internalPadding = 0;
    TQ9ButtonImagePosition m_imagePosition = TQ9ButtonImagePosition::ipLeft;
    TQ9LookVariant m_lookVariant = TQ9LookVariant::Win7;

    bool m_staysPressed = false;
    bool m_isPressed = false;
    bool m_mouseDown = false;   // left button pressed on the button and not yet released
    bool m_mouseInside = false; // while m_mouseDown: the pointer is over the button
    bool m_pressFromDoubleClick = false; // the held press was the second of a double click
    bool m_hovered = false;
};
