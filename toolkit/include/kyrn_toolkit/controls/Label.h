#pragma once

// A line (or, wrapped, a paragraph) of plain text. With auto size on, the label takes the
// size its text measures whenever it is resized and when auto size is switched on: the
// text is measured inside its current width (wrapped there when word wrap is on).

#include "kyrn_toolkit/TextControl.h"

namespace kyrn::ui {

class Label : public TextControl {
    Q_OBJECT

public:
    // A 120 x 17 label, word wrap on, auto size off.
    explicit Label(Control* owner = nullptr);

    bool autoSize() const { return m_autoSize; }
    // Stores the flag and measures at once when it is on; off leaves the size as it is.
    void setAutoSize(bool on);

    // The rectangle the text takes when laid out in (0, 0, width, 1) with the label's
    // font, word wrap and alignments.
    QRectF measureText(float width) const;

    void setGeometry(const QRectF& rect) override;

private:
    void fitToText();

    bool m_autoSize = false;
    bool m_fitting = false;
};

} // namespace kyrn::ui
