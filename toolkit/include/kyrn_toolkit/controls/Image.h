#pragma once

// A picture shown at its own size, fitted, stretched or tiled.

#include "kyrn_toolkit/Control.h"

#include <QtGui/QImage>

namespace kyrn::ui {

// How the picture fills the control; the numbers are the toolkit's.
enum class ImageWrapMode : int {
    Original = 0, // own size, top left
    Fit = 1,      // as large as fits with its proportions kept, centred
    Stretch = 2,  // fills the control
    Tile = 3,     // repeated from the top left
};

class Image : public Control {
    Q_OBJECT

public:
    // A 100 x 100 image without a picture, wrap mode Fit.
    explicit Image(Control* owner = nullptr);

    const QImage& bitmap() const { return m_bitmap; }
    void setBitmap(const QImage& bitmap); // a copy; a null image clears it

    ImageWrapMode wrapMode() const { return m_wrapMode; }
    void setWrapMode(ImageWrapMode mode);

    // Where the picture is drawn for the current size and mode (Tile: the first tile).
    QRectF pictureRect() const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage m_bitmap;
    ImageWrapMode m_wrapMode = ImageWrapMode::Fit;
};

} // namespace kyrn::ui
